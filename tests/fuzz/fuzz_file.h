#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zephra::fuzz {

// One scratch folder per fuzzing process, below $TMPDIR (or /tmp).
const std::string &scratchDir();

// Replaces the file at path with exactly these bytes; aborts when it cannot,
// since a target that silently skipped its input would prove nothing.
void writeWholeFile(const std::string &path, const uint8_t *data, size_t size);

// The whole file; aborts when it cannot be read.
std::string readWholeFile(const std::string &path);

// Reports a broken property and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(const char *what);

} // namespace zephra::fuzz
