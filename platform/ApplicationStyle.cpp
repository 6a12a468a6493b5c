#include "platform/ApplicationStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

constexpr int bandRows = 64;

bool isTitleBarIcon(QStyle::StandardPixmap icon)
{
    switch (icon) {
    case QStyle::SP_TitleBarMenuButton:
    case QStyle::SP_TitleBarMinButton:
    case QStyle::SP_TitleBarMaxButton:
    case QStyle::SP_TitleBarCloseButton:
    case QStyle::SP_TitleBarNormalButton:
    case QStyle::SP_TitleBarShadeButton:
    case QStyle::SP_TitleBarUnshadeButton:
    case QStyle::SP_TitleBarContextHelpButton:
        return true;
    default:
        return false;
    }
}

} // namespace

ApplicationStyle* ApplicationStyle::instance()
{
    static QPointer<ApplicationStyle> style;
    if (!style) {
        // The style the application has, as the desktop or -style chose it.
        style = new ApplicationStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

// Qt's raster engine splits a fill of more than about a hundred rows of a gradient, such as the
// groove Fusion draws along a vertical scroll bar, across the thread pool and waits for it: waking
// the threads costs more than the fill, and leaves a dozen of them. The bar is drawn in bands of
// rows short enough to be filled in place, and looks the same.
void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect whole = option->rect;
    for (int top = whole.top(); top <= whole.bottom(); top += bandRows) {
        painter->save();
        painter->setClipRect(QRect(whole.left(), top, whole.width(), bandRows), Qt::IntersectClip);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        painter->restore();
    }
}

// Each MDI window asks for five title bar icons as it is made, and the style decodes them from
// its images each time; they depend on nothing the window holds.
QIcon ApplicationStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                     const QWidget* widget) const
{
    if (option || !isTitleBarIcon(icon))
        return QProxyStyle::standardIcon(icon, option, widget);
    auto found = titleBarIcons.constFind(icon);
    if (found == titleBarIcons.constEnd())
        found = titleBarIcons.insert(icon, QProxyStyle::standardIcon(icon, nullptr, widget));
    return *found;
}
