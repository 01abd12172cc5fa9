#pragma once

#include <QPushButton>

namespace zephra {

// A push key of the panel: a push button that Enter clicks as Space does
// (once per press, never by the key's auto-repeat), with a focus mark that
// keyboard users can follow. Without the focus it looks as any push button.
class KeyButton : public QPushButton
{
    Q_OBJECT
public:
    KeyButton(const QString &caption, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace zephra
