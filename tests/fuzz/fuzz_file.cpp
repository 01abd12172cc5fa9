/*
 * Gives the fuzz targets real files to work on. A target takes a path below the scratch folder,
 * writes its input there and reads the result back; each failed step ends in abort, so callers
 * have no error to check.
 */
#include "fuzz_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace zephra::fuzz {
namespace {

// libFuzzer ends without running exit handlers, so the folder stays behind:
// run.sh points TMPDIR into its build folder and clears it.
std::string makeScratchDir()
{
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "zephra-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        fail("cannot create the scratch folder");
    return pattern;
}

} // namespace

const std::string &scratchDir()
{
    // Created on the first call; later inputs in the same process reuse the folder.
    static const std::string dir = makeScratchDir();
    return dir;
}

void writeWholeFile(const std::string &path, const uint8_t *data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create the input file");
    size_t done = 0;
    // write may accept only part of the data, so the rest is retried from done. With size 0 the
    // loop is skipped and O_TRUNC leaves an empty file.
    while (done < size) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0)
            fail("cannot write the input file");
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
}

std::string readWholeFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open the file back");
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    // The loop ends on 0 at end of file and on -1 for an error; only the latter aborts.
    if (got < 0)
        fail("cannot read the file back");
    return bytes;
}

void fail(const char *what)
{
    std::fprintf(stderr, "FUZZ PROPERTY BROKEN: %s\n", what);
    std::abort();
}

} // namespace zephra::fuzz
