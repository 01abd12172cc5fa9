/*
 * Reads a network port written as text into a NetAddress, or words the reason why it is malformed.
 * parse() is the one path for both: it recognises the scheme and hands the rest to split(), which
 * checks host and port. Each step returns its problem as text, where an empty string means well
 * formed. parseNetAddress() keeps the address and netAddressProblem() the reason, so the two agree
 * on what is accepted. Nothing here touches the network or holds state between calls.
 */
#include "network/net_address.h"

#include <algorithm>
#include <cctype>

namespace zephra {
namespace {

constexpr const char *RFC2217_SCHEME = "rfc2217://";
constexpr const char *TCP_SCHEME = "tcp://";
// The longest host name the resolver takes (RFC 1035).
constexpr size_t MAX_HOST_LENGTH = 253;

bool startsWithNoCase(const std::string &text, const std::string &prefix)
{
    // The length test comes first because std::equal reads as many characters of text as prefix
    // has.
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a))
                   == std::tolower(static_cast<unsigned char>(b));
           });
}

bool isHostNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool allOf(const std::string &text, int (*is)(int))
{
    // An empty text fails here, since all_of alone is true for an empty range; the number and
    // group checks rely on that.
    return !text.empty() && std::all_of(text.begin(), text.end(), [is](char c) {
        return is(static_cast<unsigned char>(c)) != 0;
    });
}

bool isIpv4Address(const std::string &text)
{
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = text.find('.', start);
        // The dot may be missing at the fourth part only: "1.2.3" fails at its third part,
        // "1.2.3.4.5" at its fourth.
        if ((dot == std::string::npos) != (part == 3))
            return false;
        const std::string number = text.substr(start, dot - start);
        // At most three digits reach std::stoi, so it cannot throw.
        if (number.size() > 3 || !allOf(number, std::isdigit) || std::stoi(number) > 255)
            return false;
        start = dot + 1;
    }
    return true;
}

// How many 16-bit groups "1:2:ab" or "1:192.0.2.1" (a dotted end counts
// two, where it may be) stand for; -1 when malformed.
int groupsIn(const std::string &part, bool atTheEnd)
{
    // One side of "::" may be empty: "::1" has no groups before it and one after.
    if (part.empty())
        return 0;
    int count = 0;
    for (size_t start = 0;; ++count) {
        const size_t colon = part.find(':', start);
        const std::string group = part.substr(start, colon - start);
        if (colon == std::string::npos && atTheEnd && group.find('.') != std::string::npos)
            return isIpv4Address(group) ? count + 2 : -1;
        // An empty group fails too, which rejects a single colon at either end, as in "1:".
        if (group.size() > 4 || !allOf(group, std::isxdigit))
            return -1;
        if (colon == std::string::npos)
            return count + 1;
        start = colon + 1;
    }
}

// Eight groups of one to four hex digits, where "::" once stands for one or
// more groups of zeros (RFC 4291).
bool isIpv6Address(const std::string &text)
{
    const auto gap = text.find("::");
    if (gap == std::string::npos)
        return groupsIn(text, true) == 8;
    // Searching from gap + 1 also catches ":::", where the second "::" overlaps the first.
    if (text.find("::", gap + 1) != std::string::npos)
        return false;
    const int before = groupsIn(text.substr(0, gap), false);
    const int after = groupsIn(text.substr(gap + 2), true);
    return before >= 0 && after >= 0 && before + after <= 7;
}

// "udp://..." and the like: a scheme (RFC 3986: a letter, then letters,
// digits, "+", "-" and ".") and "://".
bool hasScheme(const std::string &text)
{
    const auto end = text.find("://");
    return end != std::string::npos && end > 0
        && std::isalpha(static_cast<unsigned char>(text[0])) != 0
        && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-'
                   || c == '.';
           });
}

