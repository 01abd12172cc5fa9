/*
 * Tests enter a shared list during static initialisation, and runAll later walks that list,
 * turning what a test throws into a counted failure. The check macros capture source text and
 * position, then hand over to functions that build the message and throw. The current row is
 * shared global state, so the runner suits one test at a time on one thread.
 */
#pragma once

// A small test runner for the plain logic, for builds that have no Qt Test
// (the Windows build): each PLAIN_TEST registers itself, a failed CHECK ends
// its test, and the run closes with "N passed, M failed".

#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace zephra::plain {

// Not derived from std::exception, so a test that catches std::exception around its own code does
// not swallow a failed check.
struct Failure
{
    std::string message;
};

struct TestCase
{
    const char *name;
    void (*run)();
};

inline std::vector<TestCase> &registry()
{
    // A function-local static is built on first use, so registrations from any source file find it
    // ready whatever order their initialisers run in.
    static std::vector<TestCase> cases;
    return cases;
}

struct Registration
{
    Registration(const char *name, void (*run)()) { registry().push_back({name, run}); }
};

// The row of a data table under test, named in a failure's message.
inline std::string &currentRow()
{
    static std::string row;
    return row;
}

// Names the row for one scope. There is a single slot, not a stack: an inner Row replaces the
// outer name, and its end leaves none.
class Row
{
public:
    explicit Row(std::string name) { currentRow() = std::move(name); }
    ~Row() { currentRow().clear(); }
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;
};

[[noreturn]] inline void fail(const std::string &what, const char *file, int line)
{
    std::ostringstream message;
    message << file << ':' << line << ": " << what;
    // The row must go into the text before the throw, because unwinding destroys the Row and
    // clears the name.
    if (!currentRow().empty())
        message << " [row: " << currentRow() << ']';
    throw Failure {message.str()};
}

template<typename T> std::string shown(const T &value)
{
    std::ostringstream text;
    // Types without a stream operator still compile in CHECK_EQ; they just print a placeholder.
    if constexpr (requires { text << value; })
        text << value;
    else
        text << "(not printable)";
    return text.str();
}

template<typename A, typename B>
void checkEqual(const A &actual, const B &expected, const char *actualText,
                const char *expectedText, const char *file, int line)
{
    // Needs only operator== between the two types; the values are formatted only on a mismatch.
    if (!(actual == expected))
        fail(std::string(actualText) + " == " + expectedText + "\n    actual:   " + shown(actual)
                 + "\n    expected: " + shown(expected),
             file, line);
}

// Runs every registered test; 0 when none failed.
inline int runAll()
{
    int passed = 0;
    int failed = 0;
    for (const TestCase &test : registry()) {
        try {
            test.run();
            ++passed;
            std::cout << "PASS   " << test.name << '\n';
        } catch (const Failure &failure) {
            ++failed;
            std::cout << "FAIL!  " << test.name << "\n    " << failure.message << '\n';
        } catch (const std::exception &error) {
            ++failed;
            std::cout << "FAIL!  " << test.name << "\n    threw: " << error.what() << '\n';
        }
        currentRow().clear();
    }
    std::cout << passed << " passed, " << failed << " failed" << std::endl;
    // A run in which no test passed also returns 1, so an empty registry does not count as
    // success.
    return failed == 0 && passed > 0 ? 0 : 1;
}

} // namespace zephra::plain

// Declares the function first so that the registration can take its address; the last line opens
// the definition whose body follows the macro.
#define PLAIN_TEST(name)                                                                           \
    static void name();                                                                            \
    static const zephra::plain::Registration name##Registration(#name, name);                      \
    static void name()

// The do-while makes the macro one statement, so it works in an unbraced if with an else.
#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition))                                                                          \
            zephra::plain::fail("CHECK(" #condition ")", __FILE__, __LINE__);                      \
    } while (false)

#define CHECK_EQ(actual, expected)                                                                 \
    zephra::plain::checkEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__)
