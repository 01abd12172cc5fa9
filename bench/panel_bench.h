#pragma once

#include "line_tap.h"
#include "support/device_servers.h"
#include "support/silent_toolkit.h"

#include "ui/panel/form1.h"

#include <QPoint>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

class QWidget;
class QWindow;

namespace zephra::bench {

// The sample at `share` (0.5 the median, 0.99 the 99th percentile).
double percentile(std::vector<double> samples, double share);

// A real panel window on the offscreen platform, in a temporary
// configuration folder whose COM1 is a line tap, or a device server (the
// tests' ser2net) on loopback in front of it, or an RFC 2217 address on
// loopback that never answers; port 1, beep off.
class PanelBench
{
public:
    enum class Port { Terminal, Rfc2217, RawTcp, Silent };

    explicit PanelBench(Port port = Port::Terminal);
    ~PanelBench();

    Form1 &form() { return *form_; }
    QWindow *window();
    LineTap &line() { return line_; }
    test::SilentToolkit &toolkit() { return toolkit_; }

    // A key of the panel by its objectName, and its centre in window pixels.
    QWidget *key(const char *name);
    QPoint centreOf(const char *name);

    // Presses the arrow the way the platform does; the hold goes on from the
    // event loop.
    void pressArrow(const char *name);
    // Releases the arrow the way the platform does.
    void releaseArrow(const char *name);
    // Clicks a push key the way the platform does.
    void click(const char *name);

    struct Hold
    {
        double seconds = 0; // from the press until the loop ended
        uint64_t sent = 0; // bytes that reached the line
        double cpuSeconds = 0; // the program's processor time meanwhile
    };
    // Presses the arrow and releases it once `commands` bytes have reached
    // the line; nullopt when the hold ended before that.
    std::optional<Hold> holdArrow(const char *name, uint64_t commands);

private:
    QTemporaryDir dir_;
    LineTap line_;
    std::unique_ptr<test::Ser2net> server_;
    std::unique_ptr<test::SilentServer> silent_;
    test::SilentToolkit toolkit_;
    std::unique_ptr<Form1> form_;
};

} // namespace zephra::bench
