// The server's network side, on Boost.Beast: HTTP and HTTPS listeners, the
// page's files, logins, and the pages' WebSockets, all on one I/O thread;
// password checks run on a small pool of their own.

#include "web/server.h"

#include "web/hub.h"
#include "web/logins.h"
#include "web/page_files.h"
#include "web/site_help.h"
#include "web/tls.h"
#include "web/users.h"

#include "platform/stop_signals.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <iostream>
#include <optional>

#include <unistd.h>

namespace zephra::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr size_t MOST_CONNECTIONS = 128;
constexpr size_t HEADER_LIMIT = 8 * 1024;
constexpr size_t BODY_LIMIT = 4 * 1024;
constexpr size_t FRAME_LIMIT = 4 * 1024; // beyond the request limit, so the parser can say why
constexpr auto HTTP_TIMEOUT = 30s; // for a request, once its first bytes came
constexpr auto IDLE_TIMEOUT = 5s; // for the first bytes of the next request
constexpr size_t MOST_QUEUED_FRAMES = 64;
constexpr int PASSWORD_CHECKERS = 2;
// Counts the checks that are running as well as those in line: with two checkers busy, six more
// can wait and the ninth request is turned away with status 503.
constexpr size_t MOST_WAITING_CHECKS = 8;
constexpr size_t MOST_PASSWORD_BYTES = 1024;
constexpr size_t LEAST_PASSWORD_BYTES = 8;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The help text shipped with the program, built in with the page.
constexpr std::string_view HELP_PATH = "/help.txt";

std::string_view builtInHelp()
{
    for (const PageFile &file : pageFiles())
        if (file.path == HELP_PATH)
            return file.body;
    return {};
}

// What every connection shares.
struct Site
{
    // Used on the I/O thread alone, which is why nothing here is locked. Work on the checkers'
    // pool gets copies of what it needs and posts its result back to the I/O thread before it
    // touches this state.
    Site(asio::io_context &context, const ServerOptions &options)
        : io(context)
        , hub(context, options.configDir)
        , users(options.configDir + "/" + USERS_FILE_NAME)
        , sessions(options.sessionIdle)
        , configDir(options.configDir)
    { }
    asio::io_context &io;
    Hub hub;
    UsersFile users;
    // Held in memory only, so a restart of the server ends every login.
    Sessions sessions;
    Backoff byAddress;
    Backoff byUser;
    FirstAdminToken firstAdmin;
    asio::thread_pool checkers {PASSWORD_CHECKERS};
    // Raised before a job is posted to the pool and lowered in the handler that comes back to the
    // I/O thread. Each way through those handlers must lower it, or the server would in time
    // refuse all logins.
    size_t waitingChecks = 0;
    // Shared because handlers still queued in the I/O context are destroyed with it, after this
    // object, and their slots then still count down.
    std::shared_ptr<size_t> connections = std::make_shared<size_t>(0);
    // Empty unless an address is served over HTTPS. setUpTls must fill it before the first
    // connection is served, because Listener::serve dereferences it without a test.
    std::optional<ssl::context> tls;
    std::string configDir;
};

// One of the connections the server allows at a time. The count outlives
// the server's state: connections still queued when the server ends are let
// go after it.
class Slot
{
public:
    explicit Slot(std::shared_ptr<size_t> count)
        : count_(std::move(count))
    {
        ++*count_;
    }
    Slot(Slot &&other) noexcept = default;
    Slot &operator=(Slot &&) = delete;
    ~Slot()
    {
        // A moved-from slot holds a null pointer and counts nothing. A connection can so pass its
        // place on to a WebSocket without the number changing.
        if (count_)
            --*count_;
    }

private:
    std::shared_ptr<size_t> count_;
};

std::string cookieName(bool secure)
{
    // Browsers accept a cookie with the __Host- prefix only when it is Secure, has Path=/ and
    // names no domain. Plain HTTP therefore needs another name, and the code that sets or clears
    // the cookie must keep those attributes.
    return secure ? "__Host-zephra-session" : "zephra-session";
}