std::string portProblem(const std::string &port)
{
    if (port.empty())
        return "no port number after the colon";
    // Five digits at most keep std::stol in range; the check after it then turns away 0 and 99999.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return "port " + port + " is not a number from 1 to 65535";
    const long number = std::stol(port);
    if (number < 1 || number > 65535)
        return "port " + port + " is not a number from 1 to 65535";
    return {};
}

// Splits "host:port" or "[v6]:port" into the address; a reason when malformed.
std::string split(const std::string &rest, NetAddress &address)
{
    // Index of the colon before the port, set by either branch. For "[::1]:4000" the bracket
    // closes at 4, the host is "::1" and the colon is at 5.
    size_t colon = 0;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            return "no ] after the IPv6 address";
        address.host = rest.substr(1, close - 1);
        if (!isIpv6Address(address.host))
            return "[" + address.host + "] is not an IPv6 address";
        if (close + 1 >= rest.size() || rest[close + 1] != ':')
            return "no :PORT after the host";
        colon = close + 1;
    } else {
        // The last colon is taken, so an unbracketed "::1:4000" leaves "::1" as the host, and the
        // colons in it bring the advice about brackets.
        colon = rest.rfind(':');
        if (colon == std::string::npos)
            return "no :PORT after the host";
        address.host = rest.substr(0, colon);
        if (address.host.empty())
            return "no host before :PORT";
        if (address.host.find(':') != std::string::npos)
            return "an IPv6 address goes in brackets: [" + address.host + "]";
        if (address.host.size() > MAX_HOST_LENGTH
            || !std::all_of(address.host.begin(), address.host.end(), isHostNameCharacter))
            return address.host + " is not a host name or address";
    }
    address.port = rest.substr(colon + 1);
    return portProblem(address.port);
}

std::string parse(const std::string &text, NetAddress &address)
{
    std::string rest;
    if (startsWithNoCase(text, RFC2217_SCHEME)) {
        address.protocol = NetAddress::Protocol::Rfc2217;
        rest = text.substr(std::string(RFC2217_SCHEME).size());
    } else if (startsWithNoCase(text, TCP_SCHEME)) {
        address.protocol = NetAddress::Protocol::RawTcp;
        rest = text.substr(std::string(TCP_SCHEME).size());
    } else if (hasScheme(text)) {
        return "no such kind of port as " + text.substr(0, text.find("://") + 3)
            + " (not rfc2217://HOST:PORT or tcp://HOST:PORT)";
    } else {
        return "not rfc2217://HOST:PORT or tcp://HOST:PORT";
    }
    if (rest.empty())
        return "no HOST:PORT after the scheme";
    const std::string problem = split(rest, address);
    if (!problem.empty())
        return problem;
    // Set only on success. After a failure the address may already hold a protocol and a host, so
    // the callers drop it.
    address.text = text;
    return {};
}

} // namespace

bool looksLikeNetAddress(const std::string &text)
{
    return startsWithNoCase(text, RFC2217_SCHEME) || startsWithNoCase(text, TCP_SCHEME);
}

bool looksLikeAnyAddress(const std::string &text)
{
    return hasScheme(text);
}

std::optional<NetAddress> parseNetAddress(const std::string &text)
{
    NetAddress address;
    if (!parse(text, address).empty())
        return std::nullopt;
    return address;
}

std::string describe(const NetAddress &address)
{
    // split() lets a colon into a host only from brackets, so a colon marks an IPv6 address whose
    // brackets must be put back.
    const bool v6 = address.host.find(':') != std::string::npos;
    return std::string(address.protocol == NetAddress::Protocol::Rfc2217 ? "RFC 2217" : "raw TCP")
        + " device server at " + (v6 ? "[" + address.host + "]" : address.host) + ", port "
        + address.port;
}

std::string netAddressProblem(const std::string &text)
{
    NetAddress address;
    const std::string problem = parse(text, address);
    return problem.empty() ? problem : text + ": " + problem;
}

} // namespace zephra
