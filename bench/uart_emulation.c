// A 9600-baud UART in front of one pseudo-terminal, for the benchmarks:
// preloaded (LD_PRELOAD), it watches the device named by the environment
// variable ZEPHRA_EMULATED_LINE. Bytes written there still reach the
// terminal at once, but the driver's output queue (TIOCOUTQ), tcdrain() and
// close() behave as on a UART without a FIFO that sends 960 characters a
// second: a byte counts as queued until its ten bits have left, tcdrain()
// sleeps until the last one has, and so does the last close, as a serial
// driver's close does. What it shows a user: on a real line the serial
// layer's wait until sent paces a held arrow, and the loop keeps up with a
// plain tcdrain() loop there.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// Tells a program that the emulation is loaded.
int zephra_uart_emulation = 1;

enum { MAX_FD = 4096 };
static const int64_t CHARACTER_NS = 1000000000 / 960;

static pthread_mutex_t line_mutex = PTHREAD_MUTEX_INITIALIZER;
static unsigned char emulated[MAX_FD];
static int64_t sent_by_ns; // when the last queued character has left

static int64_t now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static void *real(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

static int is_emulated(int fd)
{
    return fd >= 0 && fd < MAX_FD && emulated[fd];
}

static int watch(int fd, const char *path)
{
    const char *line = getenv("ZEPHRA_EMULATED_LINE");
    if (fd >= 0 && fd < MAX_FD)
        emulated[fd] = line && path && strcmp(path, line) == 0;
    return fd;
}

static int64_t sent_by(void)
{
    pthread_mutex_lock(&line_mutex);
    const int64_t at = sent_by_ns;
    pthread_mutex_unlock(&line_mutex);
    return at;
}

static void sleep_until_sent(void)
{
    const int64_t at = sent_by();
    // A sleep until a moment already past still waits for the next timer
    // interrupt, tens of microseconds here; a driver with nothing left to
    // send returns at once.
    if (at <= now_ns())
        return;
    const struct timespec until = {(time_t)(at / 1000000000), (long)(at % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) { }
}

static mode_t mode_of(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    static int (*next)(const char *, int, ...);
    if (!next)
        next = real("open");
    return watch(next(path, flags, mode), path);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    static int (*next)(const char *, int, ...);
    if (!next)
        next = real("open64");
    return watch(next(path, flags, mode), path);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    static int (*next)(int, const char *, int, ...);
    if (!next)
        next = real("openat");
    return watch(next(dir, path, flags, mode), path);
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    static int (*next)(int, const char *, int, ...);
    if (!next)
        next = real("openat64");
    return watch(next(dir, path, flags, mode), path);
}

int __open_2(const char *path, int flags)
{
    static int (*next)(const char *, int);
    if (!next)
        next = real("__open_2");
    return watch(next(path, flags), path);
}

ssize_t write(int fd, const void *bytes, size_t count)
{
    static ssize_t (*next)(int, const void *, size_t);
    if (!next)
        next = real("write");
    const ssize_t written = next(fd, bytes, count);
    if (written > 0 && is_emulated(fd)) {
        pthread_mutex_lock(&line_mutex);
        const int64_t now = now_ns();
        const int64_t start = sent_by_ns > now ? sent_by_ns : now;
        sent_by_ns = start + written * CHARACTER_NS;
        pthread_mutex_unlock(&line_mutex);
    }
    return written;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (request == TIOCOUTQ && is_emulated(fd)) {
        const int64_t left = sent_by() - now_ns();
        *(int *)argument = left > 0 ? (int)((left + CHARACTER_NS - 1) / CHARACTER_NS) : 0;
        return 0;
    }
    static int (*next)(int, unsigned long, ...);
    if (!next)
        next = real("ioctl");
    return next(fd, request, argument);
}

int tcdrain(int fd)
{
    if (is_emulated(fd))
        sleep_until_sent();
    static int (*next)(int);
    if (!next)
        next = real("tcdrain");
    return next(fd);
}

int close(int fd)
{
    if (is_emulated(fd)) {
        emulated[fd] = 0;
        sleep_until_sent();
    }
    static int (*next)(int);
    if (!next)
        next = real("close");
    return next(fd);
}
