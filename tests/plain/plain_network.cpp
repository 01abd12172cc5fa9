// Network ports: the addresses a user writes, and the RFC 2217 client's
// side of the Telnet negotiation as a state machine, fed by hand.

#include "plain_check.h"

#include "network/net_address.h"
#include "network/rfc2217.h"
#include "settings/port_map.h"

#include <string>

using namespace zephra;
using namespace zephra::plain;
using namespace zephra::rfc2217;

namespace {

// Values come as ints so that codes above 127, such as IAC (255), can be listed without a
// narrowing error. Appending byte by byte also keeps zeros, which a C string literal would end at:
// bytes({0x0D, 0}) has size 2.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values)
        out += static_cast<char>(value);
    return out;
}

// A server's answer: "DO COM-PORT" and the like.
std::string say(int verb, int option)
{
    return bytes({IAC, verb, option});
}

// Frames a Com Port Control subnegotiation as IAC SB COM_PORT command value IAC SE. The frame is
// the same in both directions, so the tests also use it for the client's requests (commands 1 to
// 5), not just for the server's answers (101 and up). Value bytes go in undoubled, so a value
// containing 255 would need doubling by the caller; the tests here pass none.
std::string ack(int command, std::initializer_list<int> value)
{
    std::string out = bytes({IAC, SB, COM_PORT, command});
    for (int byte : value)
        out += static_cast<char>(byte);
    return out + bytes({IAC, SE});
}

// What ser2net answers to a client's offers.
std::string agreeingServer()
{
    return say(DO, COM_PORT) + say(DO, BINARY) + say(WILL, BINARY) + say(WILL, 1 /* ECHO */)
        + say(WILL, 3 /* SUPPRESS-GO-AHEAD */);
}

// A server agreeing to the whole instrument line. An acknowledgement's number is the request's
// plus 100, so 101 answers the speed request 1. The speed is four bytes, high byte first: 0x2580
// is 9600. Then follow 8 data bits, parity code 1, 1 stop bit and flow control code 1.
std::string lineAcks()
{
    return ack(101, {0, 0, 0x25, 0x80}) + ack(102, {8}) + ack(103, {1}) + ack(104, {1})
        + ack(105, {1});
}

} // namespace

// Parsing splits an address into protocol, host and port. The scheme matches in either case, and
// an IPv6 host may use "::", a dotted IPv4 tail or the full eight groups.
PLAIN_TEST(wellFormedAddressesParse)
{
    // This local Row hides the runner's helper of the same name, which is why the loop below sets
    // currentRow() itself.
    struct Row
    {
        const char *text;
        NetAddress::Protocol protocol;
        const char *host;
        const char *port;
    };
    // The ports include both ends of the allowed range, 1 and 65535.
    const Row rows[] = {
        {"rfc2217://rack3-nport.example.net:4001", NetAddress::Protocol::Rfc2217,
         "rack3-nport.example.net", "4001"},
        {"tcp://192.168.10.20:2001", NetAddress::Protocol::RawTcp, "192.168.10.20", "2001"},
        {"rfc2217://[::1]:2217", NetAddress::Protocol::Rfc2217, "::1", "2217"},
        {"RFC2217://[fe80::1:2]:65535", NetAddress::Protocol::Rfc2217, "fe80::1:2", "65535"},
        {"TCP://localhost:1", NetAddress::Protocol::RawTcp, "localhost", "1"},
        {"tcp://[::]:2001", NetAddress::Protocol::RawTcp, "::", "2001"},
        {"tcp://[::ffff:192.0.2.1]:2001", NetAddress::Protocol::RawTcp, "::ffff:192.0.2.1", "2001"},
        {"tcp://[1:2:3:4:5:6:7:8]:2001", NetAddress::Protocol::RawTcp, "1:2:3:4:5:6:7:8", "2001"},
    };
    for (const Row &row : rows) {
        currentRow() = row.text;
        const auto address = parseNetAddress(row.text);
        CHECK(address.has_value());
        CHECK(address->protocol == row.protocol);
        // The host comes back without its brackets: "[::1]" gives "::1".
        CHECK_EQ(address->host, std::string(row.host));
        CHECK_EQ(address->port, std::string(row.port));
        CHECK_EQ(address->text, std::string(row.text));
        // The two functions must agree: an address that parses has an empty problem text.
        CHECK(netAddressProblem(row.text).empty());
    }
}

