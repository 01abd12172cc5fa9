/*
 * An application-wide event filter keeps the hold key's state up to date, while the mouse buttons
 * are read from Qt at the moment of asking.
 */
#include "ui/panel/hold_input.h"

#include "ui/panel/arrow_button.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

namespace zephra {

HoldInputWatch::HoldInputWatch()
{
    // The filter needs an existing application object; without one, the key would read as up for
    // good.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool HoldInputWatch::down(HoldInput input) const
{
    if (input == HoldInput::Key)
        return keyDown_;
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}

bool HoldInputWatch::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeat may send releases while the key is still down, which would end the hold
        // early.
        if (key->key() == ArrowButton::HOLD_KEY && !key->isAutoRepeat())
            keyDown_ = event->type() == QEvent::KeyPress;
        break;
    }
    case QEvent::ApplicationDeactivate: // the release goes to another program
        keyDown_ = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zephra
