#pragma once

#include <optional>
#include <string>

namespace zephra {

// A serial port behind a device server on the network, written where a
// device path goes: "rfc2217://HOST:PORT" (the line set by Telnet Com Port
// Control, RFC 2217) or "tcp://HOST:PORT" (raw bytes; the server's own line
// settings apply). HOST is a name, an IPv4 address or an IPv6 address in
// brackets ("[::1]").
struct NetAddress
{
    enum class Protocol { Rfc2217, RawTcp };

    Protocol protocol = Protocol::Rfc2217;
    std::string host; // without the brackets of an IPv6 address
    std::string port; // the service, as digits
    std::string text; // as the user wrote it
};

// Whether the text is meant as a network address (it starts with one of the
// two schemes, any case); it may still be malformed.
bool looksLikeNetAddress(const std::string &text);

// Whether the text is written as an address of any kind ("udp://...",
// "telnet://..."): never a device's path, and a port only when
// parseNetAddress() takes it.
bool looksLikeAnyAddress(const std::string &text);

// The address; nullopt when the text is not a well-formed one.
std::optional<NetAddress> parseNetAddress(const std::string &text);

// What the address is, for a person: "RFC 2217 device server at HOST,
// port PORT" or "raw TCP device server at ...".
std::string describe(const NetAddress &address);

// What to do after a failure on a network port.
inline constexpr const char *NET_PORT_ADVICE
    = "Check that the device server answers at this address and that no other client holds "
      "the port, then send again.";

// Why the text is not a well-formed network address; empty when it is.
std::string netAddressProblem(const std::string &text);

} // namespace zephra