std::string cookieValue(const Request &request, const std::string &name)
{
    const auto header = request.find(http::field::cookie);
    if (header == request.end())
        return {};
    const std::string_view text(header->value().data(), header->value().size());
    // In "a=1; zephra-session=ab12" the first pair does not match; the second loses its leading
    // space, matches the name up to the equals sign and gives "ab12". Asking for the equals sign
    // right after the name keeps "zephra-session2=x" from matching. The first match wins, and a
    // missing cookie gives an empty text.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view pair = text.substr(start, end - start);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name
            && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

// Whether the request comes from a page of this server: its Origin is this
// server's own (the scheme and the Host it was asked for); "null" never is.
bool sameOrigin(const Request &request, bool secure)
{
    const auto origin = request.find(http::field::origin);
    const auto host = request.find(http::field::host);
    if (origin == request.end() || host == request.end() || host->value().empty())
        return false;
    const std::string expected = (secure ? "https://" : "http://") + std::string(host->value());
    return std::string_view(origin->value()) == expected;
}

Response respond(const Request &request, http::status status, std::string type, std::string body,
                 bool secure)
{
    Response response(status, request.version());
    response.set(http::field::server, "zephra-web");
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Cross-Origin-Opener-Policy", "same-origin");
    response.set("Content-Security-Policy",
                 "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
                 "frame-ancestors 'none'; form-action 'self'; base-uri 'none'");
    // Browsers heed this header over HTTPS only. The age is one year: 365 times 86400 seconds.
    if (secure)
        response.set(http::field::strict_transport_security, "max-age=31536000");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    // Works out the Content-Length from the body, so it has to come after the body is set.
    response.prepare_payload();
    return response;
}

Response jsonReply(const Request &request, http::status status, const json &body, bool secure)
{
    // User names and other text from outside can hold bytes that are not valid UTF-8; they are
    // replaced, since dump() would otherwise throw in the middle of a handler.
    return respond(request, status, "application/json",
                   body.dump(-1, ' ', false, json::error_handler_t::replace), secure);
}

Response error(const Request &request, http::status status, const std::string &why, bool secure)
{
    return jsonReply(request, status, json {{"error", why}}, secure);
}

// A page's WebSocket: requests to the hub, the hub's frames back through a
// bounded queue; a page that does not keep up is cut off.
template<class Stream>
class Socket : public Client, public std::enable_shared_from_this<Socket<Stream>>
{
public:
    Socket(Stream &&stream, Site &site, Slot slot, Login login)
        : ws_(std::move(stream))
        , site_(site)
        , slot_(std::move(slot))
        , login_(std::move(login))
    { }

    void accept(Request request)
    {
        // The WebSocket stream has timeouts of its own, set on the next line. The timer left over
        // from the HTTP request must be off, or it would cut the page off in the middle of its
        // session.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // A message of 600 bytes thus still reaches the parser and gets a reasoned refusal, while
        // one of 5000 bytes fails the read and ends the connection.
        ws_.read_message_max(FRAME_LIMIT);
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type &response) {
            response.set(http::field::server, "zephra-web");
        }));
        ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
            if (!error)
                self->joined();
        });
    }

    void send(std::shared_ptr<const std::string> text) override
    {
        if (dropped_)
            return;
        // The frame being written stays in the queue and counts towards the limit. When 64 are
        // outstanding, the next one ends the connection instead of being skipped, so a page never
        // goes on with a gap in what it was told.
        if (queue_.size() >= MOST_QUEUED_FRAMES) {
            drop();
            return;
        }
        queue_.push_back(std::move(text));
        // A stream allows one write at a time. The front frame is removed only once it is written,
        // so a size of one means that no write was under way; otherwise the running write's
        // handler goes on to the new frame.
        if (queue_.size() == 1)
            writeNext();
    }

