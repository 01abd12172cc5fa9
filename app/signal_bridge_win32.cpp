#include "app/signal_bridge.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>

#include <csignal>
#include <cstdio>
#include <mutex>

#include <windows.h>

namespace zephra {
namespace {

// A console's closing ends the process once the handler returns, and at the
// latest after 5 seconds: wait a little less for the panel to close.
constexpr DWORD CONSOLE_CLOSE_WAIT_MS = 4500;

// The console's handler runs on a thread of its own; it reaches the one
// bridge through these.
std::mutex bridgeMutex;
SignalBridge *currentBridge = nullptr;
// Set once a request has been handled on the panel's thread; never closed,
// since a console thread may still be waiting on it.
HANDLE handledEvent = nullptr;

int signalOf(DWORD consoleEvent)
{
    switch (consoleEvent) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
        return SIGBREAK;
    case CTRL_CLOSE_EVENT:
        return SIGTERM;
    default:
        return 0; // log-off and shut-down reach a windowed program as window messages
    }
}

} // namespace

struct SignalBridge::Platform : QAbstractNativeEventFilter
{
    explicit Platform(SignalBridge &bridge)
        : bridge(bridge)
    { }

    // WM_ENDSESSION with wParam TRUE: the log-off or shut-down that every
    // program agreed to in WM_QUERYENDSESSION goes ahead, and Windows may end
    // the process as soon as the message is answered, so the panel closes
    // now. It comes once for each top-level window; the first closes.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_ENDSESSION || msg->wParam == FALSE)
            return false;
        if (bridge.received_ == 0)
            bridge.deliver(SIGTERM);
        *result = 0;
        return true;
    }

    static BOOL WINAPI onConsoleEvent(DWORD consoleEvent)
    {
        const int signal = signalOf(consoleEvent);
        if (signal == 0)
            return FALSE;
        {
            const std::lock_guard lock(bridgeMutex);
            if (!currentBridge)
                return FALSE;
            SignalBridge *bridge = currentBridge;
            QMetaObject::invokeMethod(
                bridge, [bridge, signal] { bridge->deliver(signal); }, Qt::QueuedConnection);
        }
        if (consoleEvent == CTRL_CLOSE_EVENT)
            WaitForSingleObject(handledEvent, CONSOLE_CLOSE_WAIT_MS);
        return TRUE; // handled: Windows does not end the process for Ctrl+C
    }

    SignalBridge &bridge;
};

SignalBridge::SignalBridge(QObject *parent)
    : QObject(parent)
    , platform_(std::make_unique<Platform>(*this))
{
    if (!handledEvent)
        handledEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(platform_.get());
    {
        const std::lock_guard lock(bridgeMutex);
        currentBridge = this;
    }
    SetConsoleCtrlHandler(Platform::onConsoleEvent, TRUE);
}

SignalBridge::~SignalBridge()
{
    SetConsoleCtrlHandler(Platform::onConsoleEvent, FALSE);
    {
        const std::lock_guard lock(bridgeMutex);
        currentBridge = nullptr;
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(platform_.get());
}

void SignalBridge::deliver(int signal)
{
    if (received_ == 0)
        received_ = signal;
    Q_EMIT arrived(signal);
    if (handledEvent)
        SetEvent(handledEvent);
}

void endPanelBySignal(int signal)
{
    std::fflush(nullptr);
    ExitProcess(signal == SIGTERM ? 0 : STATUS_CONTROL_C_EXIT);
}

} // namespace zephra
