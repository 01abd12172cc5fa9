/*
 * Turns mouse, keyboard and assistive input on an arrow key into four signals, and paints the key.
 * A mouse press or Space starts a hold with MouseDown, and the matching release ends it with
 * MouseUp; Enter and the assistive press action send PressOnce, which has no release. heldBy_
 * tells listeners which input began the hold, while keyHeld_ marks a Space hold that still has to
 * be ended, by the key's release or by loss of focus. The accessible class emits the button's
 * signals directly.
 */
#include "ui/panel/arrow_button.h"

#include "resources/pictures.h"
#include "ui/panel/focus_mark.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace zephra {
namespace {

// The grey face of the raised key in the arrow pictures.
const QColor ARROW_FACE(0xC0, 0xC0, 0xC0);

// What assistive tools see of an arrow: a button whose press action sends
// the arrow's code once and whose double-click action does what a mouse
// double-click does.
class ArrowAccessible : public QAccessibleWidget
{
public:
    static inline const QString DOUBLE_CLICK = QStringLiteral("double-click");

    explicit ArrowAccessible(ArrowButton *arrow)
        : QAccessibleWidget(arrow, QAccessible::Button)
    { }

    QAccessible::State state() const override
    {
        // Only the pressed flag is added, so a tool sees the arrow down during a mouse or Space
        // hold.
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = arrow()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList {pressAction(), DOUBLE_CLICK} + QAccessibleWidget::actionNames();
    }

    QString localizedActionName(const QString &name) const override
    {
        if (name == DOUBLE_CLICK)
            return QStringLiteral("Double-click");
        return QAccessibleWidget::localizedActionName(name);
    }

    QString localizedActionDescription(const QString &name) const override
    {
        if (name == pressAction())
            return QStringLiteral("Sends the arrow's command once");
        if (name == DOUBLE_CLICK)
            return QStringLiteral("Sends the arrow's double-click command");
        return QAccessibleWidget::localizedActionDescription(name);
    }

    void doAction(const QString &name) override
    {
        if (!widget()->isEnabled())
            return;
        // No hold starts here: the arrow is not set down and heldBy_ stays as it was, so nothing
        // has to be released afterwards.
        if (name == pressAction())
            Q_EMIT arrow()->PressOnce();
        else if (name == DOUBLE_CLICK)
            Q_EMIT arrow()->DblClick();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // The cast holds because the constructor takes nothing but an ArrowButton.
    ArrowButton *arrow() const { return static_cast<ArrowButton *>(widget()); }
};

QAccessibleInterface *arrowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(ArrowButton::staticMetaObject.className()))
        return new ArrowAccessible(static_cast<ArrowButton *>(object));
    // A null result lets Qt ask its other factories about the object.
    return nullptr;
}

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

ArrowButton::ArrowButton(Direction direction, QWidget *parent)
    : QAbstractButton(parent)
    , direction_(direction)
{
    // A static local is initialised once, so the first arrow installs the factory for all of them;
    // the comma expression only supplies a value to store.
    static const bool accessible = (QAccessible::installFactory(arrowAccessible), true);
    (void)accessible;
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::TabFocus);
}

QSize ArrowButton::sizeHint() const
{
    return {33, 33};
}

void ArrowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Drawn at the screen's own ratio, so no scaling blurs the picture.
    const QPixmap picture = arrowPicture(direction_, isDown(), devicePixelRatioF());
    const QSizeF size = picture.deviceIndependentSize();
    // Rounded down to whole units: a 33-wide picture on a 34-wide key leaves 0.5 on the left,
    // which becomes 0.
    const QPointF corner(std::floor((width() - size.width()) / 2),
                         std::floor((height() - size.height()) / 2));
    painter.drawPixmap(corner, picture);
    if (hasFocus())
        drawFocusMark(painter, *this, ARROW_FACE);
}

void ArrowButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Set before the signal, because the panel's MouseDown handler reads heldBy().
    heldBy_ = HoldInput::Mouse;
    setDown(true);
    Q_EMIT MouseDown();
}

void ArrowButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Qt sends a release after the double-click event too, so a double-click gives one MouseDown
    // but two MouseUps.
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

void ArrowButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == HOLD_KEY) {
        event->accept();
        if (event->isAutoRepeat() || keyHeld_)
            return; // the key still held, not a new press
        // Set before MouseDown goes out: if a handler opens a window that takes the focus,
        // focusOutEvent finds the hold and ends it.
        keyHeld_ = true;
        heldBy_ = HoldInput::Key;
        setDown(true);
        Q_EMIT MouseDown();
        return;
    }
    if (isEnter(event)) {
        event->accept();
        // Repeats of a held Enter are accepted but send nothing, so one keystroke gives one
        // PressOnce.
        if (!event->isAutoRepeat())
            Q_EMIT PressOnce();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ArrowButton::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == HOLD_KEY) {
        event->accept();
        // Auto-repeat can bring releases while the key is still down; only the real one ends the
        // hold.
        if (!event->isAutoRepeat())
            endKeyHold();
        return;
    }
    if (isEnter(event)) {
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void ArrowButton::focusOutEvent(QFocusEvent *event)
{
    // The key's release will go elsewhere: the hold ends now.
    endKeyHold();
    QAbstractButton::focusOutEvent(event);
}

// Ends a Space hold once, whichever comes first, release or loss of focus; the second call finds
// keyHeld_ cleared and sends no other MouseUp. A mouse hold does not set keyHeld_, so losing the
// focus leaves it running.
void ArrowButton::endKeyHold()
{
    if (!keyHeld_)
        return;
    keyHeld_ = false;
    setDown(false);
    Q_EMIT MouseUp();
}

} // namespace zephra
