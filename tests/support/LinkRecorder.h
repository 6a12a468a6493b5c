#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's browser and for whatever opens irc links, while it lives: the links
// opened through QDesktopServices are kept instead.
class LinkRecorder : public QObject {
    Q_OBJECT

public:
    LinkRecorder();
    ~LinkRecorder() override;

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};
