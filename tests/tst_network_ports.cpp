// Network serial ports against real device servers run by the test on
// loopback: Debian's ser2net (RFC 2217 and raw TCP) and pyserial's RFC 2217
// PortManager, each with a pseudo-terminal as its serial side that the test
// reads. zephra-send runs as the real program; the serial layer also runs in
// this process, as the panel holds it.

#include "line/line_settings.h"
#include "link/mscomm.h"
#include "network/net_link.h"
#include "support/device_servers.h"
#include "support/pty.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using zephra::test::DeviceServer;
using zephra::test::listenOnLoopback;
using zephra::test::Pty;
using zephra::test::PyserialServer;
using zephra::test::Ser2net;
using zephra::test::SilentServer;
using Clock = std::chrono::steady_clock;

// The serial layer's bound on every wait, and what a process start adds.
constexpr auto BOUND = 2000ms;
constexpr auto SLACK = 1000ms;

enum class Server { Ser2netRfc2217, Ser2netRaw, Pyserial };

std::unique_ptr<DeviceServer> startServer(Server server, Pty &pty)
{
    pty.readContinuously();
    const QString device = QString::fromStdString(pty.devicePath());
    if (server == Server::Pyserial)
        return std::make_unique<PyserialServer>(device);
    return std::make_unique<Ser2net>(
        device, server == Server::Ser2netRfc2217 ? Ser2net::Rfc2217 : Ser2net::RawTcp);
}

