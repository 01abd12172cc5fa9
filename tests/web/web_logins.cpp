// Users, sessions, the back-off after failed logins, the first admin's
// link, and the hold's lease: the rules the server applies before anything
// reaches the line.

#include "plain_check.h"
#include "plain_files.h"
#include "web/lease.h"
#include "web/logins.h"
#include "web/users.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

using namespace zephra::web;
using namespace zephra::plain;
using namespace std::chrono_literals;

// A fixed starting point. The rules under test take the time as an argument, so the tests step
// through minutes with sums like T0 + 1min and have no need to sleep.
const Clock::time_point T0 {};

// Gives an empty string when the file cannot be opened, so a check that some text is absent needs
// another beside it that some text is present.
std::string readAll(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

PLAIN_TEST(usersFileKeepsHashesOnlyAndStaysPrivate)
{
    TempFolder folder;
    const std::string path = folder / USERS_FILE_NAME;
    UsersFile users(path);
    // load() and save() return the problem as text, and an empty text means success. A file that
    // does not exist yet is no problem.
    CHECK_EQ(users.load(), ""); // none yet
    CHECK(users.users().empty());
    users.put({"ann", Role::Admin, hashPassword("correct horse")});
    users.put({"bob", Role::Viewer, hashPassword("battery staple")});
    CHECK_EQ(users.save(), "");

    struct stat info
    {
    };
    CHECK_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    CHECK_EQ(info.st_mode & 0777, 0600u);
    const std::string text = readAll(path);
    CHECK(text.find("correct horse") == std::string::npos);
    CHECK(text.find("$argon2id$") != std::string::npos);

    // A second object reads the file afresh, so these checks see what was saved and not what the
    // first object still holds in memory.
    UsersFile again(path);
    CHECK_EQ(again.load(), "");
    CHECK_EQ(again.users().size(), 2u);
    CHECK(again.find("bob")->role == Role::Viewer);
    CHECK(passwordMatches(again.find("ann")->hash, "correct horse"));
    CHECK(!passwordMatches(again.find("ann")->hash, "correct hors"));
    CHECK(!passwordMatches(again.find("ann")->hash, ""));

    // remove() tells whether the user was there, so the second call gives false.
    CHECK(again.remove("bob"));
    CHECK(!again.remove("bob"));
    // The stored hash is passed on unchanged: a role can change without the password being known.
    again.put({"ann", Role::Viewer, again.find("ann")->hash}); // a new role replaces the old
    CHECK_EQ(again.save(), "");
    UsersFile third(path);
    CHECK_EQ(third.load(), "");
    CHECK_EQ(third.users().size(), 1u);
    CHECK(third.find("ann")->role == Role::Viewer);
}

PLAIN_TEST(usersFileThatCannotBeTrustedIsRefused)
{
    TempFolder folder;
    const std::string path = folder / USERS_FILE_NAME;
    const std::string hash = hashPassword("pw");
    struct Case
    {
        const char *name;
        std::string text;
        mode_t mode;
        // A fragment the problem text must contain. A number between colons is the line at fault;
        // in the row with the same user twice it is 3, as the comment line counts.
        const char *problemHolds;
    };
    const Case cases[] = {
        {"readable by others", "ann admin " + hash + "\n", 0644, "chmod 600"},
        {"unknown role", "ann root " + hash + "\n", 0600, ":1:"},
        {"plain password", "ann admin secret\n", 0600, ":1:"},
        {"same user twice", "ann admin " + hash + "\n# c\nann viewer " + hash + "\n", 0600, ":3:"},
        {"bad name", "-ann admin " + hash + "\n", 0600, ":1:"},
        {"extra field", "ann admin " + hash + " x\n", 0600, ":1:"},
    };
    for (const Case &test : cases) {
        Row row(test.name);
        writeBytes(path, test.text);
        // The mode is set explicitly after writing, because the mode of a new file depends on the
        // umask.
        CHECK_EQ(::chmod(path.c_str(), test.mode), 0);
        UsersFile users(path);
        const std::string problem = users.load();
        CHECK(problem.find(test.problemHolds) != std::string::npos);
        // One bad line empties the whole result: with the same user twice, even the good first
        // line yields no user.
        CHECK(users.users().empty());
    }
}

PLAIN_TEST(userNamesAndRoles)
{
    for (const char *good : {"ann", "A.b_c-9", "x"})
        CHECK(!userNameProblem(good));
    // The last name has 33 characters.
    for (const char *bad : {"", "-x", ".x", "a b", "a:b", "ä", "012345678901234567890123456789012"})
        CHECK(userNameProblem(bad));
    // Role names are matched with their case, so "Admin" is no role.
    CHECK(roleNamed("viewer") == Role::Viewer);
    CHECK(roleNamed("Admin") == std::nullopt);
    CHECK(!mayControl(Role::Viewer));
    CHECK(mayControl(Role::Controller));
    CHECK(mayControl(Role::Admin));
}

PLAIN_TEST(sessionsAreRandomAndExpireWhenIdle)
{
    Sessions sessions;
    const std::string a = sessions.open({"ann", Role::Admin}, T0);
    const std::string b = sessions.open({"bob", Role::Viewer}, T0);
    CHECK_EQ(a.size(), 64u);
    CHECK(a != b);
    // Each successful use restarts the idle time. Session a is used at one minute and so still
    // lives at one minute plus the limit; b, unused since T0, is over it by that minute.
    CHECK(sessions.use(a, T0 + 1min)->user == "ann");
    CHECK(!sessions.use(a.substr(0, 63), T0 + 1min));
    CHECK(!sessions.use("", T0 + 1min));
    // Use keeps a session alive; idleness ends it for good.
    CHECK(sessions.use(a, T0 + 1min + Sessions::DEFAULT_IDLE_LIMIT));
    CHECK(!sessions.use(b, T0 + 1min + Sessions::DEFAULT_IDLE_LIMIT));
    // Asking with an earlier time does not bring b back: the session was dropped when it was found
    // expired.
    CHECK(!sessions.use(b, T0));
    sessions.closeUser("ann");
    // Only a minute after the last use of a, so it is closeUser() that ended it, not idleness.
    CHECK(!sessions.use(a, T0 + 2min + Sessions::DEFAULT_IDLE_LIMIT));

    Sessions brief(5s);
    const std::string c = brief.open({"cid", Role::Controller}, T0);
    CHECK(brief.use(c, T0 + 5s));
    // The use at 5 s, exactly at the limit, still counted and restarted the time; 10 s and 1 ms is
    // one millisecond too long after it.
    CHECK(!brief.use(c, T0 + 10s + 1ms));
}

PLAIN_TEST(failedLoginsBackOffAndAreForgotten)
{
    Backoff backoff;
    // The first FREE_FAILURES failures cost no wait; it begins once the last of them is recorded.
    for (int i = 0; i < Backoff::FREE_FAILURES; ++i) {
        CHECK(backoff.wait("ann", T0) == Clock::duration::zero());
        backoff.failed("ann", T0);
    }
    CHECK(backoff.wait("ann", T0) == Backoff::FIRST_WAIT);
    CHECK(backoff.wait("bob", T0) == Clock::duration::zero());
    // Each further failure doubles the wait, counted from that failure.
    backoff.failed("ann", T0 + 1s);
    CHECK(backoff.wait("ann", T0 + 1s) == 2 * Backoff::FIRST_WAIT);
    // Forty doublings would be a factor of about a million million; the wait stops growing at
    // LONGEST_WAIT.
    for (int i = 0; i < 40; ++i)
        backoff.failed("ann", T0 + 2s);
    CHECK(backoff.wait("ann", T0 + 2s) == Backoff::LONGEST_WAIT);
    CHECK(backoff.wait("ann", T0 + 2s + Backoff::LONGEST_WAIT) == Clock::duration::zero());
    backoff.succeeded("ann");
    CHECK(backoff.wait("ann", T0 + 3s) == Clock::duration::zero());
}

PLAIN_TEST(firstAdminLinkWorksOnceAndOnlyWithoutUsers)
{
    FirstAdminToken first;
    CHECK_EQ(first.issue(true), "");
    // Nothing has been issued yet, and an empty token must not pass as a match for that.
    CHECK(!first.redeem(""));
    const std::string token = first.issue(false);
    CHECK_EQ(token.size(), 64u);
    CHECK(!first.redeem(token.substr(1)));
    CHECK(!first.redeem(std::string(64, '0')));
    // The wrong attempts before this did not use the token up; the successful one does.
    CHECK(first.redeem(token));
    CHECK(!first.redeem(token));
    CHECK(!first.pending());
}

PLAIN_TEST(aHoldIsALeaseThatALateRenewalNeverRestarts)
{
    HoldLease lease;
    CHECK(lease.begin(1, 5, "GRAT up", "ann", T0) == HoldLease::Begin::Started);
    CHECK(lease.heldByOther(2));
    CHECK(!lease.heldByOther(1));
    CHECK(lease.begin(2, 1, "SHIFT up", "bob", T0) == HoldLease::Begin::Busy);
    // Renewals within the lease keep it; the lease counts from the last one.
    CHECK(lease.renew(1, 5, T0 + 300ms));
    // 600 ms after the start but only 300 ms after the renewal, so the hold lives on.
    CHECK(!lease.expire(T0 + 600ms));
    CHECK(!lease.renew(1, 4, T0 + 600ms)); // another id
    CHECK(!lease.renew(2, 5, T0 + 600ms)); // another client
    // The last good renewal was at 300 ms. The two refused ones at 600 ms did not extend the
    // lease, so it is over at 700 ms.
    const auto ended = lease.expire(T0 + 700ms);
    CHECK(ended && ended->id == 5 && ended->client == 1);
    CHECK(!lease.renew(1, 5, T0 + 701ms)); // late: stays ended
    CHECK(!lease.current());
    // Ids only go up per client.
    CHECK(lease.begin(1, 5, "GRAT up", "ann", T0 + 1s) == HoldLease::Begin::StaleId);
    CHECK(lease.begin(1, 6, "GRAT up", "ann", T0 + 1s) == HoldLease::Begin::Started);
    // A renewal at the bound is refused but does not clear the hold, which is why release(1, 6)
    // below still finds it.
    CHECK(!lease.renew(1, 6, T0 + 1s + HoldLease::LEASE)); // exactly at the bound: over
    CHECK(!lease.release(1, 5));
    CHECK(lease.release(1, 6));
    CHECK(!lease.release(1, 6));
    // A client that leaves ends its hold; another client's id count is its own.
    CHECK(lease.begin(2, 1, "SHIFT up", "bob", T0 + 2s) == HoldLease::Begin::Started);
    // The hold belongs to client 2, so there is none to end for client 1. The call still clears
    // that client's id count: client 1 may begin with id 1 again below, although it had reached 6.
    CHECK(!lease.forget(1));
    CHECK(lease.forget(2));
    CHECK(lease.begin(1, 1, "GRAT up", "ann", T0 + 3s) == HoldLease::Begin::Started);
    CHECK(lease.endAny());
    CHECK(!lease.endAny());
}

} // namespace