private:
    void joined()
    {
        // The hub is handed this object itself, not a shared pointer. What keeps the object alive
        // is the pending read, whose handler holds one, so reading has to start here and go on
        // until an error leads to leave().
        id_ = site_.hub.join(*this, login_);
        read();
    }

    void read()
    {
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code error, size_t) {
            self->onRead(error);
        });
    }

    void onRead(beast::error_code error)
    {
        if (error) {
            leave();
            return;
        }
        if (!ws_.got_text()) {
            // This text is itself not JSON, so parseRequest refuses it like any other malformed
            // request.
            site_.hub.receive(id_, "binary frame");
        } else {
            const auto data = buffer_.cdata();
            site_.hub.receive(
                id_, std::string_view(static_cast<const char *>(data.data()), data.size()));
        }
        // The view given to the hub points into the buffer, so it may be emptied only after
        // receive() returns. Left unemptied, the next message would be appended to this one. If
        // the page was dropped meanwhile, the next read fails and leads to leave().
        buffer_.consume(buffer_.size());
        read();
    }

    void writeNext()
    {
        ws_.text(true);
        ws_.async_write(asio::buffer(*queue_.front()),
                        [self = this->shared_from_this()](beast::error_code error, size_t) {
                            if (error) {
                                self->drop();
                                return;
                            }
                            self->queue_.pop_front();
                            if (!self->queue_.empty())
                                self->writeNext();
                        });
    }

    // Cuts the page off; the pending read then ends and the hub hears of it.
    void drop()
    {
        if (dropped_)
            return;
        dropped_ = true;
        queue_.clear();
        beast::error_code ignored;
        // The socket is closed without a WebSocket closing handshake, since a page that does not
        // take its frames would not take that one either.
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    void leave()
    {
        dropped_ = true;
        // Zero means not joined. Exchanging the id first makes sure the hub hears of a leaving
        // page once.
        if (id_ != 0)
            site_.hub.leave(std::exchange(id_, 0));
    }

    websocket::stream<Stream> ws_;
    Site &site_;
    Slot slot_;
    Login login_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    uint64_t id_ = 0;
    bool dropped_ = false;
};

// One HTTP connection: requests one after the other until it closes or
// becomes a WebSocket.
template<class Stream> class Connection : public std::enable_shared_from_this<Connection<Stream>>
{
public:
    static constexpr bool SECURE = !std::is_same_v<Stream, beast::tcp_stream>;

    // The extra arguments build the stream: the socket alone for plain HTTP, the socket and the
    // TLS context for HTTPS.
    template<typename... Args>
    Connection(Site &site, Slot slot, std::string peer, Args &&...args)
        : stream_(std::forward<Args>(args)...)
        , site_(site)
        , slot_(std::move(slot))
        , peer_(std::move(peer))
    { }

    void start()
    {
        beast::get_lowest_layer(stream_).expires_after(HTTP_TIMEOUT);
        if constexpr (SECURE) {
            // A failed handshake starts no read. The handler then holds the last reference, so the
            // connection is destroyed and its slot becomes free.
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code error) {
                                        if (!error)
                                            self->read();
                                    });
        } else {
            read();
        }
    }

