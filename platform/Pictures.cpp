/*
 * Paints toolbar and dialog icons in code. Each public function passes a lambda to a shared
 * helper, which runs it on a fresh painter at 16 and then 32 pixels, derives a greyed copy of each
 * result and returns an icon holding all four pixmaps. Nothing is cached, so every call paints
 * again. QPixmap needs a running QGuiApplication, so icons cannot be made before it exists.
 */
#include "platform/Pictures.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace Pictures {

namespace {

using Drawing = std::function<void(QPainter&)>;

// Draws on a 16 by 16 grid; the disabled look is the same drawing in faint grey.
QIcon drawn(const Drawing& draw)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QImage image(16 * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it is cleared before the drawing is laid
        // over it.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is read below.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            draw(painter);
        }
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal);

        // Unpremultiplied, so that grey and alpha can be set independently; a premultiplied colour
        // may not exceed its alpha.
        QImage disabled = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < disabled.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(disabled.scanLine(y));
            for (int x = 0; x < disabled.width(); ++x) {
                // Grey lands between 128 and 213: the green (0, 110, 0) has qGray 55 and becomes
                // 128 + 18 = 146. Halving the alpha leaves clear pixels clear.
                const int grey = 128 + qGray(row[x]) / 3;
                row[x] = qRgba(grey, grey, grey, qAlpha(row[x]) / 2);
            }
        }
        icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled);
    }
    return icon;
}

// Centred near the given point; replaces the painter's pen and brush, so callers must set their
// own again afterwards.
void computer(QPainter& p, QPointF at)
{
    p.setPen(QPen(QColor(40, 40, 40), 0.8));
    p.setBrush(QColor(90, 150, 220));
    p.drawRect(QRectF(at.x() - 2.5, at.y() - 2, 5, 3.5));
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(at.x() - 1.5, at.y() + 1.8, 3, 0.8));
}

} // namespace

QIcon networkRing()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(QColor(0, 110, 0), 1.2));
        p.setBrush(Qt::NoBrush);
        // Drawn first, so that the filled computers cover the ring where they meet it.
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        for (QPointF at : {QPointF(8, 3), QPointF(13, 8), QPointF(8, 13), QPointF(3, 8)})
            computer(p, at);
    });
}

QIcon pencil()
{
    return drawn([](QPainter& p) {
        // Moving before rotating makes the pencil turn about the grid's centre; its parts then lie
        // along the x axis from -6.8 to 6.8, the tip pointing up and right.
        p.translate(8, 8);
        p.rotate(-45);
        p.setPen(QPen(QColor(60, 40, 0), 0.8));
        p.setBrush(QColor(240, 190, 40));
        p.drawRect(QRectF(-5, -1.8, 8.5, 3.6));
        p.setBrush(QColor(230, 120, 140));
        p.drawRect(QRectF(-6.8, -1.8, 1.8, 3.6));
        QPainterPath tip;
        tip.moveTo(3.5, -1.8);
        tip.lineTo(6.8, 0);
        tip.lineTo(3.5, 1.8);
        tip.closeSubpath();
        p.setBrush(QColor(245, 220, 180));
        p.drawPath(tip);
    });
}

QIcon plugIn()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(QColor(0, 120, 0), 2));
        // The disc drawn next hides the middle of this line.
        p.drawLine(QPointF(2, 8), QPointF(14, 8));
        p.setBrush(QColor(0, 160, 0));
        p.drawEllipse(QRectF(5, 5, 6, 6));
    });
}

QIcon plugOut()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(QColor(170, 0, 0), 2));
        p.drawLine(QPointF(2, 8), QPointF(6, 8));
        p.drawLine(QPointF(10, 8), QPointF(14, 8));
        // The slash crosses (8, 8), the middle of the gap between the two line ends.
        p.drawLine(QPointF(5, 4), QPointF(11, 12));
    });
}

QIcon channelList()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(QColor(30, 30, 120), 1.3));
        for (double y : {4.0, 8.0, 12.0}) {
            // The box reaches 4 units above and below y, so the centred sign lines up with its
            // rule.
            p.drawText(QRectF(1, y - 4, 6, 8), Qt::AlignCenter, QStringLiteral("#"));
            p.drawLine(QPointF(7, y), QPointF(15, y));
        }
    });
}

QIcon join()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(QColor(0, 110, 0), 2));
        p.drawLine(QPointF(2, 8), QPointF(11, 8));
        p.drawLine(QPointF(8, 4.5), QPointF(11.5, 8));
        p.drawLine(QPointF(8, 11.5), QPointF(11.5, 8));
        // With a pen 2 wide the bar starts at x = 13, clear of the arrow's point at 11.5.
        p.drawLine(QPointF(14, 3), QPointF(14, 13));
    });
}

QIcon add()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(QColor(0, 110, 0), 2.4));
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
    });
}

QIcon wasteBin()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(QColor(50, 50, 50), 1));
        p.setBrush(QColor(170, 170, 180));
        p.drawRect(QRectF(4, 5, 8, 9));
        p.drawRect(QRectF(3, 3, 10, 2));
        p.drawLine(QPointF(6.5, 7), QPointF(6.5, 12));
        p.drawLine(QPointF(9.5, 7), QPointF(9.5, 12));
    });
}

QIcon cancel()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(QColor(190, 0, 0), 2.4));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    });
}

} // namespace Pictures
