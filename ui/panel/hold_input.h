#pragma once

#include "panel/arrow_rules.h"

#include <QObject>

namespace zephra {

// Whether the input that holds an arrow is still down: any mouse button, or
// the hold key, followed through every window of the program, so that a
// release a modal window took is seen as well.
class HoldInputWatch : public QObject
{
public:
    HoldInputWatch();

    bool down(HoldInput input) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyDown_ = false;
};

} // namespace zephra