QByteArray bytesOf(const std::vector<unsigned char> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// zephra-send with a configuration folder of its own.
class Send
{
public:
    Send()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        process_.setProcessEnvironment(environment);
    }

    void writePortMap(const QByteArray &text)
    {
        QDir().mkpath(config_.filePath(QStringLiteral("zephra")));
        QFile file(config_.filePath(QStringLiteral("zephra/ports.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    void start(const QStringList &arguments)
    {
        started_ = Clock::now();
        process_.start(QStringLiteral(ZEPHRA_SEND_PATH), arguments);
        process_.waitForStarted();
    }

    // Exit status once finished (-1 when it did not end within 15 s).
    int finish()
    {
        if (!process_.waitForFinished(15000) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        took_ = Clock::now() - started_;
        err_ = QString::fromUtf8(process_.readAllStandardError());
        out_ = QString::fromUtf8(process_.readAllStandardOutput());
        return process_.exitCode();
    }

    int run(const QStringList &arguments)
    {
        start(arguments);
        return finish();
    }

    QString err_, out_;
    Clock::duration took_ {};

private:
    QTemporaryDir config_;
    QProcess process_;
    Clock::time_point started_;
};

// Bytes that arrive while `send` runs, read as they come: ser2net drops what
// the terminal still holds when its client leaves.
QByteArray readWhileRunning(Send &send, Pty &pty, const QStringList &arguments, size_t expected)
{
    send.start(arguments);
    const QByteArray bytes = bytesOf(pty.read(expected, 10s));
    return bytes + bytesOf(pty.drain(200ms));
}

// What a hostile server on loopback does with its one client.
enum class Hostile {
    Data, // sends data without end, answers nothing
    Offers, // offers and withdraws an option without end
    Subnegotiation, // opens a subnegotiation that never ends
    DataOnceSet, // agrees to RFC 2217, acknowledges the line, then sends data without end
    ResetAtOnce, // resets the connection as soon as it is accepted
    ResetAfterTheByte, // resets it once the first byte came
};

class HostileServer
{
public:
    explicit HostileServer(Hostile how)
    {
        fd_ = listenOnLoopback(port_);
        thread_ = std::thread([this, how] { serve(how); });
    }
    ~HostileServer()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    static constexpr auto LONGEST = 20s; // far beyond any bound under test
    static constexpr int LOOK_MS = 50; // how often a wait looks at stop_

    bool goesOn() const { return !stop_ && Clock::now() < started_ + LONGEST; }

    // Waits for the events on `fd`; false once stopped or after LONGEST.
    bool await(int fd, short events) const
    {
        pollfd ready {fd, events, 0};
        while (goesOn())
            if (::poll(&ready, 1, LOOK_MS) > 0)
                return true;
        return false;
    }

    // Sends `bytes` again and again until the client goes.
    void flood(int client, const QByteArray &bytes) const
    {
        while (await(client, POLLOUT))
            if (::send(client, bytes.constData(), static_cast<size_t>(bytes.size()),
                       MSG_NOSIGNAL | MSG_DONTWAIT)
                    < 0
                && errno != EAGAIN)
                return;
    }

    // Reads until `wanted` came; false when the client went first.
    bool readUntil(int client, const QByteArray &wanted) const
    {
        QByteArray came;
        char buffer[256];
        while (!came.contains(wanted) && await(client, POLLIN)) {
            const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
            if (count <= 0)
                return false;
            came.append(buffer, count);
        }
        return came.contains(wanted);
    }

    static void reset(int client)
    {
        const linger abort {1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }

    void serve(Hostile how) const
    {
        if (!await(fd_, POLLIN))
            return;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        play(how, client);
        ::close(client);
    }

    void play(Hostile how, int client) const
    {
        const auto telnet = [](std::initializer_list<int> values) {
            QByteArray out;
            for (int value : values)
                out += static_cast<char>(value);
            return out;
        };
        constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253;
        constexpr int COM_PORT = 44, BINARY = 0, ECHO_OPTION = 1;
        switch (how) {
        case Hostile::Data:
            return flood(client, QByteArray(4096, 'x'));
        case Hostile::Offers:
            return flood(client,
                         telnet({IAC, WILL, ECHO_OPTION, IAC, WONT, ECHO_OPTION}).repeated(512));
        case Hostile::Subnegotiation:
            ::send(client, "\xff\xfa\x2c", 3, MSG_NOSIGNAL);
            return flood(client, QByteArray(4096, 'x'));
        case Hostile::DataOnceSet: {
            const QByteArray agreed
                = telnet({IAC, DO, COM_PORT, IAC, DO, BINARY, IAC, WILL, BINARY});
            ::send(client, agreed.constData(), static_cast<size_t>(agreed.size()), MSG_NOSIGNAL);
            // The last of the client's line requests: no flow control.
            if (!readUntil(client, telnet({IAC, SB, COM_PORT, 5, 1, IAC, SE})))
                return;
            QByteArray acks;
            for (const QByteArray &ack : {telnet({101, 0, 0, 0x25, 0x80}), telnet({102, 8}),
                                          telnet({103, 1}), telnet({104, 1}), telnet({105, 1})})
                acks += telnet({IAC, SB, COM_PORT}) + ack + telnet({IAC, SE});
            ::send(client, acks.constData(), static_cast<size_t>(acks.size()), MSG_NOSIGNAL);
            return flood(client, QByteArray(4096, 'x'));
        }
        case Hostile::ResetAtOnce:
            return reset(client);
        case Hostile::ResetAfterTheByte:
            if (await(client, POLLIN))
                reset(client);
            return;
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ {false};
    const Clock::time_point started_ = Clock::now();
    std::thread thread_;
};

// The serial layer in this process, as the panel's MSComm1; the reason
// when it failed.
QString sendInProcess(zephra::MSComm &comm, char code)
{
    try {
        comm.CommPort(1);
        comm.Settings(zephra::INSTRUMENT_LINE_SETTINGS);
        comm.PortOpen(true);
        comm.Output(std::string(1, code));
        comm.PortOpen(false);
    } catch (const zephra::CommError &error) {
        comm.PortOpen(false);
        return QString::fromStdString(error.what());
    }
    return {};
}

} // namespace

class TestNetworkPorts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void keysArriveExactly_data();
    void keysArriveExactly();
    void eachByteReportedSentReachesTheLine_data();
    void eachByteReportedSentReachesTheLine();
    void lineIsSetByTheClient_data();
    void lineIsSetByTheClient();
    void failuresEndWithinTheBound_data();
    void failuresEndWithinTheBound();
    void aHostileServerHoldsNoCallPastTheBound_data();
    void aHostileServerHoldsNoCallPastTheBound();
    void aMalformedAddressSendsNothing();
    void aConnectionDroppedMidHoldFails();
    void aSecondClientWaitsForTheHoldToEnd();
    void anIdlePanelFreesTheServer();
    void checkAndListPorts();
};

void TestNetworkPorts::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin")})
            .isEmpty()
        && QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty())
        QSKIP("ser2net is not installed (scripts/packages.sh lists it)");
}

void TestNetworkPorts::keysArriveExactly_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("bytes");
    const struct
    {
        const char *name;
        QStringList keys;
        QByteArray bytes;
    } calls[] = {
        {"keys", {"SIZE", "STORE", "SIZE", "EXT-REF", "EXT-REF"}, QByteArray("\x3e\x48\x5a\x5a")},
        {"a hold", {"SHIFT-UP:200ms"}, QByteArray(192, '\x6e')},
        {"a double-click", {"CURSOR-LEFT:double", "SIZE"}, QByteArray("\x86\x3e")},
    };
    const struct
    {
        const char *name;
        Server server;
    } servers[] = {{"ser2net rfc2217", Server::Ser2netRfc2217},
                   {"ser2net tcp", Server::Ser2netRaw},
                   {"pyserial rfc2217", Server::Pyserial}};
    for (const auto &server : servers)
        for (const auto &call : calls)
            QTest::addRow("%s, %s", server.name, call.name)
                << server.server << call.keys << call.bytes;
}

void TestNetworkPorts::keysArriveExactly()
{
    QFETCH(Server, server);
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, bytes);
    Pty pty;
    const auto running = startServer(server, pty);
    QVERIFY(running->started());
    Send send;
    const QByteArray arrived
        = readWhileRunning(send, pty, QStringList {"-q", "--device", running->address()} + keys,
                           static_cast<size_t>(bytes.size()));
    QVERIFY2(send.finish() == 0, qPrintable(send.err_));
    QCOMPARE(arrived.toHex(' '), bytes.toHex(' '));
}

void TestNetworkPorts::eachByteReportedSentReachesTheLine_data()
{
    QTest::addColumn<Server>("server");
    QTest::newRow("ser2net rfc2217") << Server::Ser2netRfc2217;
    QTest::newRow("ser2net tcp") << Server::Ser2netRaw;
    QTest::newRow("pyserial rfc2217") << Server::Pyserial;
}

// A server drops what it has not yet put on its line when its client goes:
// calls of one key in a row, each looked for on the line once it ended.
void TestNetworkPorts::eachByteReportedSentReachesTheLine()
{
    QFETCH(Server, server);
    Pty pty;
    const auto running = startServer(server, pty);
    QVERIFY(running->started());
    for (int call = 0; call < 10; ++call) {
        Send send;
        int exitCode = send.run({"-q", "--device", running->address(), "SIZE"});
        for (int retry = 0; exitCode == 1 && retry < 20; ++retry) { // still busy with the last
            QThread::msleep(50);
            exitCode = send.run({"-q", "--device", running->address(), "SIZE"});
        }
        QVERIFY2(exitCode == 0, qPrintable(send.err_));
        QCOMPARE(bytesOf(pty.read(1)).toHex(), QByteArray("3e"));
    }
    QCOMPARE(bytesOf(pty.drain()), QByteArray());
}

void TestNetworkPorts::lineIsSetByTheClient_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<int>("speed");
    // The servers start the line at 38400: 9600 is the client's request.
    QTest::newRow("ser2net rfc2217") << Server::Ser2netRfc2217 << int {B9600};
    QTest::newRow("pyserial rfc2217") << Server::Pyserial << int {B9600};
    // Raw TCP leaves the server's own settings.
    QTest::newRow("ser2net tcp") << Server::Ser2netRaw << int {B38400};
}

void TestNetworkPorts::lineIsSetByTheClient()
{
    QFETCH(Server, server);
    QFETCH(int, speed);
    Pty pty;
    const auto running = startServer(server, pty);
    QVERIFY(running->started());
    const std::string address = running->address().toStdString();
    zephra::MSComm comm([&address](int16_t) { return std::optional<std::string>(address); });
    const QString failure = sendInProcess(comm, '\x3e');
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(bytesOf(pty.read(1)), QByteArray("\x3e"));
    // Read while the connection is kept, so the server still holds the line.
    const termios line = pty.lineSettings();
    QCOMPARE(int(::cfgetospeed(&line)), speed);
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t {CS8});
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t {0});
    QCOMPARE(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t {0});
    QCOMPARE(line.c_oflag & OPOST, tcflag_t {0});
    QCOMPARE(line.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), tcflag_t {0});
}

