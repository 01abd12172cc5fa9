/*
 * Free functions without state of their own that turn twips, font and colour choices into Qt
 * values, or apply them to widgets that already exist.
 */
#include "ui/panel/panel_look.h"

#include "panel/tab_order.h"
#include "ui/layout/qt_colour.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

namespace zephra {

QRect pixels(const Twips &rect)
{
    return {px(rect.left), px(rect.top), px(rect.width), px(rect.height)};
}

QFont panelFont()
{
    // Only an installed family is named: a missing one costs a fallback
    // search.
    const QString face = QStringLiteral("MS Sans Serif");
    QFont font = QFontDatabase::hasFamily(face) ? QFont(face) : QFont();
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

void fill(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // The palette alone is not enough: a plain child widget paints no ground of its own unless
    // this is set.
    widget->setAutoFillBackground(true);
}

QColor textColourOnCyan()
{
    const QColor system = QGuiApplication::palette().color(QPalette::WindowText);
    return colourOf(readableOn(rgbOf(GROUP_CYAN), rgbOf(system), {0, 0, 0}));
}

void orderKeysForTab(QWidget *root)
{
    QWidget *previous = nullptr;
    for (std::string_view control : readingOrder()) {
        // Keys are looked up by object name, so each must be created under the root and named as
        // in readingOrder() before this runs.
        auto *key = root->findChild<QWidget *>(QString::fromUtf8(control.data(), control.size()));
        if (previous)
            QWidget::setTabOrder(previous, key);
        previous = key;
    }
}

} // namespace zephra