// The counterpart of the test above: what does not parse must come with a text that quotes the
// address and says what is wrong with it.
PLAIN_TEST(malformedAddressesAreRefusedWithAReason)
{
    struct Row
    {
        const char *text;
        const char *reason;
    };
    const Row rows[] = {
        {"rfc2217://", "no HOST:PORT"},
        {"rfc2217://host", "no :PORT"},
        {"rfc2217://host:", "no port number"},
        {"rfc2217://:4001", "no host"},
        {"tcp://host:0", "not a number from 1 to 65535"},
        {"tcp://host:65536", "not a number from 1 to 65535"},
        {"tcp://host:40x1", "not a number from 1 to 65535"},
        {"tcp://::1:4001", "in brackets"},
        {"tcp://[::1:4001", "no ]"},
        {"tcp://[::1]4001", "no :PORT"},
        {"tcp://[host]:4001", "not an IPv6 address"},
        {"tcp://[:]:4001", "not an IPv6 address"},
        {"tcp://[:::]:4001", "not an IPv6 address"},
        {"tcp://[1::2::3]:4001", "not an IPv6 address"},
        {"tcp://[1:2:3:4:5:6:7]:4001", "not an IPv6 address"},
        {"tcp://[12345::1]:4001", "not an IPv6 address"},
        {"tcp://[::1.2.3]:4001", "not an IPv6 address"},
        {"tcp://[::.]:4001", "not an IPv6 address"},
        {"tcp://ho st:4001", "not a host name or address"},
        {"tcp://user@host:4001", "not a host name or address"},
        {"telnet://host:23", "not rfc2217://HOST:PORT or tcp://HOST:PORT"},
        {"telnet://host:23", "no such kind of port as telnet://"},
        {"udp://host:4001", "no such kind of port as udp://"},
    };
    for (const Row &row : rows) {
        currentRow() = row.text;
        CHECK(!parseNetAddress(row.text).has_value());
        const std::string problem = netAddressProblem(row.text);
        // The message opens with the address itself, so it can be shown without further context.
        CHECK(problem.starts_with(row.text));
        CHECK(problem.find(row.reason) != std::string::npos);
    }
    CHECK(looksLikeNetAddress("Rfc2217://x"));
    CHECK(!looksLikeNetAddress("/dev/ttyS0"));
    // The wider test accepts a scheme the program does not support, such as udp. The "://" must
    // follow a plain scheme name at the start, so a device path with "://" further in, or a text
    // with nothing before it, does not count.
    CHECK(looksLikeAnyAddress("udp://host:1") && looksLikeAnyAddress("rfc2217://x"));
    CHECK(!looksLikeAnyAddress("/dev/serial/by-path/a://b") && !looksLikeAnyAddress("://x"));
}

// Two good lines and two malformed ones in one text: the bad ones must not disturb the good ones,
// and "# rack 3" after an address is a comment.
PLAIN_TEST(portsConfTakesNetworkAddresses)
{
    PortMap map;
    map.parse("COM1 = rfc2217://[::1]:2217\nCOM2 = tcp://nport:4001  # rack 3\n"
              "COM3 = rfc2217://nport\nCOM4 = tcp://:4001\n");
    CHECK_EQ(map.device(1).value_or(""), std::string("rfc2217://[::1]:2217"));
    CHECK_EQ(map.device(2).value_or(""), std::string("tcp://nport:4001"));
    CHECK_EQ(map.badLines().size(), size_t(2));
    // The reason is the address parser's own text with the line number in front, so a user learns
    // both where and what.
    CHECK(!map.device(3) && map.whyNoDevice(3).starts_with("line 3: rfc2217://nport: no :PORT"));
    CHECK(!map.device(4) && map.whyNoDevice(4).starts_with("line 4: tcp://:4001: no host"));
}

