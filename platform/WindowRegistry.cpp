/*
 * Keeps windows under text keys in the order added and finds them by walking the list, so the
 * first of several equal keys wins. Searches answer -1 for no match, while access by index goes
 * through entryAt, which throws. Removing entries moves later ones down, so an index holds only
 * until the next removeAt or forget.
 */
#include "platform/WindowRegistry.h"

#include "platform/Errors.h"

void WindowRegistry::add(const QString& key, QWidget* window)
{
    entries.append({key, window});
}

int WindowRegistry::find(const QString& key) const
{
    for (int index = 0; index < entries.size(); ++index) {
        if (keyEquals(index, key))
            return index;
    }
    return -1;
}

int WindowRegistry::indexOf(const QWidget* window) const
{
    for (int index = 0; index < entries.size(); ++index) {
        if (entries[index].window == window)
            return index;
    }
    return -1;
}

bool WindowRegistry::keyEquals(int index, const QString& key) const
{
    return QString::compare(entryAt(index).key, key, Qt::CaseInsensitive) == 0;
}

const WindowRegistry::Entry& WindowRegistry::entryAt(int index) const
{
    if (index < 0 || index >= entries.size())
        throw ListError(QStringLiteral("List index out of bounds"));
    return entries[index];
}

QWidget* WindowRegistry::window(int index) const
{
    return entryAt(index).window;
}

QString WindowRegistry::key(int index) const
{
    return entryAt(index).key;
}

void WindowRegistry::removeAt(int index)
{
    // Called for its bounds check alone, which throws before the list is touched.
    entryAt(index);
    entries.removeAt(index);
}

void WindowRegistry::forget(const QObject* window)
{
    // While the window is being destroyed its guarded pointer already reads null.
    entries.removeIf(
        [window](const Entry& entry) { return entry.window.isNull() || entry.window == window; });
}
