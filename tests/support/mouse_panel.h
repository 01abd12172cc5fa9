#pragma once

// The panel window on a pseudo-terminal as COM1:, driven with the mouse the
// way the platform delivers it (through the window, so modal windows block
// it and QApplication::mouseButtons() follows it).

#include "support/busy_port.h"
#include "support/panel_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zephra::test {

using Bytes = std::vector<unsigned char>;

inline bool allAre(const Bytes &bytes, int code)
{
    return std::all_of(bytes.begin(), bytes.end(), [code](unsigned char b) { return b == code; });
}

class MousePanel : public PanelFixture
{
public:
    explicit MousePanel(bool beepTicked = false)
        : PanelFixture(std::string {1, 0, beepTicked ? char(1) : char(0), 0})
    {
        open();
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get()); // keyboard clicks need it

        // Runs on every pass of the event loop: collects the bytes and fires
        // the actions waiting for them.
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [this] { poll(); });
        watcher.start();
    }

    ~MousePanel()
    {
        watcher.stop();
        if (QApplication::mouseButtons() != Qt::NoButton)
            letGoAnywhere();
        unlockPort();
    }

    QWidget *key(const char *name) const
    {
        auto *widget = form->findChild<QWidget *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no key %s", name);
        return widget;
    }

    QPoint centreOf(const char *name) const
    {
        QWidget *widget = key(name);
        return widget->mapTo(form.get(), widget->rect().center());
    }

    QWindow *window() const { return form->windowHandle(); }

    // Plain clicks, presses and releases through the window. A click
    // returns once its command is done; a press once the hold it starts is
    // over (the actions waiting for bytes end it) and its commands are done.
    void click(const char *name)
    {
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(name));
        QVERIFY(settle());
    }
    void press(const char *name)
    {
        QTest::mousePress(window(), Qt::LeftButton, {}, centreOf(name));
        QVERIFY(waitHoldOver());
    }
    void release(const char *name)
    {
        QTest::mouseRelease(window(), Qt::LeftButton, {}, centreOf(name));
    }

    // The rest of a double-click whose first press is `name`'s current
    // press: release, second press (delivered as a double-click) and
    // release, stamped close together as a real double-click is.
    void finishDoubleClick(const char *name)
    {
        const QPointF at = centreOf(name);
        const QPointF global = window()->mapToGlobal(at);
        qt_handleMouseEvent(window(), at, global, Qt::NoButton, Qt::LeftButton,
                            QEvent::MouseButtonRelease, {}, ++QTest::lastMouseTimestamp);
        qt_handleMouseEvent(window(), at, global, Qt::LeftButton, Qt::LeftButton,
                            QEvent::MouseButtonPress, {}, ++QTest::lastMouseTimestamp);
        release(name);
    }

    // The button comes up where the panel never sees it: on the panel
    // while a modal window blocks it, as when the serial error box has
    // the input.
    void letGoBehindModalWindow()
    {
        QWidget modal;
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        QTest::mouseRelease(window(), Qt::LeftButton, {}, centreOf("Frame1"));
        modal.hide();
    }

    void letGoAnywhere() { QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(1, 1)); }

    // Keyboard click on a push button (the mouse is busy holding an arrow),
    // handed straight to the key: no other event runs in between.
    void keyClick(const char *name)
    {
        QWidget *button = key(name);
        button->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QApplication::sendEvent(button, &release);
    }

    // Keys as the platform delivers them, to whatever has the focus. An
    // auto-repeat comes as a release and a press, both marked as repeats.
    void keyDown(Qt::Key key = Qt::Key_Space) { QTest::keyPress(window(), key); }
    void keyUp(Qt::Key key = Qt::Key_Space) { QTest::keyRelease(window(), key); }
    void keyAutoRepeat(Qt::Key key = Qt::Key_Space)
    {
        qt_handleKeyEvent(window(), QEvent::KeyRelease, key, {}, QString(), true);
        qt_handleKeyEvent(window(), QEvent::KeyPress, key, {}, QString(), true);
    }

    QString focusName() const
    {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }

    // Runs `action` once, inside whatever loop is pumping events, as soon
    // as at least `count` bytes have arrived.
    void whenBytes(size_t count, std::function<void()> action)
    {
        pending.push_back({[this, count] { return received.size() >= count; }, std::move(action)});
    }

    // The same, once `code` has arrived and `more` bytes after it: what a
    // command queued behind others is followed by.
    void whenAfter(unsigned char code, size_t more, std::function<void()> action)
    {
        pending.push_back({[this, code, more] {
                               const auto at = std::find(received.begin(), received.end(), code);
                               return at != received.end()
                                   && size_t(received.end() - at - 1) >= more;
                           },
                           std::move(action)});
    }

    void cancelPending() { pending.clear(); }
    // Stops reading the other end, so the line fills up.
    void stopReading() { watcher.stop(); }

    // Reads what has arrived, waiting up to the usual bound for `count`
    // bytes in all, then for a quiet line.
    Bytes bytes(size_t count = 0)
    {
        if (pty.controller() >= 0) {
            if (received.size() < count)
                append(pty.read(count - received.size()));
            append(pty.drain());
        }
        return received;
    }

    // Holds the port the way another program would, so opening it fails.
    void lockPort()
    {
        busy = std::make_unique<BusyPort>(pty.devicePath());
        QVERIFY(busy->held());
    }

    void unlockPort() { busy.reset(); }

    void choosePort1()
    {
        auto *item = form->findChild<QAction *>(QStringLiteral("COM1COM"));
        QVERIFY(item);
        item->trigger();
    }

    Bytes received;

private:
    struct Pending
    {
        std::function<bool()> ready;
        std::function<void()> action;
    };

    void append(const Bytes &more) { received.insert(received.end(), more.begin(), more.end()); }

    void poll()
    {
        if (pty.controller() >= 0) {
            unsigned char buffer[4096];
            ssize_t got;
            while ((got = ::read(pty.controller(), buffer, sizeof buffer)) > 0)
                received.insert(received.end(), buffer, buffer + got);
        }
        for (size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].ready()) {
                auto action = std::move(pending[i].action);
                pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                action(); // may pump events and come back here
                return;
            }
        }
    }

    QTimer watcher;
    std::vector<Pending> pending;
    std::unique_ptr<BusyPort> busy;
};

} // namespace zephra::test

Q_DECLARE_METATYPE(zephra::test::Bytes)
