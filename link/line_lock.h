#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace zephra {

// The path of the device node that `fd` has open, whatever link led there
// (/dev/serial/by-id/...): the name other programs lock. `device` is the path
// it was opened by, resolved instead where the system cannot tell.
std::string openedNode(int fd, const std::string &device);

// Name of the UUCP lock file for a device node: "LCK.." followed by the
// node's path below /dev with '/' turned into '_' ("LCK..ttyS0", "LCK..pts_3").
std::string lockFileName(const std::string &node);

// The process number a UUCP lock file's bytes hold; nullopt when they hold
// none. The number is text (ten characters and a line feed, by convention);
// a file of exactly four bytes that does not read as a decimal number holds
// it in binary.
std::optional<long> lockFileNumber(const std::string &bytes);

// What a UUCP lock file says about its device.
struct LockFileState
{
    enum Kind {
        Free, // no file
        Stale, // a file whose process is gone
        Held, // a live process holds the device
        Unclear, // a file that cannot be read or understood: taken as held
    };
    Kind kind = Free;
    pid_t owner = 0; // Held and Stale: the process
    std::string reason; // Unclear: why
};

// Reads the lock file at `path`.
LockFileState lockFileState(const std::string &path);

// "process 1234 (zephra-send)": a process named for the user, by its number
// and, where the system tells, its program.
std::string processName(pid_t pid);

// The process that holds a flock() on the file that `fd` has open, as the
// system lists it; nullopt when it cannot tell.
std::optional<pid_t> flockHolder(int fd);

// Makes this process's UUCP lock file at `path` as the convention says: its
// number as ten characters and a line feed, readable by all, appearing whole
// at once (written under another name, then linked). A stale file of a gone
// process is removed first.
struct LockFileMade
{
    enum Kind {
        Made,
        Held, // another program's lock file is there (see `state`)
        NotWritable, // the folder takes no file from this user
    };
    Kind kind = Made;
    LockFileState state; // Held: what the file there says
    std::string reason; // NotWritable: why
};
LockFileMade makeLockFile(const std::string &path);

// Removes the lock file at `path` if it is this process's own.
void removeOwnLockFile(const std::string &path);

} // namespace zephra
