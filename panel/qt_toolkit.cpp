#include "panel/qt_toolkit.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>

namespace zephra {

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
