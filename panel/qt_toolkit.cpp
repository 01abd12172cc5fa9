#include "panel/qt_toolkit.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>

namespace zephra {
namespace {

// A sleeping thread wakes some way after its alarm: tens of microseconds on
// a quiet machine, more on a busy one. So the alarm rings that much before
// the deadline, learnt as the loop goes: four steps earlier each time the
// thread woke after the deadline, one step later each time before it, which
// settles where one wake-up in five comes late. The rest of the wait is
// spent looking at the events.
constexpr std::chrono::microseconds LEARNING_STEP {1};
constexpr std::chrono::microseconds LATE_STEP = 4 * LEARNING_STEP;
constexpr std::chrono::microseconds MOST_EARLY {300};

} // namespace

void QtToolkit::messageBox(const std::string &message, const std::string &title)
{
    if (!asking_) {
        std::fprintf(stderr, "zephra: %s: %s\n", title.c_str(), message.c_str());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText); // a message is never markup
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

void QtToolkit::beep()
{
    QApplication::beep();
}

int QtToolkit::doEvents()
{
    QApplication::processEvents(QEventLoop::AllEvents);
    return openWindowCount();
}

int QtToolkit::waitForEventsUntil(std::chrono::steady_clock::time_point deadline)
{
    using std::chrono::steady_clock;
    const auto wakeAt = deadline - wakeEarly_;
    // Without an alarm, the events are looked at until the deadline.
    if (steady_clock::now() < wakeAt && alarm_.ringAt(wakeAt)) {
        // Runs what is pending, or else sleeps until something comes.
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const auto late = steady_clock::now() - wakeAt;
        if (late > wakeEarly_)
            wakeEarly_ = std::min(wakeEarly_ + LATE_STEP, MOST_EARLY);
        else if (late >= late.zero()) // the alarm woke it, or something at about its time
            wakeEarly_ = std::max(wakeEarly_ - LEARNING_STEP, LEARNING_STEP);
    } else {
        QApplication::processEvents(QEventLoop::AllEvents);
    }
    return openWindowCount();
}

bool QtToolkit::mouseButtonDown() const
{
    return QApplication::mouseButtons() != Qt::NoButton;
}

int QtToolkit::openWindowCount()
{
    int count = 0;
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow())
            ++count;
    }
    return count;
}

} // namespace zephra