private:
    // The next request: a connection that sends nothing of it for a few
    // seconds gives its slot back; once it has begun, the whole request has
    // the longer time.
    void read()
    {
        // A parser serves one message, so every request gets a new one and its limits have to be
        // set again. The buffer stays, because it may already hold the beginning of the next
        // request.
        parser_.emplace();
        parser_->header_limit(HEADER_LIMIT);
        parser_->body_limit(BODY_LIMIT);
        beast::get_lowest_layer(stream_).expires_after(IDLE_TIMEOUT);
        readSome(std::nullopt);
    }

    void readSome(std::optional<Clock::time_point> deadline)
    {
        http::async_read_some(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this(), deadline](beast::error_code error, size_t) {
                if (error || self->parser_->is_done()) {
                    self->onRead(error);
                    return;
                }
                // The deadline is fixed when the first bytes arrive and then passed along
                // unchanged. If they come 3 s after the wait began, the whole request must be in
                // by 33 s, however steadily more bytes trickle in.
                const auto until = deadline.value_or(Clock::now() + HTTP_TIMEOUT);
                beast::get_lowest_layer(self->stream_).expires_at(until);
                self->readSome(until);
            });
    }

    void onRead(beast::error_code error)
    {
        // The rest of an oversized request is still unread, so the connection cannot be used for
        // another one. The empty request with keep_alive off makes reply() close it after the
        // answer.
        if (error == http::error::header_limit || error == http::error::body_limit) {
            Request request;
            request.keep_alive(false);
            reply(respond(request, http::status::payload_too_large, "text/plain",
                          "request too large\n", SECURE));
            return;
        }
        if (error == http::error::end_of_stream) {
            close();
            return;
        }
        if (error) {
            // After a timeout or a cancelled read no answer is sent. Returning lets the last
            // reference go, which closes the socket and frees the slot.
            if (error != asio::error::operation_aborted && error != beast::error::timeout) {
                Request request;
                request.keep_alive(false);
                reply(respond(request, http::status::bad_request, "text/plain",
                              "malformed request\n", SECURE));
            }
            return;
        }
        handle(parser_->release());
    }

    void handle(Request request)
    {
        const std::string target(request.target());
        // The upgrade and the /api/ requests are sorted out first, because everything after them
        // is limited to GET.
        if (websocket::is_upgrade(request) && target == "/ws") {
            upgrade(std::move(request));
            return;
        }
        if (target.starts_with("/api/")) {
            api(std::move(request), target);
            return;
        }
        if (request.method() != http::verb::get) {
            reply(error(request, http::status::method_not_allowed, "only GET here", SECURE));
            return;
        }
        // The query is cut off: "/panel.js?v=2" asks for "/panel.js". The path is then only
        // compared with the names of built-in files, so it never reaches the file system.
        const std::string path = target == "/" ? "/index.html" : target.substr(0, target.find('?'));
        // This has to come before the loop below, which would answer with the built-in copy and
        // pass over siteHelpText.
        if (path == HELP_PATH) {
            helpText(request);
            return;
        }
        for (const PageFile &file : pageFiles()) {
            if (file.path == path) {
                reply(respond(request, http::status::ok, std::string(file.type),
                              std::string(file.body), SECURE));
                return;
            }
        }
        reply(respond(request, http::status::not_found, "text/plain", "not found\n", SECURE));
    }

    void helpText(const Request &request)
    {
        const HelpText help = siteHelpText(site_.configDir, builtInHelp());
        if (!help.problem.empty()) {
            std::cerr << "zephra-web: cannot open the help file " << help.problem << "\n";
            reply(respond(request, http::status::internal_server_error, "text/plain",
                          "CAN'T OPEN HELP FILE\n", SECURE));
            return;
        }
        reply(respond(request, http::status::ok, "text/plain; charset=utf-8", help.text, SECURE));
    }

    // The request's login; none when its user was removed or given another
    // role since (the users file is read again for each).
    std::optional<Login> login(const Request &request)
    {
        const std::string token = cookieValue(request, cookieName(SECURE));
        if (token.empty())
            return std::nullopt;
        const auto login = site_.sessions.use(token, Clock::now());
        if (!login)
            return std::nullopt;
        // A failed load is logged and the lookup still goes ahead. The pointer from find() is used
        // before anything loads the users again, as it points into their list.
        if (const std::string problem = site_.users.load(); !problem.empty())
            std::cerr << "zephra-web: " << problem << "\n";
        const User *user = site_.users.find(login->user);
        if (!user || user->role != login->role) {
            // Ends all of the user's sessions, not just this one, because each of them may carry
            // the old role.
            site_.sessions.closeUser(login->user);
            return std::nullopt;
        }
        return login;
    }

    void upgrade(Request request)
    {
        // Browsers let a page of any site try to open a WebSocket here, so the server itself has
        // to compare the origin.
        if (!sameOrigin(request, SECURE)) {
            reply(error(request, http::status::forbidden, "the page's origin is not this server's",
                        SECURE));
            return;
        }
        const auto who = login(request);
        if (!who) {
            reply(error(request, http::status::unauthorized, "log in first", SECURE));
            return;
        }
        // The stream and the slot move to the new object. From here on this connection must
        // neither read nor reply; it goes away when the running handler lets go of it.
        auto socket
            = std::make_shared<Socket<Stream>>(std::move(stream_), site_, std::move(slot_), *who);
        socket->accept(std::move(request));
    }

    void api(Request request, const std::string &target)
    {
        // Asking who is logged in changes no user or role and is answered before the POST and
        // origin checks. The "setup" field tells a page without a login whether the first admin is
        // still to be made.
        if (target == "/api/me" && request.method() == http::verb::get) {
            if (const auto who = login(request))
                reply(jsonReply(request, http::status::ok,
                                {{"user", who->user}, {"role", roleName(who->role)}}, SECURE));
            else
                reply(jsonReply(request, http::status::unauthorized,
                                {{"error", "log in first"}, {"setup", site_.firstAdmin.pending()}},
                                SECURE));
            return;
        }
        if (request.method() != http::verb::post) {
            reply(error(request, http::status::method_not_allowed, "POST only", SECURE));
            return;
        }
        if (!sameOrigin(request, SECURE)) {
            reply(error(request, http::status::forbidden, "the page's origin is not this server's",
                        SECURE));
            return;
        }
        if (target == "/api/logout") {
            site_.sessions.close(cookieValue(request, cookieName(SECURE)));
            Response response = jsonReply(request, http::status::ok, json::object(), SECURE);
            // A browser replaces a cookie only when name and path agree, so both are the same as
            // in withSession. Max-Age=0 then removes it.
            response.set(http::field::set_cookie,
                         cookieName(SECURE) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"
                             + (SECURE ? "; Secure" : ""));
            reply(std::move(response));
        } else if (target == "/api/login" || target == "/api/setup") {
            passwordRequest(std::move(request), target == "/api/setup");
        } else {
            reply(error(request, http::status::not_found, "no such request", SECURE));
        }
    }

    // A login, or the first admin made with the one-time token: the password
    // is checked or hashed on the checkers' pool, a bounded number at a time.
    void passwordRequest(Request request, bool setup)
    {
        // A body that is not JSON gives a discarded value, which is no object, so every field
        // reads as an empty text. A field that is missing or not a string reads the same way.
        const json body = json::parse(request.body(), nullptr, false);
        const auto text = [&](const char *name) {
            return body.is_object() && body.contains(name) && body[name].is_string()
                ? body[name].get<std::string>()
                : std::string();
        };
        const std::string user = text("user");
        std::string password = text("password");
        if (userNameProblem(user) || password.size() > MOST_PASSWORD_BYTES) {
            reply(error(request, http::status::bad_request, "give a user name and a password",
                        SECURE));
            return;
        }
        const auto now = Clock::now();
        // The longer of the two waits counts. The name is looked up with the prefix "user ", which
        // has to be the same here and in loggedIn, or failures would be recorded under a key
        // nobody asks about.
        const auto wait
            = std::max(site_.byAddress.wait(peer_, now), site_.byUser.wait("user " + user, now));
        if (wait > Clock::duration::zero()) {
            // Rounded up, because Retry-After takes whole seconds: 0.4 s becomes 1, where rounding
            // down would say 0 and bring the next try too early.
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
            Response response = error(
                request, http::status::too_many_requests,
                "too many failed logins: try again in " + std::to_string(seconds) + " s", SECURE);
            response.set(http::field::retry_after, std::to_string(seconds));
            reply(std::move(response));
            return;
        }
        if (site_.waitingChecks >= MOST_WAITING_CHECKS) {
            reply(error(request, http::status::service_unavailable,
                        "the server is busy with other logins: try again", SECURE));
            return;
        }
        if (setup)
            makeFirstAdmin(std::move(request), user, std::move(password), text("token"));
        else
            checkPassword(std::move(request), user, std::move(password));
    }

    void checkPassword(Request request, const std::string &user, std::string password)
    {
        if (std::string problem = site_.users.load(); !problem.empty())
            std::cerr << "zephra-web: " << problem << "\n";
        const User *known = site_.users.find(user);
        // The hash and the role are copied, since the pointer from find() may not outlive the next
        // load and the check runs on another thread. An empty hash stands for an unknown name.
        std::string hash = known ? known->hash : std::string();
        const Role role = known ? known->role : Role::Viewer;
        ++site_.waitingChecks;
        asio::post(site_.checkers,
                   [self = this->shared_from_this(), request = std::move(request), user, role,
                    hash = std::move(hash), password = std::move(password)]() mutable {
                       // An unknown name costs as much as a known one.
                       static const std::string NOBODY = hashPassword(randomToken());
                       // passwordMatches stands on the left so that it runs for unknown names too.
                       // The test for an empty hash on the right then makes sure that such a name
                       // never counts as a match.
                       const bool match = passwordMatches(hash.empty() ? NOBODY : hash, password)
                           && !hash.empty();
                       // Only the result goes back. Sessions, back-off counts and the stream are
                       // left to the I/O thread.
                       asio::post(self->site_.io,
                                  [self, request = std::move(request), user, role, match] {
                                      --self->site_.waitingChecks;
                                      self->loggedIn(request, user, role, match);
                                  });
                   });
    }

    void loggedIn(const Request &request, const std::string &user, Role role, bool match)
    {
        const auto now = Clock::now();
        if (!match) {
            site_.byAddress.failed(peer_, now);
            site_.byUser.failed("user " + user, now);
            reply(
                error(request, http::status::unauthorized, "wrong user name or password", SECURE));
            return;
        }
        // Only the count for the name is cleared. The one for the address stays, so a successful
        // login does not wipe out failures made from there with other names.
        site_.byUser.succeeded("user " + user);
        reply(withSession(request, {user, role}));
    }

    Response withSession(const Request &request, Login login)
    {
        Response response
            = jsonReply(request, http::status::ok,
                        {{"user", login.user}, {"role", roleName(login.role)}}, SECURE);
        const std::string token = site_.sessions.open(std::move(login), Clock::now());
        response.set(http::field::set_cookie,
                     cookieName(SECURE) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict"
                         + (SECURE ? "; Secure" : ""));
        return response;
    }

    void makeFirstAdmin(Request request, const std::string &user, std::string password,
                        const std::string &token)
    {
        // Tested before the token, because redeem() uses it up: someone who picks too short a
        // password can try again with the same link.
        if (password.size() < LEAST_PASSWORD_BYTES) {
            reply(error(request, http::status::bad_request, "a password has at least 8 characters",
                        SECURE));
            return;
        }
        // Both steps run on the I/O thread before the hashing is posted, so two requests with the
        // same link cannot both get through. A wrong token counts as a failed login for the
        // address.
        if (!site_.firstAdmin.pending() || !site_.firstAdmin.redeem(token)) {
            site_.byAddress.failed(peer_, Clock::now());
            reply(error(request, http::status::forbidden,
                        "this link is not valid (the first admin exists, or it was used)", SECURE));
            return;
        }
        ++site_.waitingChecks;
        asio::post(site_.checkers,
                   [self = this->shared_from_this(), request = std::move(request), user,
                    password = std::move(password)]() mutable {
                       std::string hash = hashPassword(password);
                       asio::post(
                           self->site_.io,
                           [self, request = std::move(request), user, hash = std::move(hash)] {
                               --self->site_.waitingChecks;
                               self->site_.users.put({user, Role::Admin, hash});
                               if (const std::string problem = self->site_.users.save();
                                   !problem.empty()) {
                                   std::cerr << "zephra-web: cannot save the users: " << problem
                                             << "\n";
                                   self->reply(error(request, http::status::internal_server_error,
                                                     "cannot save the users file", SECURE));
                                   return;
                               }
                               // The session is opened only after the users file is saved, so
                               // nobody is logged in as an admin who was not stored.
                               self->reply(self->withSession(request, {user, Role::Admin}));
                           });
                   });
    }

    void reply(Response response)
    {
        // The write works on a reference and ends later, so the handler shares ownership of the
        // response. No new read starts until it is written, which keeps the answers of a
        // connection in the order of its requests.
        auto shared = std::make_shared<Response>(std::move(response));
        http::async_write(
            stream_, *shared,
            [self = this->shared_from_this(), shared](beast::error_code error, size_t) {
                if (!error && shared->keep_alive())
                    self->read();
                else
                    self->close();
            });
    }

    void close()
    {
        beast::error_code ignored;
        if constexpr (SECURE) {
            // TLS closes with an exchange of messages. A client that does not answer gets two
            // seconds, after which the handler runs anyway and gives up the last reference.
            beast::get_lowest_layer(stream_).expires_after(2s);
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
        } else {
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
    }

    Stream stream_;
    Site &site_;
    Slot slot_;
    std::string peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

std::string hostText(const asio::ip::address &address)
{
    return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

class Listener
{
public:
    // The calls here throw when they fail, for example on a port in use, and so end the start of
    // the server.
    Listener(Site &site, tcp::endpoint endpoint, bool secure)
        : site_(site)
        , acceptor_(site.io)
        , secure_(secure)
    {
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        if (endpoint.address().is_v6())
            acceptor_.set_option(asio::ip::v6_only(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(asio::socket_base::max_listen_connections);
    }

    // Asks the socket rather than the options: with port 0 this is where the port chosen by the
    // system comes from.
    tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }
    bool secure() const { return secure_; }

    void accept()
    {
        // The handler holds a plain pointer. That works because runServer keeps each listener in a
        // unique_ptr, so its address stays the same while the vector grows. close() ends the loop
        // through operation_aborted.
        acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted)
                return;
            if (!error)
                serve(std::move(socket));
            accept();
        });
    }

    void close()
    {
        beast::error_code ignored;
        acceptor_.close(ignored);
    }

private:
    void serve(tcp::socket socket)
    {
        // The 129th connection gets this fixed answer and takes no slot. Its Content-Length of 22
        // is the 20 characters of the text plus the line end and has to follow any change to it.
        if (*site_.connections >= MOST_CONNECTIONS) {
            // Too many at once: refused before a byte is read.
            static constexpr std::string_view BUSY
                = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: "
                  "22\r\n\r\ntoo many connections\r\n";
            beast::error_code ignored;
            // Keeps the write from blocking the I/O thread, on which all other connections depend.
            socket.non_blocking(true, ignored);
            socket.write_some(asio::buffer(BUSY.data(), BUSY.size()), ignored);
            socket.close(ignored);
            return;
        }
        beast::error_code ignored;
        // The port is left out, so the back-off counts all connections from one address together.
        std::string peer = socket.remote_endpoint(ignored).address().to_string();
        if (secure_) {
            std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
                site_, Slot(site_.connections), std::move(peer), std::move(socket), *site_.tls)
                ->start();
        } else {
            std::make_shared<Connection<beast::tcp_stream>>(site_, Slot(site_.connections),
                                                            std::move(peer), std::move(socket))
                ->start();
        }
    }

    Site &site_;
    tcp::acceptor acceptor_;
    bool secure_;
};

