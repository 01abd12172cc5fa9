#pragma once

// A panel started on a configuration folder of its own: the settings file
// and ports.conf are real files in a temporary folder, COM1: to COM4: can be
// mapped to four pseudo-terminals, and the box and the beep are recorded.

#include "support/busy_port.h"
#include "support/files.h"
#include "support/panel_fixture.h"
#include "support/pty.h"
#include "support/recording_toolkit.h"
#include "ui/panel/form1.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <optional>

namespace zephra::test {

struct SettingsFixture
{
    QTemporaryDir dir;
    QString config = dir.path() + QStringLiteral("/zephra");
    std::array<Pty, 4> ptys; // COM1: to COM4: once mapPorts() ran
    RecordingToolkit toolkit;
    std::optional<Form1> form; // last: closed before the terminals go

    QString path(const char *name) const { return config + QLatin1Char('/') + name; }
    QString settingsFile() const { return path("ZEPHRA.SET"); }
    QByteArray stored() const { return rawBytes(settingsFile()); }

    void put(const char *name, const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(config));
        writeBytes(path(name), bytes);
    }

    void mapPorts()
    {
        QByteArray map = "# the test's terminals\n";
        for (int port = 1; port <= 4; ++port)
            map += QStringLiteral("COM%1 = %2\n")
                       .arg(port)
                       .arg(QString::fromStdString(ptys[port - 1].devicePath()))
                       .toUtf8();
        put("ports.conf", map);
    }

    // Creates the panel window and shows it, which runs the start-up.
    Form1 &start()
    {
        MSComm::Options comm; // never the host's lock folders
        comm.lockDirs = {dir.path().toStdString()};
        form.emplace(toolkit, config.toStdString(), comm);
        form->show();
        return *form;
    }

    // Closes and destroys the window, and forgets what it showed and sounded.
    void stop()
    {
        form->close();
        form.reset();
        toolkit.boxes.clear();
        toolkit.events.clear();
        toolkit.beeps = 0;
    }

    QAction *item(const char *name) const { return form->findChild<QAction *>(name); }
    void choose(const char *name) { item(name)->trigger(); }
    void click(const char *key)
    {
        auto *button = form->findChild<QPushButton *>(key);
        QVERIFY2(button, key);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(settled(*form));
    }

    // Object names of the ticked port items.
    QStringList tickedPorts() const
    {
        QStringList ticked;
        for (const char *name : {"COM1COM", "COM2COM", "COM3COM", "COM4COM"})
            if (item(name)->isChecked())
                ticked << QString::fromLatin1(name);
        return ticked;
    }

    // Whatever reached any of the terminals, in port order.
    QByteArray sentAnywhere()
    {
        QByteArray sent;
        for (Pty &pty : ptys)
            for (unsigned char byte : pty.drain())
                sent += static_cast<char>(byte);
        return sent;
    }
};

} // namespace zephra::test
