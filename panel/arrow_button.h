#pragma once

#include "panel/key_table.h"

#include <QAbstractButton>
#include <QPixmap>

namespace zephra {

// An image button showing a raised key with an embossed arrow. It reports
// press, release and double-click; the second press of a double-click
// arrives only as the double-click, never as another press.
class ArrowButton : public QAbstractButton
{
    Q_OBJECT
public:
    ArrowButton(Direction direction, QWidget *parent = nullptr);

    QSize sizeHint() const override;

Q_SIGNALS:
    void MouseDown();
    void MouseUp();
    void DblClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QPixmap raised_;
    QPixmap pressed_;
};

} // namespace zephra
