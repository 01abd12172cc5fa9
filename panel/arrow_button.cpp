/*
 * Shows one of two ready pictures, chosen by isDown(), and turns mouse events into MouseDown,
 * MouseUp and DblClick. The handlers do not call the base class, so a mouse click does not emit
 * clicked(); a double-click gives MouseDown, MouseUp, DblClick, MouseUp.
 */
#include "panel/arrow_button.h"

#include "resources/pictures.h"

#include <QMouseEvent>
#include <QPainter>

namespace zephra {

ArrowButton::ArrowButton(Direction direction, QWidget *parent)
    : QAbstractButton(parent)
    , raised_(arrowPicture(direction, false))
    , pressed_(arrowPicture(direction, true))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

QSize ArrowButton::sizeHint() const
{
    return {33, 33};
}

void ArrowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap &picture = isDown() ? pressed_ : raised_;
    const QPoint corner((width() - picture.width()) / 2, (height() - picture.height()) / 2);
    painter.drawPixmap(corner, picture);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // drawRect's outline reaches one pixel past the given width and height, so without the -1
        // the right and bottom edges would be cut off.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void ArrowButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    setDown(true);
    // The release may be handled inside this call, so code after it could not rely on the button
    // still being down.
    Q_EMIT MouseDown(); // may run a long loop that pumps events
}

void ArrowButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    setDown(false);
    Q_EMIT MouseUp();
}

void ArrowButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Not forwarded to mousePressEvent: a double-click is not another press.
    event->accept();
    setDown(true);
    Q_EMIT DblClick();
}

} // namespace zephra