// The same address rule holds on the way out: the refusal names the port as well as the fault in
// its address, whatever the path given.
PLAIN_TEST(savingRefusesAMalformedAddress)
{
    const std::string why = savePortMap("/nonexistent-folder/ports.conf", {{1, "rfc2217://nport"}});
    CHECK(why.find("COM1") != std::string::npos);
    CHECK(why.find("rfc2217://nport: no :PORT") != std::string::npos);
}

// Each option is offered in both directions, since Telnet negotiates them separately: WILL says
// what the client would do, DO asks the same of the server.
PLAIN_TEST(clientOffersComPortAndBinaryBothWays)
{
    Session session;
    CHECK_EQ(session.start(),
             say(WILL, COM_PORT) + say(DO, COM_PORT) + say(WILL, BINARY) + say(DO, BINARY));
    // Sending an offer agrees nothing; the server has to answer first.
    CHECK(!session.comPortAgreed());
    // Accepting an offer it made itself is answered with nothing; ECHO and
    // SUPPRESS-GO-AHEAD, which it did not ask for, are declined.
    CHECK_EQ(session.receive(agreeingServer()), say(DONT, 1) + say(DONT, 3));
    CHECK(session.comPortAgreed());
    // Settled means that both binary directions have been answered, DO for the client's side and
    // WILL for the server's.
    CHECK(session.binarySettled());
}

// Negotiation also works when receive() comes before start(). The session remembers what it has
// already answered, so the two sides cannot keep acknowledging each other.
PLAIN_TEST(aServerThatOffersFirstIsAnsweredOnce)
{
    Session session;
    // The server's offers arrive before the client's own went out.
    CHECK_EQ(session.receive(say(DO, COM_PORT) + say(WILL, BINARY)),
             say(WILL, COM_PORT) + say(DO, BINARY));
    // One direction is enough here: the server has sent DO COM_PORT but no WILL yet.
    CHECK(session.comPortAgreed());
    // The client's offers then ask only what is still open.
    CHECK_EQ(session.start(), say(DO, COM_PORT) + say(WILL, BINARY));
    // A repeated offer changes nothing and is not answered: no loop.
    CHECK_EQ(session.receive(say(DO, COM_PORT) + say(WILL, BINARY)), std::string());
}

// A refusal of the client's own offer needs no reply, because the option was off and stays off. A
// request for an option the client does not support gets the opposite verb: DO is met with WONT,
// WILL with DONT.
PLAIN_TEST(refusalsAreRecognisedAndOptionsNeverAskedForAreDeclined)
{
    Session session;
    session.start();
    CHECK_EQ(session.receive(say(DONT, COM_PORT) + say(WONT, COM_PORT)), std::string());
    // Refused is a state of its own. Before the server answers, the session is not agreed either,
    // so a caller could not tell the two apart by comPortAgreed() alone.
    CHECK(session.comPortRefused());
    CHECK(!session.comPortAgreed());
    CHECK_EQ(session.receive(say(DO, 24 /* TERMINAL-TYPE */) + say(WILL, 5 /* STATUS */)),
             say(WONT, 24) + say(DONT, 5));
    // Turning off what was agreed is acknowledged.
    Session agreed;
    // A second session is needed, because only an option that was on can be turned off, and only
    // such a change is acknowledged.
    agreed.start();
    agreed.receive(agreeingServer());
    CHECK_EQ(agreed.receive(say(WONT, BINARY)), say(DONT, BINARY));
}

