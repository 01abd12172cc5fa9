#pragma once

// The page's files, built into the program from web/page/ (cmake/EmbedFiles.cmake).

#include <span>
#include <string_view>

namespace zephra::web {

struct PageFile
{
    std::string_view path; // as requested: "/index.html", "/panel.js"
    std::string_view type; // Content-Type
    std::string_view body;
};

std::span<const PageFile> pageFiles();

} // namespace zephra::web
