/*
 * Turns the text of a network port into a NetAddress, or into a reason why it can't be one. parse
 * takes off the scheme, split cuts host from port and portProblem checks the number; each hands
 * back a reason, and an empty string means success. parseNetAddress and netAddressProblem both run
 * this path, one keeping the address and the other the reason, so they agree on what is valid.
 * Nothing is resolved or connected here.
 */
#include "link/net_address.h"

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
    // The size test comes first: without it std::equal would read past the end of a text shorter
    // than the prefix.
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // std::tolower is undefined for negative values, which bytes above 127 are where
               // char is signed; hence the casts.
               return std::tolower(static_cast<unsigned char>(a))
                   == std::tolower(static_cast<unsigned char>(b));
           });
}

bool isHostNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool isIpv6Character(char c)
{
    // The dot admits addresses that end in IPv4 form; a zone suffix after % is refused.
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

std::string portProblem(const std::string &port)
{
    if (port.empty())
        return "no port number after the colon";
    // With at most five digits std::stol below can neither throw nor overflow; 99999 gets through
    // here and falls to the range test.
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
    size_t colon = 0;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            return "no ] after the IPv6 address";
        address.host = rest.substr(1, close - 1);
        if (address.host.empty() || address.host.find(':') == std::string::npos
            || !std::all_of(address.host.begin(), address.host.end(), isIpv6Character))
            return "[" + address.host + "] is not an IPv6 address";
        if (close + 1 >= rest.size() || rest[close + 1] != ':')
            return "no :PORT after the host";
        colon = close + 1;
    } else {
        // The last colon divides: box:4001 gives colon 3, host box, port 4001. An IPv6 address
        // without brackets leaves colons in the host, which is how it is recognised below.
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
    // Kept as typed: 00080 passes as 80 but stays 00080.
    address.port = rest.substr(colon + 1);
    return portProblem(address.port);
}

// On failure the address may be half filled, so callers must look at the reason before using it.
std::string parse(const std::string &text, NetAddress &address)
{
    std::string rest;
    if (startsWithNoCase(text, RFC2217_SCHEME)) {
        address.protocol = NetAddress::Protocol::Rfc2217;
        rest = text.substr(std::string(RFC2217_SCHEME).size());
    } else if (startsWithNoCase(text, TCP_SCHEME)) {
        address.protocol = NetAddress::Protocol::RawTcp;
        rest = text.substr(std::string(TCP_SCHEME).size());
    } else {
        return "not rfc2217://HOST:PORT or tcp://HOST:PORT";
    }
    if (rest.empty())
        return "no HOST:PORT after the scheme";
    const std::string problem = split(rest, address);
    if (!problem.empty())
        return problem;
    address.text = text;
    return {};
}

} // namespace

// Judges the scheme alone, so a text with a bad host or port still gives true.
bool looksLikeNetAddress(const std::string &text)
{
    return startsWithNoCase(text, RFC2217_SCHEME) || startsWithNoCase(text, TCP_SCHEME);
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
    // split took the brackets off; a colon in the host shows that they belong back.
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
