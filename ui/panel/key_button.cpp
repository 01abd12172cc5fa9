/*
 * Both overrides build on QPushButton: painting runs it first and draws the mark on top, and keys
 * other than Return and Enter go to it.
 */
#include "ui/panel/key_button.h"

#include "ui/panel/focus_mark.h"

#include <QKeyEvent>
#include <QPainter>

namespace zephra {

KeyButton::KeyButton(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent)
{ }

void KeyButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        drawFocusMark(painter, *this, palette().color(QPalette::Button));
    }
}

void KeyButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // Repeats are accepted too, so they neither click nor reach the parent.
    event->accept();
    if (!event->isAutoRepeat())
        click();
}

} // namespace zephra