void TestNetworkPorts::failuresEndWithinTheBound_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    const int nobody = zephra::test::freePort();
    QTest::newRow("refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(nobody)
                             << "connect: Connection refused";
    QTest::newRow("refused, raw") << QStringLiteral("tcp://[::1]:%1").arg(nobody) << "connect: ";
    QTest::newRow("name not found") << "rfc2217://no-such-device-server.invalid:2217"
                                    << "name lookup of no-such-device-server.invalid";
    // TEST-NET-1 (RFC 5737) is routed nowhere: unreachable, or no answer.
    QTest::newRow("no route") << "rfc2217://192.0.2.1:2217"
                              << "rfc2217://192.0.2.1:2217: connect: ";
    QTest::newRow("a server that never answers") << "rfc2217://127.0.0.1:SILENT"
                                                 << "no answer to the RFC 2217 offer in time";
}

void TestNetworkPorts::failuresEndWithinTheBound()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    SilentServer silent;
    address.replace(QStringLiteral("SILENT"), QString::number(silent.port()));
    Send send;
    QCOMPARE(send.run({"--device", address, "SIZE"}), 1);
    QVERIFY2(send.took_ < BOUND + SLACK, qPrintable(QString::number(send.took_.count() / 1000000)));
    QVERIFY2(send.err_.contains(address + QStringLiteral(": ")), qPrintable(send.err_));
    QVERIFY2(send.err_.contains(reason), qPrintable(send.err_));
}

