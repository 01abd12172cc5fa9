#include "app/command_line.h"
#include "app/signal_bridge.h"
#include "settings/config_paths.h"
#include "settings/instrument.h"
#include "ui/panel/form1.h"
#include "ui/panel/qt_toolkit.h"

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

// Answers --help, --version and a refused command line before Qt sees them,
// so no display, file or port is touched; -1 means "open the panel".
int answerCommandLine(const zephra::CommandLine &line)
{
    using Action = zephra::CommandLine::Action;
    switch (line.action) {
    case Action::OpenPanel:
        return -1;
    case Action::ShowHelp:
        std::fputs(zephra::usageText().c_str(), stdout);
        break;
    case Action::ShowVersion:
        std::fputs(zephra::versionText().c_str(), stdout);
        break;
    case Action::Refuse:
        std::fprintf(stderr, "zephra: %s\n%s", line.refusal.c_str(), zephra::usageText().c_str());
        return 2;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// An instrument's panel is an application of its own to the desktop: its
// own window class (X11) and application id (Wayland), so the task list
// shows each instrument's panel apart.
void nameApplication(const std::optional<std::string> &instrument)
{
    QString name = QStringLiteral("zephra");
    QString id = QStringLiteral(ZEPHRA_APP_ID);
    if (instrument) {
        const QString part = QString::fromStdString(zephra::instrumentIdPart(*instrument));
        name += QLatin1Char('-') + part;
        id += QLatin1Char('.') + part;
    }
    QApplication::setApplicationName(name);
    QApplication::setDesktopFileName(id);
}

// A name the configuration folder does not know yet is a new instrument:
// said on standard error, where it was typed, before its first box, so a
// slip of the finger shows before any setting is made under it.
void announceNewInstrument(const std::optional<std::string> &instrument)
{
    const std::string base = zephra::defaultConfigDir();
    if (!instrument || zephra::instrumentIsSetUp(base, *instrument))
        return;
    std::string known;
    for (const std::string &name : zephra::instrumentsIn(base))
        known += (known.empty() ? "" : ", ") + name;
    std::fprintf(stderr, "zephra: %s is a new instrument; its settings will be kept in %s (%s)\n",
                 instrument->c_str(), zephra::instrumentConfigDir(base, instrument).c_str(),
                 known.empty() ? "no other instrument is set up"
                               : ("the instruments set up are " + known).c_str());
}

} // namespace

int main(int argc, char *argv[])
{
    const zephra::CommandLine line = zephra::parseCommandLine({argv + 1, argv + argc});
    if (const int status = answerCommandLine(line); status >= 0)
        return status;
    if (!line.qtPlatformGiven && !haveDisplay()) {
        std::fprintf(stderr, "zephra: no display (DISPLAY is not set): cannot open the panel\n");
        return 1;
    }
    announceNewInstrument(line.instrument);
    int status = 0;
    int endingSignal = 0;
    {
        QApplication app(argc, argv);
        nameApplication(line.instrument);
        QApplication::setApplicationVersion(QStringLiteral(ZEPHRA_VERSION));
        // Our look unless the user asked for a style (-style, QT_STYLE_OVERRIDE).
        if (!line.qtStyleGiven && qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"))
            QApplication::setStyle(QStringLiteral("Fusion"));

        // A signal to end closes the windows as the user would: a held arrow
        // stops, the closing command goes out, the port is closed as always.
        // No box may hold the ending up: nobody may be there to answer it.
        zephra::QtToolkit toolkit;
        zephra::SignalBridge bridge;
        QObject::connect(&bridge, &zephra::SignalBridge::arrived, [&toolkit] {
            toolkit.stopAsking();
            QApplication::closeAllWindows();
        });

        zephra::Form1 panel(
            toolkit, zephra::instrumentConfigDir(zephra::defaultConfigDir(), line.instrument));
        panel.setWindowTitle(QString::fromStdString(
            zephra::instrumentTitle(panel.windowTitle().toStdString(), line.instrument)));
        panel.show();
        if (bridge.received() == 0)
            status = QApplication::exec();
        else
            panel.close(); // it came while a start-up box was open
        endingSignal = bridge.received();
    }
    if (endingSignal != 0)
        zephra::endPanelBySignal(endingSignal);
    return status;
}