// configure() returns the requests to send and receive() takes in the answers; acknowledged() then
// tells them apart by setting.
PLAIN_TEST(lineRequestsAndTheirAcknowledgements)
{
    Session session;
    session.start();
    session.receive(agreeingServer());
    // Three settings share command 5 and differ by value alone: 8 for DTR, 12 for RTS and 1 for
    // flow control. Their place in the string matters too, as the comparison below is byte for
    // byte.
    const std::string requests = session.configure(INSTRUMENT_LINE);
    CHECK_EQ(requests,
             ack(5, {8}) + ack(5, {12}) + ack(1, {0, 0, 0x25, 0x80}) + ack(2, {8}) + ack(3, {1})
                 + ack(4, {1}) + ack(5, {1}));
    // Acknowledgements come in pieces, between data and notifications.
    const std::string answers = "Hello" + lineAcks() + ack(107, {0x30}) + ack(106, {0x60});
    // Feeding one byte per call splits every command in the middle, so the session must carry a
    // half-read subnegotiation over from call to call. "Hello" in front and the notifications 107
    // and 106 behind must not be taken for acknowledgements.
    for (char c : answers)
        session.receive(std::string(1, c));
    for (Setting setting : {Setting::Baud, Setting::DataSize, Setting::Parity, Setting::StopSize,
                            Setting::FlowControl})
        CHECK(session.acknowledged(setting));
    // Command 105 has arrived with value 1, which settles flow control and says nothing of the two
    // control lines sharing that number.
    CHECK(!session.acknowledged(Setting::Dtr));
    CHECK(!session.acknowledged(Setting::Rts));
    // Acknowledged and in agreement are separate questions; here the values match those asked for
    // as well.
    CHECK(session.disagreement().empty());
    session.receive(ack(105, {8}) + ack(105, {12}));
    CHECK(session.acknowledged(Setting::Dtr));
    CHECK(session.acknowledged(Setting::Rts));
}

// open() runs the steps the earlier tests call one by one: it sends the offers at once, and
// receive() then returns the line settings when the last offer is answered. phase() moves from
// Offering through SettingLine to Ready.
PLAIN_TEST(openingGoesThroughThePhasesToReady)
{
    using Phase = Session::Phase;
    Session session;
    CHECK_EQ(session.open(INSTRUMENT_LINE),
             say(WILL, COM_PORT) + say(DO, COM_PORT) + say(WILL, BINARY) + say(DO, BINARY));
    CHECK(session.phase() == Phase::Offering);
    // whyNotReady() words the reason from what is still outstanding, so it changes as answers come
    // in: first the whole offer, then binary mode, then the settings not yet acknowledged.
    CHECK(session.whyNotReady().starts_with("no answer to the RFC 2217 offer in time"));
    // Com Port Control agreed, one binary offer still open: still offering.
    CHECK_EQ(session.receive(say(WILL, COM_PORT) + say(DO, COM_PORT) + say(WILL, BINARY)),
             std::string());
    CHECK(session.phase() == Phase::Offering);
    CHECK_EQ(session.whyNotReady(), std::string("no answer to the offer of binary mode in time"));
    // The last answer brings the line's settings, once.
    const std::string settings = ack(5, {8}) + ack(5, {12}) + ack(1, {0, 0, 0x25, 0x80})
        + ack(2, {8}) + ack(3, {1}) + ack(4, {1}) + ack(5, {1});
    // This DO completes the binary pair, so the requests leave in the answer to it and the caller
    // has no configure() to call.
    CHECK_EQ(session.receive(say(DO, BINARY)), settings);
    CHECK(session.phase() == Phase::SettingLine);
    // The same DO once more must not send the settings a second time.
    CHECK_EQ(session.receive(say(DO, BINARY)), std::string());
    // Speed and data bits are done, which leaves three of the five awaited settings for the reason
    // below.
    session.receive(ack(101, {0, 0, 0x25, 0x80}) + ack(102, {8}));
    CHECK_EQ(session.whyNotReady(),
             std::string("the server did not acknowledge parity, stop bits, flow control in time"));
    // DTR and RTS are asked for but not awaited.
    session.receive(ack(103, {1}) + ack(104, {1}) + ack(105, {1}));
    CHECK(session.phase() == Phase::Ready);
}

// Two ways to Failed: the server refuses the option itself, or it acknowledges a value other than
// the one requested.
PLAIN_TEST(openingFailsOnARefusalOrOtherSettings)
{
    using Phase = Session::Phase;
    Session refused;
    refused.open(INSTRUMENT_LINE);
    refused.receive(say(DONT, COM_PORT) + say(WONT, COM_PORT));
    CHECK(refused.phase() == Phase::Failed);
    CHECK_EQ(refused.whyNotReady(), std::string("the server refuses RFC 2217 (Com Port Control)"));

    Session other;
    other.open(INSTRUMENT_LINE);
    other.receive(agreeingServer());
    CHECK(other.phase() == Phase::SettingLine);
    // 0x01C200 is 65536 + 49664 = 115200. The five awaited settings are acknowledged here, yet the
    // phase must not become Ready, since the line would run at the wrong speed.
    other.receive(ack(101, {0, 1, 0xC2, 0}) + ack(102, {8}) + ack(103, {1}) + ack(104, {1})
                  + ack(105, {1}));
    CHECK(other.phase() == Phase::Failed);
    CHECK_EQ(other.whyNotReady(), std::string("the server set speed 115200 instead of 9600"));
}