void TestNetworkPorts::aHostileServerHoldsNoCallPastTheBound_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<Hostile>("how");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("withinMs");
    // Talking on fails the negotiation at the bound, or is read past once
    // the line is set; the server would go on for 20 s.
    const int bounded = int((BOUND + 3s).count());
    // Two keys: the second takes up the connection the first kept.
    const QStringList twoKeys {"SIZE", "SIZE"};
    QTest::newRow("data instead of answers")
        << "rfc2217" << Hostile::Data << twoKeys << 1 << "no answer to the RFC 2217 offer in time"
        << bounded;
    QTest::newRow("offers without end")
        << "rfc2217" << Hostile::Offers << twoKeys << 1 << "" << bounded;
    QTest::newRow("a subnegotiation without end")
        << "rfc2217" << Hostile::Subnegotiation << twoKeys << 1
        << "no answer to the RFC 2217 offer in time" << bounded;
    QTest::newRow("data once the line is set")
        << "rfc2217" << Hostile::DataOnceSet << twoKeys << 0 << "" << bounded;
    QTest::newRow("data, raw") << "tcp" << Hostile::Data << twoKeys << 0 << "" << bounded;
    // A reset is an error of its own, told at once, well within the bound:
    // a byte the server took may never have reached its line.
    const int atOnce = int(BOUND.count());
    QTest::newRow("a reset on accepting") << "tcp" << Hostile::ResetAtOnce << QStringList {"SIZE"}
                                          << 1 << "Connection reset by peer" << atOnce;
    QTest::newRow("a reset after the byte")
        << "tcp" << Hostile::ResetAfterTheByte << QStringList {"SIZE"} << 1
        << "Connection reset by peer" << atOnce;
}

