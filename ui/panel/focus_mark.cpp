/*
 * Paints two nested rings along a key's edge, in colours chosen against the key's surroundings and
 * its face. The colours come from focusMarkColours. The painter's state is saved and restored
 * around the drawing, so the caller's clip and hints survive.
 */
#include "ui/panel/focus_mark.h"

#include "layout/contrast.h"
#include "ui/layout/qt_colour.h"

#include <QPainter>
#include <QWidget>

namespace zephra {

void drawFocusMark(QPainter &painter, const QWidget &key, const QColor &face)
{
    const QWidget *parent = key.parentWidget();
    // A key without a parent is judged against its own window colour.
    const QColor surroundings = (parent ? parent : &key)->palette().color(QPalette::Window);
    const FocusMarkColours colours = focusMarkColours(rgbOf(face), rgbOf(surroundings));
    const QRect outer = key.rect();
    // The inner ring starts where the outer ends: with width 2, a 33 by 33 key gets an inner
    // rectangle of 29 by 29, and the middle 25 by 25 stays untouched.
    const QRect inner
        = outer.adjusted(FOCUS_RING_WIDTH, FOCUS_RING_WIDTH, -FOCUS_RING_WIDTH, -FOCUS_RING_WIDTH);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const auto ring = [&painter](const QRect &around, const QColor &colour) {
        const QRect within = around.adjusted(FOCUS_RING_WIDTH, FOCUS_RING_WIDTH, -FOCUS_RING_WIDTH,
                                             -FOCUS_RING_WIDTH);
        QRegion region(around);
        region -= QRegion(within);
        // The clip leaves out the middle, so filling the whole rectangle colours just the ring.
        painter.setClipRegion(region);
        painter.fillRect(around, colour);
    };
    ring(outer, colourOf(colours.outer));
    ring(inner, colourOf(colours.inner));
    painter.restore();
}

} // namespace zephra
