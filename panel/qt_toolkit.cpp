#include "panel/qt_toolkit.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace zephra {
namespace {

// A sleeping thread wakes some tens of microseconds after its alarm. The
// last stretch before a deadline is spent looking at the events instead, so
// that a wait of one character time does not grow by that much.
constexpr std::chrono::microseconds WAKE_EARLY {100};

} // namespace

void QtToolkit::messageBox(const std::string &message, const std::string &title)
{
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
    const auto wakeAt = deadline - WAKE_EARLY;
    if (std::chrono::steady_clock::now() < wakeAt) {
        alarm_.ringAt(wakeAt);
        // Runs what is pending, or else sleeps until something comes.
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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
