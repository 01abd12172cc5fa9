#pragma once

// Real files in a temporary folder of the test's own, removed afterwards.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace zephra::plain {

class TempFolder
{
public:
    TempFolder()
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path()
            / ("zephra-plain-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // A path inside the folder, as the program's UTF-8 string.
    std::string operator/(const std::string &name) const
    {
        const auto text
            = (path_ / std::filesystem::path(std::u8string(name.begin(), name.end()))).u8string();
        return std::string(text.begin(), text.end());
    }

private:
    std::filesystem::path path_;
};

inline std::filesystem::path nativePath(const std::string &path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(nativePath(path), std::ios::binary | std::ios::trunc) << bytes;
}

// The file's bytes as they are on disk; empty when it cannot be read.
inline std::string readBytes(const std::string &path)
{
    std::ifstream file(nativePath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline bool isFile(const std::string &path)
{
    return std::filesystem::is_regular_file(nativePath(path));
}

} // namespace zephra::plain
