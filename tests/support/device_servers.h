#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

namespace zephra::test {

// A free TCP port on loopback that nothing listens on (a moment ago).
int freePort();

// A socket listening on a free port of loopback; `port` is 0 when it could
// not be had.
int listenOnLoopback(int &port);

// A listening socket on loopback that never accepts: the kernel completes
// the connection, and nobody ever answers.
class SilentServer
{
public:
    SilentServer() { fd_ = listenOnLoopback(port_); }
    ~SilentServer();
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A serial device server run by the test on loopback, its serial side the
// pseudo-terminal at `device`; stopped (killed) at the end.
class DeviceServer
{
public:
    virtual ~DeviceServer();

    int port() const { return port_; }
    // "rfc2217://127.0.0.1:PORT" or "tcp://..."
    QString address() const;
    bool started() const { return port_ > 0; }
    // Kills the server at once: its clients' connections drop.
    void kill();

protected:
    explicit DeviceServer(QString scheme);
    // Waits until something listens on port_; clears port_ when not.
    void awaitListening(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    QProcess process_;
    QString scheme_;
    int port_ = 0;
};

// Debian's ser2net with a configuration file written here. Its own line
// settings are 38400 baud, so a line at 9600 was set by the client.
class Ser2net : public DeviceServer
{
public:
    enum Protocol { Rfc2217, RawTcp };
    Ser2net(const QString &device, Protocol protocol);

private:
    QTemporaryDir folder_;
};

// pyserial's RFC 2217 PortManager behind a small driver
// (tests/support/rfc2217_server.py).
class PyserialServer : public DeviceServer
{
public:
    explicit PyserialServer(const QString &device);
};

} // namespace zephra::test
