#include "support/device_servers.h"

#include <QFile>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zephra::test {
namespace {

// A device server is a box of its own: the load on the panel's computer
// never delays it. Its stand-in here runs ahead of that load where the system
// lets it (real-time scheduling, root): a server kept off the processor does
// what a real one never would, dropping what it has not yet written to its
// serial side when its client goes. Elsewhere it shares the processor.
void startAheadOfTheLoad(QProcess &process, const QString &program, const QStringList &arguments)
{
    static const bool realTime
        = QProcess::execute(QStringLiteral("chrt"), {"-f", "1", "true"}) == 0;
    if (realTime)
        process.start(QStringLiteral("chrt"), QStringList {"-f", "1", program} + arguments);
    else
        process.start(program, arguments);
}

// Whether a socket listens on the port, as the kernel's tables tell; probing
// with a connection would take the server's one client slot.
bool listening(int port)
{
    const QString local = QStringLiteral(":%1 ").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QStringList fields = line.simplified().split(QLatin1Char(' '));
            if (fields.size() > 3 && (fields[1] + QLatin1Char(' ')).endsWith(local)
                && fields[3] == QLatin1String("0A"))
                return true;
        }
    }
    return false;
}

} // namespace

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

int listenOnLoopback(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 && ::listen(fd, 4) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    return fd;
}

SilentServer::~SilentServer()
{
    ::close(fd_);
}

DeviceServer::DeviceServer(QString scheme)
    : scheme_(std::move(scheme))
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

DeviceServer::~DeviceServer()
{
    kill();
}

QString DeviceServer::address() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme_).arg(port_);
}

void DeviceServer::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(5000);
}

void DeviceServer::awaitListening(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!listening(port_)) {
        if (std::chrono::steady_clock::now() > deadline
            || process_.state() == QProcess::NotRunning) {
            port_ = 0;
            return;
        }
        QThread::msleep(10);
    }
}

Ser2net::Ser2net(const QString &device, Protocol protocol)
    : DeviceServer(protocol == Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
{
    port_ = freePort();
    const QString config = folder_.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("connection: &panel\n"
                              "  accepter: %1tcp,127.0.0.1,%2\n"
                              "  connector: serialdev,%3,38400n81,local\n"
                              "  options:\n"
                              "    kickolduser: false\n")
                   .arg(protocol == Rfc2217 ? QStringLiteral("telnet(rfc2217),") : QString())
                   .arg(port_)
                   .arg(device)
                   .toUtf8());
    file.close();
    // In the foreground, without UUCP lock files; its chatter is not wanted.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    startAheadOfTheLoad(process_, QStringLiteral("ser2net"),
                        {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"),
                         QStringLiteral("-c"), config});
    if (!process_.waitForStarted(5000)) {
        port_ = 0;
        return;
    }
    awaitListening();
}

PyserialServer::PyserialServer(const QString &device)
    : DeviceServer(QStringLiteral("rfc2217"))
{
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardErrorFile(QProcess::nullDevice());
    startAheadOfTheLoad(process_, QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(ZEPHRA_TEST_SUPPORT_DIR "/rfc2217_server.py"), device});
    if (!process_.waitForReadyRead(10000))
        return;
    port_ = QString::fromLatin1(process_.readLine()).trimmed().toInt();
    awaitListening();
}

} // namespace zephra::test