asio::ip::address addressOf(const std::string &text)
{
    // The one name that is understood, and no resolver is asked. Any other text has to be a
    // numeric address, or make_address throws and the server does not start.
    if (text == "localhost")
        return asio::ip::make_address("127.0.0.1");
    return asio::ip::make_address(text);
}

void setUpTls(Site &site, const ServerOptions &options)
{
    CertificateFiles files {options.certificate, options.key};
    if (files.certificate.empty()) {
        std::vector<std::string> hosts;
        for (const Listen &listen : options.listen)
            hosts.push_back(addressOf(listen.address).to_string());
        files = ensureGeneratedCertificate(options.configDir, hosts);
    }
    // The options on the next lines switch off everything before TLS 1.2. A file that cannot be
    // loaded makes the calls after them throw, before any address is served.
    site.tls.emplace(ssl::context::tls_server);
    site.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2
                          | ssl::context::no_sslv3 | ssl::context::no_tlsv1
                          | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    site.tls->use_certificate_chain_file(files.certificate);
    site.tls->use_private_key_file(files.key, ssl::context::pem);
    std::cout << "zephra-web: certificate " << files.certificate << ", SHA-256 fingerprint "
              << certificateFingerprint(files.certificate) << "\n";
}

} // namespace

int runServer(const ServerOptions &options)
{
    // SIGTERM, SIGINT and a hang-up end the server between two commands,
    // as they end the panel: any hold ends and the closing command goes out.
    const StopSignals stopSignals;
    if (stopSignals.descriptor() < 0) {
        std::cerr << "zephra-web: cannot watch for signals\n";
        return 1;
    }
    asio::io_context io(1);
    // Declared after the I/O context and therefore destroyed before it, which is the order the
    // shared connection count is made for.
    Site site(io, options);
    // A users file that cannot be loaded ends the start here. Going on could look like having no
    // users and print a link for making an admin.
    if (const std::string problem = site.users.load(); !problem.empty()) {
        std::cerr << "zephra-web: " << problem << "\n";
        return 1;
    }
    bool anySecure = false;
    for (const Listen &listen : options.listen)
        anySecure
            = anySecure || options.httpsEverywhere || !addressOf(listen.address).is_loopback();
    if (anySecure)
        setUpTls(site, options);

    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::string> urls;
    for (const Listen &listen : options.listen) {
        const auto address = addressOf(listen.address);
        const bool secure = options.httpsEverywhere || !address.is_loopback();
        listeners.push_back(
            std::make_unique<Listener>(site, tcp::endpoint(address, listen.port), secure));
        const std::string url = std::string(secure ? "https://" : "http://") + hostText(address)
            + ":" + std::to_string(listeners.back()->endpoint().port()) + "/";
        urls.push_back(url);
        std::cout << "zephra-web: serving " << url << "\n";
        listeners.back()->accept();
    }
    if (site.users.users().empty()) {
        // No handler runs before io.run(), so the token is in place before the first request is
        // handled. It stands after the # because browsers keep that part of an address to
        // themselves and do not send it.
        const std::string token = site.firstAdmin.issue(false);
        for (const std::string &url : urls)
            std::cout << "zephra-web: no user yet: make the first admin at " << url
                      << "#setup=" << token << " (the link works once)\n";
    }
    // The run below blocks, and output to a pipe or file is buffered, so the addresses and the
    // link might otherwise stay unseen.
    std::cout << std::flush;

    // The stream descriptor closes what it holds, so it gets a duplicate and leaves the original
    // to its owner.
    asio::posix::stream_descriptor signalled(io, ::dup(stopSignals.descriptor()));
    signalled.async_wait(asio::posix::stream_descriptor::wait_read, [&](beast::error_code error) {
        if (error)
            return;
        // New connections are stopped first, then the hub is closed, and only then the loop ends,
        // as nothing posted after io.stop() would still run.
        for (auto &listener : listeners)
            listener->close();
        site.hub.close();
        io.stop();
    });
    io.run();
    // A password check may still be running, and it posts its result to the I/O context. Waiting
    // here keeps that context alive until the pool is done; the posted results are no longer run.
    site.checkers.join();
    return 0;
}

} // namespace zephra::web
