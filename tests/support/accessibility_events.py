# Prints the accessibility events a screen reader acts on as they arrive on the accessibility bus,
# one line each, line breaks in a text as "\n": "description input #c: bob: hello",
# "announcement input #c: bob: hello", "insert text #c: <bob> hello", "caret input #c: 3". The
# kind is "input" for an editable text, else the role; the window is the name of the nearest
# ancestor that has one. "ready" once it listens.
import pyatspi

def window_of(source):
    node = source
    for _ in range(20):
        if node is None:
            break
        if node.name:
            return node.name
        node = node.parent
    return ""

def show(event):
    source = event.source
    try:
        editable = source.getState().contains(pyatspi.STATE_EDITABLE)
        kind = "input" if editable else source.getRoleName()
        where = window_of(source)
        if event.type.startswith("object:property-change:accessible-description"):
            line = "description %s %s: %s" % (kind, where, source.description)
        elif event.type.startswith("object:announcement"):
            line = "announcement %s %s: %s" % (kind, where, event.any_data)
        elif event.type.startswith("object:text-changed:insert"):
            line = "insert %s %s: %s" % (kind, where, event.any_data)
        else:
            line = "caret %s %s: %d" % (kind, where, event.detail1)
    except Exception as error:
        line = "gone %s: %s" % (event.type, error)
    print(line.replace("\\", "\\\\").replace("\n", "\\n"), flush=True)

pyatspi.Registry.registerEventListener(
    show, "object:property-change:accessible-description", "object:announcement",
    "object:text-changed:insert", "object:text-caret-moved")
print("ready", flush=True)
pyatspi.Registry.start()