// disagreement() compares each acknowledged value with the one configure() asked for, so
// configure() has to come first.
PLAIN_TEST(anAcknowledgementOfOtherValuesIsADisagreement)
{
    Session session;
    session.start();
    session.receive(agreeingServer());
    session.configure(INSTRUMENT_LINE);
    // 115200 is 0x0001C200.
    session.receive(ack(101, {0, 1, 0xC2, 0}) + ack(102, {7}) + ack(103, {3}) + ack(104, {1})
                    + ack(105, {2}));
    // The differences are listed in the order of the requests. Stop bits came back as 1, as asked,
    // and are left out. Parity and flow control appear as the protocol's codes.
    CHECK_EQ(session.disagreement(),
             std::string("speed 115200 instead of 9600, data bits 7 instead of 8, parity code 3 "
                         "instead of 1, flow control code 2 instead of none"));
}

// Damaged input must neither count as an acknowledgement nor leave the reader stuck inside a
// subnegotiation.
PLAIN_TEST(subnegotiationsCutShortOrTooLongAreIgnored)
{
    Session session;
    session.start();
    session.receive(agreeingServer());
    session.configure(INSTRUMENT_LINE);
    // A speed acknowledgement cut short by another command, then one far
    // too long: neither counts, and what follows is read as usual.
    std::string input = bytes({IAC, SB, COM_PORT, 101, 0, 0}) + say(WILL, 1);
    // A thousand value bytes where a speed has four; the closing IAC SE is present, so the length
    // alone disqualifies it.
    input += bytes({IAC, SB, COM_PORT, 101}) + std::string(1000, '\x25') + bytes({IAC, SE});
    session.receive(input);
    CHECK(!session.acknowledged(Setting::Baud));
    // A correct acknowledgement straight afterwards proves that the reader found its way back to
    // the normal state.
    session.receive(ack(101, {0, 0, 0x25, 0x80}));
    CHECK(session.acknowledged(Setting::Baud));
}

// escape() depends on the negotiation so far, so the same three bytes are sent twice, before and
// after binary mode is agreed. The byte 0x86 passes unchanged both times.
PLAIN_TEST(dataIsEscapedForTelnet)
{
    Session session;
    session.start();
    // Before binary mode, CR goes as CR NUL (Telnet's rule); 0xFF always doubles.
    CHECK_EQ(session.escape(bytes({0x0D, 0xFF, 0x86})), bytes({0x0D, 0, 0xFF, 0xFF, 0x86}));
    session.receive(agreeingServer());
    // Binary mode lifts the rule for CR but not the doubling: a single 0xFF would still be read as
    // the start of a command.
    CHECK_EQ(session.escape(bytes({0x0D, 0xFF, 0x86})), bytes({0x0D, 0xFF, 0xFF, 0x86}));
}

// Plain text between the Telnet commands is collected, as a server often says in words why it will
// not serve. The commands and the closing line break are not part of it.
PLAIN_TEST(theServersWordsAreKeptForTheReason)
{
    Session session;
    session.receive("Port already in use\r\n" + say(WILL, 1));
    CHECK_EQ(session.serverText(), std::string("Port already in use"));
    // The text is bounded, so a server that keeps sending data cannot make it grow without limit.
    session.receive(std::string(500, 'x'));
    CHECK_EQ(session.serverText().size(), Session::MAX_TEXT);
    // A control character at the bound takes no more room than a letter.
    session.receive("\x01y");
    CHECK_EQ(session.serverText().size(), Session::MAX_TEXT);
    // The control character has become a space, and the oldest text has made way: the newest
    // characters are the ones kept at the bound.
    CHECK(session.serverText().ends_with("x y"));
}
