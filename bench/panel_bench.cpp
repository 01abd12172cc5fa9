/*
 * Runs a real panel window against a line tap and plays the user with mouse events sent to that
 * window. The constructor picks the device, writes it into the configuration as COM1, and only
 * then builds the form on that folder. holdArrow() joins the two ends: the panel's stateShown
 * signal triggers a look at the tap's byte count, which decides when the arrow is released.
 */
#include "panel_bench.h"

#include "support/panel_fixture.h"

#include "cpu_time.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace zephra::bench {
namespace {

void writeFile(const std::string &path, const std::string &bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the form is built.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Waits until the reader has seen every byte the program wrote.
uint64_t settledCount(const LineTap &line)
{
    uint64_t last = line.bytesSeen();
    for (;;) {
        // Two equal counts 5 ms apart are taken as settled, so a call lasts at least 5 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const uint64_t now = line.bytesSeen();
        if (now == last)
            return now;
        last = now;
    }
}

} // namespace

double percentile(std::vector<double> samples, double share)
{
    std::sort(samples.begin(), samples.end());
    // Nearest rank, counted from 1: the median of 5 samples is ceil(2.5) = 3, so index 2. The
    // clamp lets a share of 0 give the first sample. There must be at least one sample.
    const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(samples.size())));
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

PanelBench::PanelBench(Port port)
{
    std::string device = line_.devicePath();
    if (port == Port::Silent) {
        silent_ = std::make_unique<test::SilentServer>();
        if (silent_->port() == 0)
            throw std::runtime_error("no port on loopback to listen on");
        device = "rfc2217://127.0.0.1:" + std::to_string(silent_->port());
    } else if (port != Port::Terminal) {
        // The server is given the tap's device, and the panel the server's address, so the bytes
        // still end up in the tap.
        server_ = std::make_unique<test::Ser2net>(QString::fromStdString(device),
                                                  port == Port::Rfc2217 ? test::Ser2net::Rfc2217
                                                                        : test::Ser2net::RawTcp);
        if (!server_->started())
            throw std::runtime_error("ser2net did not start");
        device = server_->address().toStdString();
    }
    const std::string config = dir_.path().toStdString();
    // The length is given because the literal holds zero bytes; without it the string would end at
    // the first one.
    writeFile(config + "/ZEPHRA.SET", std::string("\x01\x00\x00\x00", 4));
    writeFile(config + "/ports.conf", "COM1 = " + device + "\n");
    form_ = std::make_unique<Form1>(toolkit_, config);
    form_->show();
    if (!QTest::qWaitForWindowExposed(form_.get()))
        throw std::runtime_error("panel window not exposed");
}

PanelBench::~PanelBench()
{
    form_.reset(); // sends the closing command while the line is still there
}

QWindow *PanelBench::window()
{
    return form_->windowHandle();
}

QWidget *PanelBench::key(const char *name)
{
    auto *widget = form_->findChild<QWidget *>(QString::fromLatin1(name));
    if (!widget)
        throw std::runtime_error(std::string("no key ") + name);
    return widget;
}

QPoint PanelBench::centreOf(const char *name)
{
    QWidget *widget = key(name);
    return widget->mapTo(form_.get(), widget->rect().center());
}

void PanelBench::pressArrow(const char *name)
{
    QTest::mousePress(window(), Qt::LeftButton, {}, centreOf(name));
}

void PanelBench::releaseArrow(const char *name)
{
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centreOf(name));
}

void PanelBench::click(const char *name)
{
    QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(name));
}

std::optional<PanelBench::Hold> PanelBench::holdArrow(const char *name, uint64_t commands)
{
    // The tap counts from its construction, so a hold is measured as the difference from here.
    const uint64_t start = line_.bytesSeen();
    bool released = false;
    // Looked at whenever the panel shows a new state: after each command.
    const auto watch = QObject::connect(form_.get(), &Form1::stateShown, [&] {
        // With a start of 120 and 50 commands, the first state shown at a count of 170 or more
        // releases the arrow. The flag keeps later states from releasing it again, and more bytes
        // than asked for may have gone out by then.
        if (!released && line_.bytesSeen() - start >= commands) {
            released = true;
            releaseArrow(name);
        }
    });
    const auto cpuBefore = programCpuTime(line_);
    const auto begin = Clock::now();
    pressArrow(name);
    const bool over = test::holdOver(*form_);
    const auto end = Clock::now();
    const auto cpu = programCpuTime(line_) - cpuBefore;
    // The lambda refers to locals of this call, so it must not stay connected after the return.
    QObject::disconnect(watch);
    // Taken after both clocks have been read, so the settling time counts in neither.
    const uint64_t sent = settledCount(line_) - start;
    if (!over || !released || sent < commands)
        return std::nullopt;
    return Hold {std::chrono::duration<double>(end - begin).count(), sent,
                 std::chrono::duration<double>(cpu).count()};
}

} // namespace zephra::bench
