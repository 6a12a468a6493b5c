#pragma once

#include <QListWidget>

// The nickname list of a channel window. Covered by other windows, it lays out none of the
// entries that come and go until some of it can be seen again: a netsplit removes entries from
// every channel's list at once.
class NicknameList : public QListWidget {
    Q_OBJECT

public:
    using QListWidget::QListWidget;

    void doItemsLayout() override;

    // How many times the entries were laid out, for tests.
    int layoutsMade() const { return layouts; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool layoutUntilSeen = false;
    int layouts = 0;
};
