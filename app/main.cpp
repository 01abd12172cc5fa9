#include "panel/form1.h"
#include "panel/qt_toolkit.h"
#include "settings/config_paths.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Without a display Qt would abort with a long message; say it in one line.
bool haveDisplay()
{
#ifdef _WIN32
    return true; // a Windows session always has its desktop
#else
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    if (!haveDisplay()) {
        std::fprintf(stderr, "zephra: no display (DISPLAY is not set): cannot open the panel\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zephra"));
    QApplication::setStyle(QStringLiteral("Fusion"));

    zephra::QtToolkit toolkit;
    zephra::Form1 panel(toolkit, zephra::defaultConfigDir());
    panel.show();
    return QApplication::exec();
}
