/*
 * Sends one byte through bare POSIX calls, with the descriptor opened and closed again within each
 * call.
 */
#include "plain_command.h"

#include "line/line_settings.h"
#include "link/line_settings_posix.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace zephra::bench {

bool plainCommand(const char *path, unsigned char byte, bool drain)
{
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the line from
    // becoming the controlling terminal.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios line {};
    bool sent = ::tcgetattr(fd, &line) == 0;
    ::cfmakeraw(&line);
    line.c_cflag = (line.c_cflag & ~(CSIZE | PARENB | CSTOPB | CRTSCTS))
        | sizeFlagOf(INSTRUMENT_LINE.dataBits) | CLOCAL | CREAD;
    const speed_t speed = *speedOf(INSTRUMENT_LINE.baud);
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    // The first step that fails skips the rest, but the descriptor is closed either way.
    sent = sent && ::tcsetattr(fd, TCSANOW, &line) == 0 && ::write(fd, &byte, 1) == 1
        && (!drain || ::tcdrain(fd) == 0);
    ::close(fd);
    return sent;
}

} // namespace zephra::bench
