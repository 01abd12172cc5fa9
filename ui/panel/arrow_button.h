#pragma once

#include "panel/arrow_rules.h"
#include "panel/key_table.h"

#include <QAbstractButton>
#include <QPixmap>

namespace zephra {

// An image button showing a raised key with an embossed arrow. It reports
// press, release and double-click; the second press of a double-click
// arrives only as the double-click, never as another press. From the
// keyboard, the hold key (Space) on the focused arrow is a press until it
// comes up, and Enter is one press without a hold. It takes the focus by
// Tab only, so a click leaves the focus where it was.
class ArrowButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr Qt::Key HOLD_KEY = Qt::Key_Space;

    ArrowButton(Direction direction, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // The input that started the current hold.
    HoldInput heldBy() const { return heldBy_; }

Q_SIGNALS:
    void MouseDown();
    void MouseUp();
    void DblClick();
    // One press with no hold (Enter, or an assistive tool's press action).
    void PressOnce();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void endKeyHold();

    Direction direction_;
    HoldInput heldBy_ = HoldInput::Mouse;
    bool keyHeld_ = false;
};

} // namespace zephra
