/*
 * Lists the places where the help file may lie, picks the first that exists, and holds the
 * keyboard text. findHelpFile walks the list from helpFileCandidates in order, so a file in the
 * configuration folder wins over the others. The help window loads the path found and can show
 * KEYBOARD_HELP in its place.
 */
#include "ui/help/help_text.h"

#include <QCoreApplication>

#include <filesystem>

namespace zephra {
namespace {

constexpr const char *HELP_FILE = "/ZEPHRA.HLP";

bool exists(const std::string &path)
{
    // With an error code the call does not throw: a path that cannot be examined counts as missing
    // and the search goes on.
    std::error_code ignored;
    // The bytes are read as UTF-8; on Windows a plain std::string would be read in the local code
    // page.
    return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                   ignored);
}

} // namespace

std::vector<std::string> helpFileCandidates(const std::string &configDir)
{
    std::vector<std::string> candidates {configDir + HELP_FILE};
#ifdef ZEPHRA_INSTALL_DATADIR // none on Windows: the text is installed beside the program
    candidates.push_back(std::string(ZEPHRA_INSTALL_DATADIR) + HELP_FILE);
#endif
    // Qt needs the application object to tell the program's folder; without one this place is left
    // out.
    if (QCoreApplication::instance())
        candidates.push_back(QCoreApplication::applicationDirPath().toStdString() + HELP_FILE);
    return candidates;
}

std::string findHelpFile(const std::string &configDir)
{
    const auto candidates = helpFileCandidates(configDir);
    for (const std::string &path : candidates)
        if (exists(path))
            return path;
    // The configuration folder's path is always in the list, so front() is valid and the caller
    // has a path to name in its error.
    return candidates.front();
}

const char *const KEYBOARD_HELP
    = "KEYBOARD\r\n"
      "--------\r\n"
      "\r\n"
      "Tab and Shift+Tab     walk the keys, group by group, in reading order.\r\n"
      "Space                 clicks the key with the focus; held on an arrow, it\r\n"
      "                      repeats the arrow as a held mouse button does.\r\n"
      "Enter                 clicks the key with the focus; on an arrow, sends\r\n"
      "                      its code once.\r\n"
      "Alt+H                 opens this help window.\r\n"
      "Alt+O or F10          opens the OPTIONS menu; the arrow keys and Enter\r\n"
      "                      choose in it, Escape closes it.\r\n"
      "\r\n"
      "In this window:       F1 shows the help text again, or these keys;\r\n"
      "                      Escape or Enter closes the window.\r\n"
      "In PORT DEVICES...:   Enter is OK and saves; Escape closes the window\r\n"
      "                      without saving.\r\n";

} // namespace zephra