void TestNetworkPorts::aHostileServerHoldsNoCallPastTheBound()
{
    QFETCH(QString, scheme);
    QFETCH(Hostile, how);
    QFETCH(QStringList, keys);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    QFETCH(int, withinMs);
    HostileServer server(how);
    QVERIFY(server.port() > 0);
    const QString address = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.port());
    Send send;
    QCOMPARE(send.run(QStringList {"-q", "--device", address} + keys), exitCode);
    QVERIFY2(send.took_ < std::chrono::milliseconds(withinMs),
             qPrintable(QString::number(send.took_.count() / 1000000)));
    if (exitCode != 0)
        QVERIFY2(send.err_.contains(address + QStringLiteral(": ")), qPrintable(send.err_));
    QVERIFY2(send.err_.contains(reason), qPrintable(send.err_));
}

void TestNetworkPorts::aMalformedAddressSendsNothing()
{
    Send send;
    QCOMPARE(send.run({"--device", "rfc2217://127.0.0.1", "SIZE"}), 2);
    QVERIFY2(send.err_.contains("--device rfc2217://127.0.0.1: no :PORT after the host"),
             qPrintable(send.err_));
    QVERIFY(send.out_.isEmpty());
}

void TestNetworkPorts::aConnectionDroppedMidHoldFails()
{
    Pty pty;
    pty.readContinuously();
    Ser2net server(QString::fromStdString(pty.devicePath()), Ser2net::Rfc2217);
    QVERIFY(server.started());
    Send send;
    send.start({"-q", "--device", server.address(), "SHIFT-UP:10s"});
    const QByteArray before = bytesOf(pty.read(100, 5s));
    QVERIFY(before.size() >= 100);
    QCOMPARE(before, QByteArray(before.size(), '\x6e'));
    const auto dropped = Clock::now();
    server.kill();
    QCOMPARE(send.finish(), 1);
    const auto took = Clock::now() - dropped;
    QVERIFY2(took < BOUND + SLACK, qPrintable(QString::number(took.count() / 1000000)));
    QVERIFY2(send.err_.contains(server.address() + QStringLiteral(": ")), qPrintable(send.err_));
}

namespace {

// Calls zephra-send on `address` again and again until one is served: how
// long after `since` that was, or nothing when none was within the bound
// and a generous slack.
std::optional<Clock::duration> servedAfter(const QString &address, Clock::time_point since)
{
    const auto giveUp = since + BOUND + 5 * SLACK;
    for (;;) {
        Send send;
        if (send.run({"-q", "--device", address, "SIZE"}) == 0)
            return Clock::now() - since;
        if (Clock::now() > giveUp)
            return std::nullopt;
        QThread::msleep(50);
    }
}

} // namespace

// Device servers serve one client at a time: during a hold another client
// is turned away, and soon after the release it is served.
void TestNetworkPorts::aSecondClientWaitsForTheHoldToEnd()
{
    Pty pty;
    pty.readContinuously();
    Ser2net server(QString::fromStdString(pty.devicePath()), Ser2net::Rfc2217);
    QVERIFY(server.started());
    Send holding;
    holding.start({"-q", "--device", server.address(), "SHIFT-UP:1500ms"});
    QByteArray held = bytesOf(pty.read(50, 5s));
    QVERIFY(held.size() >= 50);
    Send other;
    QCOMPARE(other.run({"-q", "--device", server.address(), "SIZE"}), 1);
    QVERIFY2(other.err_.contains(server.address()), qPrintable(other.err_));
    // 1440 repetitions are what zephra-send plans for 1.5 s.
    held += bytesOf(pty.read(static_cast<size_t>(1440 - held.size()), 15s));
    QCOMPARE(holding.finish(), 0);
    held += bytesOf(pty.drain());
    QCOMPARE(held, QByteArray(1440, '\x6e'));
    const auto served = servedAfter(server.address(), Clock::now());
    QVERIFY(served);
    QVERIFY2(*served < BOUND + SLACK, qPrintable(QString::number(served->count() / 1000000)));
    QCOMPARE(bytesOf(pty.read(1)), QByteArray("\x3e"));
}

