#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

// Channels dialog: the favourite channels, joined on the connection of the server window that
// opened it.
class TForm6 : public QDialog {
    Q_OBJECT

public:
    explicit TForm6(QWidget* owner);
};
