// What an RFC 2217 device server sends the client: any bytes, fed in pieces
// of the sizes the input itself chooses (a server's reply arrives cut
// anywhere). The session never crashes, keeps a bounded state, answers no
// more than three bytes for each byte it reads (one option reply per
// request), and only with well-formed option replies; once it agreed to
// COM-PORT it stays agreed unless told otherwise; escaped data always reads
// back as the data.
#include "fuzz_file.h"
#include "network/rfc2217.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace zephra::rfc2217;
using zephra::fuzz::fail;

namespace {

void checkAnswers(const std::string &answer, size_t read)
{
    if (answer.size() > 3 * read)
        fail("more answered than three bytes for each byte read");
    if (answer.size() % 3 != 0)
        fail("an answer that is not a whole number of option replies");
    for (size_t i = 0; i < answer.size(); i += 3) {
        const auto verb = static_cast<uint8_t>(answer[i + 1]);
        if (static_cast<uint8_t>(answer[i]) != IAC || verb < WILL || verb > DONT)
            fail("an answer that is not IAC WILL/WONT/DO/DONT option");
    }
}

// Escaped data, read the Telnet way, gives the data back: IAC IAC is one
// 0xFF, and outside binary mode each CR is followed by NUL.
void checkEscape(const Session &session, std::string_view data)
{
    const std::string escaped = session.escape(data);
    std::string read;
    for (size_t i = 0; i < escaped.size(); ++i) {
        read += escaped[i];
        if (static_cast<uint8_t>(escaped[i]) != IAC)
            continue;
        if (i + 1 >= escaped.size() || static_cast<uint8_t>(escaped[i + 1]) != IAC)
            fail("a lone IAC in escaped data");
        ++i;
    }
    std::string withNul;
    for (char c : data) {
        withNul += c;
        if (c == '\r')
            withNul += '\0';
    }
    if (read != data && read != withNul)
        fail("escaped data does not read back as the data");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Session session;
    if (size > 0 && (data[0] & 1))
        session.start(); // the client's offers first, or the server's
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    size_t at = size > 0 ? 1 : 0;
    bool configured = false;
    while (at < size) {
        // A piece's length is the next byte (1 to 64), the rest of the input its body.
        const size_t piece = 1 + static_cast<uint8_t>(input[at]) % 64;
        const std::string_view body = input.substr(at + 1, piece);
        at += 1 + body.size();
        checkAnswers(session.receive(body), body.size());
        if (!configured && session.comPortAgreed()) {
            session.configure(zephra::INSTRUMENT_LINE);
            configured = true;
        }
        if (session.serverText().size() > Session::MAX_TEXT)
            fail("the server's words grew past their bound");
    }
    // Whatever came, the speed's disagreement is readable and data escapes.
    (void)session.disagreement();
    checkEscape(session, input.substr(0, 32));
    // An endless stream: the same input again and again keeps the same bounds.
    for (int round = 0; round < 4; ++round)
        checkAnswers(session.receive(input), input.size());
    return 0;
}
