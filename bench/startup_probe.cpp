// Starts like the program does and prints "shown <peak KiB>" once the first window has
// been exposed and painted, then ends at once. "panel" builds the real panel
// window; "window" builds a minimal window of the same size with the same
// menus, the reference it is measured against.

#include "settings/config_paths.h"
#include "ui/panel/form1.h"
#include "ui/panel/qt_toolkit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The process's peak resident memory so far (VmHWM), in KiB.
long peakKiB()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long peak = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1)
            break;
    }
    std::fclose(status);
    return peak;
}

// Reports the first exposure of a window once its paint has run.
class ShownReporter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!reported_ && event->type() == QEvent::Expose) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed()) {
                reported_ = true;
                // Queued: the expose (and its synchronous paint) finish first.
                QMetaObject::invokeMethod(this, &ShownReporter::report, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void report()
    {
        std::printf("shown %ld\n", peakKiB());
        std::fflush(stdout);
        std::_Exit(0);
    }

    bool reported_ = false;
};

std::unique_ptr<QMainWindow> minimalWindow()
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("MINIMAL"));
    auto *panel = new QWidget(window.get());
    panel->setFixedSize(505, 242); // the panel's client area
    window->setCentralWidget(panel);
    window->menuBar()->addAction(QStringLiteral("HELP"));
    QMenu *options = window->menuBar()->addMenu(QStringLiteral("OPTIONS"));
    options->addAction(QStringLiteral("BEEP ON/OFF"))->setCheckable(true);
    QMenu *ports = options->addMenu(QStringLiteral("SET COM PORT"));
    for (int port = 1; port <= 4; ++port)
        ports->addAction(QStringLiteral("COM%1:").arg(port))->setCheckable(true);
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool panel = argc > 1 && std::strcmp(argv[1], "panel") == 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zephra"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    ShownReporter reporter;
    app.installEventFilter(&reporter);

    zephra::QtToolkit toolkit;
    std::unique_ptr<QMainWindow> window;
    if (panel)
        window = std::make_unique<zephra::Form1>(toolkit, zephra::defaultConfigDir());
    else
        window = minimalWindow();
    window->show();
    return QApplication::exec();
}
