#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;
class ServerConnection;

// Channels dialog: the favourite channels, joined on the connection of the server window that
// opened it. It is a window of its own and not modal.
class TForm6 : public QDialog {
    Q_OBJECT

public:
    // The owner is the server window, and the connection its connection, which Join uses; none
    // for the dialog made at start-up.
    explicit TForm6(QWidget* owner, ServerConnection* connection = nullptr);

    QListWidget* ListBox1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();

    ServerConnection* connection = nullptr;
};
