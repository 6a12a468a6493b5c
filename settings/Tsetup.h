#pragma once

#include <QWidget>

// Setup dialog: the user's nicknames, user name, e-mail text and the list of servers; closing it
// saves everything it shows.
class Tsetup : public QWidget {
    Q_OBJECT

public:
    explicit Tsetup(QWidget* parent = nullptr);
};
