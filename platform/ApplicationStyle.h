#pragma once

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

// The desktop's style, with two costs taken out of it: a tall vertical scroll bar is drawn in
// bands, and the title bars' standard icons are made once. Installed as the application's style;
// a widget that wants only the bands may set it on itself.
class ApplicationStyle : public QProxyStyle {
public:
    // The one instance, made on first use; the application owns it.
    static ApplicationStyle* instance();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    using QProxyStyle::QProxyStyle;

    mutable QHash<StandardPixmap, QIcon> titleBarIcons;
};