// The panel keeps its serial layer for its whole life: a connection kept
// for the next command turns other clients away, and is closed soon after
// the command while the panel is idle.
void TestNetworkPorts::anIdlePanelFreesTheServer()
{
    Pty pty;
    pty.readContinuously();
    Ser2net server(QString::fromStdString(pty.devicePath()), Ser2net::Rfc2217);
    QVERIFY(server.started());
    const std::string address = server.address().toStdString();
    zephra::MSComm comm([&address](int16_t) { return std::optional<std::string>(address); });
    const QString failure = sendInProcess(comm, '\x3e');
    const auto released = Clock::now();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(bytesOf(pty.read(1)), QByteArray("\x3e"));
    Send during;
    const int duringExit = during.run({"-q", "--device", server.address(), "SIZE"});
    // Served only if the machine was too slow to ask while the connection was kept.
    QVERIFY2(duringExit == 1 || Clock::now() - released >= zephra::NetLink::KEEP_FOR,
             qPrintable(during.err_));
    if (duringExit == 0)
        QCOMPARE(bytesOf(pty.read(1)), QByteArray("\x3e"));
    const auto served = servedAfter(server.address(), released);
    QVERIFY(served);
    QVERIFY2(*served < zephra::NetLink::KEEP_FOR + BOUND + SLACK,
             qPrintable(QString::number(served->count() / 1000000)));
    QCOMPARE(bytesOf(pty.read(1)), QByteArray("\x3e"));
}

void TestNetworkPorts::checkAndListPorts()
{
    Pty pty;
    pty.readContinuously();
    Ser2net server(QString::fromStdString(pty.devicePath()), Ser2net::Rfc2217);
    QVERIFY(server.started());
    Send check;
    QCOMPARE(check.run({"--check", "--device", server.address()}), 0);
    QVERIFY2(check.out_.contains("RFC 2217 device server at 127.0.0.1, port "
                                 + QString::number(server.port())
                                 + " answers and set its line "
                                   "to 9600,N,8,1; no byte was sent"),
             qPrintable(check.out_));
    QCOMPARE(bytesOf(pty.drain()), QByteArray());
    Send refused;
    QCOMPARE(refused.run({"--check", "--device",
                          QStringLiteral("tcp://127.0.0.1:%1").arg(zephra::test::freePort())}),
             1);
    Send list;
    list.writePortMap("COM2 = " + server.address().toUtf8() + "\nCOM3 = tcp://[::1]:4001\n");
    QCOMPARE(list.run({"--list-ports"}), 0);
    QVERIFY2(list.out_.contains("COM2: " + server.address()
                                + "  (RFC 2217 device server at "
                                  "127.0.0.1, port "
                                + QString::number(server.port()) + ")"),
             qPrintable(list.out_));
    QVERIFY2(list.out_.contains("COM3: tcp://[::1]:4001  (raw TCP device server at [::1], port "
                                "4001)"),
             qPrintable(list.out_));
    Send json;
    json.writePortMap("COM3 = tcp://[::1]:4001\nCOM4 = tcp://nport\n");
    QCOMPARE(json.run({"--list-ports", "--json"}), 0);
    QVERIFY2(json.out_.contains(R"("device": "tcp://[::1]:4001", "state": "network port", )"
                                R"("about": "raw TCP device server at [::1], port 4001"})"),
             qPrintable(json.out_));
    QVERIFY2(json.out_.contains(R"("state": "no device", "reason": ")")
                 && json.out_.contains("line 2: tcp://nport: no :PORT after the host"),
             qPrintable(json.out_));
}

QTEST_GUILESS_MAIN(TestNetworkPorts)
#include "tst_network_ports.moc"
