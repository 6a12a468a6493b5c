#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// An unsorted list of (key, window) entries. Adding appends and never checks for an equal key;
// finding compares keys with letter case ignored and returns the first match. The registry only
// refers to its windows; it never destroys them. An index outside the list throws ListError
// "List index out of bounds".
class WindowRegistry {
public:
    void add(const QString& key, QWidget* window);
    int find(const QString& key) const; // -1 when no key matches
    // Whether the entry's key equals the text, letter case ignored, as find compares.
    bool keyEquals(int index, const QString& key) const;
    int indexOf(const QWidget* window) const; // first entry of the window, -1 when none
    int count() const { return int(entries.size()); }
    QWidget* window(int index) const;
    QString key(int index) const;
    void removeAt(int index);

    template <typename WindowType> WindowType* windowAs(int index) const
    {
        return qobject_cast<WindowType*>(window(index));
    }

    // Removes the entries of the window, and of any window already destroyed, so that a destroyed
    // window can never be handed out.
    void forget(const QObject* window);

private:
    struct Entry {
        QString key;
        QPointer<QWidget> window;
    };
    const Entry& entryAt(int index) const;

    QList<Entry> entries;
};
