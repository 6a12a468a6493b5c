#pragma once

#include <QObject>

class QMdiSubWindow;

// Counts the lines added to an MDI window while it is not the active one; activating the
// window clears the count. The window's Window menu entry shows it.
class UnseenLines : public QObject {
    Q_OBJECT

public:
    explicit UnseenLines(QMdiSubWindow& window);

    // The one window's counter, or none when it keeps none.
    static UnseenLines* of(const QMdiSubWindow& window);

    void lineAdded()
    {
        if (!active)
            ++unseen;
    }
    int count() const { return unseen; }

private:
    int unseen = 0;
    bool active = false;
};
