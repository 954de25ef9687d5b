#include "sim/server/StandInServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "kit/core/RunLoop.h"
#include "kit/core/RunLoopImplementation.h"

namespace sim {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding of one query component: "+" is a blank, "%XX" a byte; a "%" without two hex
// digits after it stays as it is.
std::string decodeComponent(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            decoded.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                   hexDigit(text[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(c);
        }
    }
    return decoded;
}

QueryPairs decodeQuery(std::string_view raw) {
    QueryPairs pairs;
    size_t start = 0;
    while (start <= raw.size()) {
        size_t end = raw.find('&', start);
        if (end == std::string_view::npos) end = raw.size();
        std::string_view piece = raw.substr(start, end - start);
        if (!piece.empty()) {
            size_t equals = piece.find('=');
            if (equals == std::string_view::npos) {
                pairs.emplace_back(decodeComponent(piece), std::string());
            } else {
                pairs.emplace_back(decodeComponent(piece.substr(0, equals)),
                                   decodeComponent(piece.substr(equals + 1)));
            }
        }
        start = end + 1;
    }
    return pairs;
}

// A JSON reply whose length is announced and whose body is never written: the connection
// closes with the body missing.
void dropBody(httplib::Response& response) {
    response.set_content_provider(64, "application/json",
                                  [](size_t, size_t, httplib::DataSink&) { return false; });
}

// The id of the client's hold on the test's manual clock that the request names (see
// kit::kTimeHoldHeader); 0 when it names none.
std::uint64_t holdOf(const httplib::Request& request) {
    const std::string text = request.get_header_value(kit::kTimeHoldHeader);
    std::uint64_t hold = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hold);
    return error == std::errc() && end == text.data() + text.size() ? hold : 0;
}

}  // namespace

std::optional<std::string> RecordedRequest::value(std::string_view name) const {
    for (const auto& [key, value] : query) {
        if (key == name) return value;
    }
    return std::nullopt;
}

Fault Fault::httpError(int status) { return Fault{Kind::HttpError, status, 0, {}}; }
Fault Fault::nonJson() { return Fault{Kind::NonJson, 200, 0, {}}; }
Fault Fault::delay(double seconds) { return Fault{Kind::Delay, 200, seconds, {}}; }
Fault Fault::dropConnection() { return Fault{Kind::DropConnection, 200, 0, {}}; }
Fault Fault::loseReply() { return Fault{Kind::LoseReply, 200, 0, {}}; }
Fault Fault::reply(kit::Value body) { return Fault{Kind::Reply, 200, 0, std::move(body)}; }

StandInServer::StandInServer(const kit::Value& fixture, MakerApi::Clock clock)
    : api_(fixture, std::move(clock)), server_(std::make_unique<httplib::Server>()) {
    // The handlers run only between start() and stop(), and the destructor stops the server
    // before anything they reach goes away.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);
    // HTTP/1.1 gives a request with neither Content-Length nor Transfer-Encoding an empty body.
    // cpp-httplib instead reads the body of such a POST (PUT, PATCH, DELETE) until the client
    // closes the connection, and answers 400 when its read time-out comes first; so these
    // requests are answered here, before it starts reading.
    server_->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            const bool bodyExpected = request.method == "POST" || request.method == "PUT" ||
                                      request.method == "PATCH" || request.method == "DELETE";
            if (!bodyExpected || request.has_header("Content-Length") ||
                request.has_header("Transfer-Encoding"))
                return httplib::Server::HandlerResponse::Unhandled;
            answer(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
    // One request per connection: a client that keeps its connections (libcurl does) would
    // otherwise hold a server thread, and stop(), until the keep-alive time-out.
    server_->set_keep_alive_max_count(1);
    // Address reuse lets a restarted demo take its port at once; port sharing (cpp-httplib's other
    // default) would let two servers answer on one port, so it stays off.
    server_->set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
}

StandInServer::~StandInServer() { stop(); }

std::optional<kit::Value> StandInServer::loadFixture(const std::filesystem::path& file,
                                                     std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read the fixture " + file.string();
        return std::nullopt;
    }
    std::stringstream content;
    content << in.rdbuf();
    kit::Value fixture = kit::Value::parse(content.str(), nullptr, /*allow_exceptions=*/false);
    if (fixture.is_discarded() || !fixture.is_object()) {
        if (error) *error = "the fixture " + file.string() + " is not a JSON object";
        return std::nullopt;
    }
    return fixture;
}

std::filesystem::path StandInServer::demoFixturePath() {
    return std::filesystem::path(SIM_SERVER_SOURCE_DIR) / "fixtures" / "demo.json";
}

bool StandInServer::start(int port, std::string* error) {
    {
        std::lock_guard lock(mutex_);
        if (thread_.joinable() || stopped_) {
            if (error) *error = "the server has already been started";
            return false;
        }
    }
    const char* host = "127.0.0.1";
    int bound = port == 0 ? server_->bind_to_any_port(host)
                          : (server_->bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        if (error) *error = "cannot listen on " + std::string(host) + ":" + std::to_string(port);
        return false;
    }
    port_ = bound;
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    // The socket accepts connections from here on; stop() additionally needs the accept loop to
    // have started, so wait for it, within a bound.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void StandInServer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopRequested_ = true;
    stopping_.notify_all();
    if (auto loop = kit::RunLoop::implementation()) loop->interruptExcusedWaits();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

int StandInServer::port() const { return port_; }

std::string StandInServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void StandInServer::setRequestLimit(std::optional<std::size_t> limit) {
    std::lock_guard lock(mutex_);
    requestLimit_ = limit;
    trimRequests();
}

void StandInServer::trimRequests() {
    if (!requestLimit_) return;
    while (requests_.size() > *requestLimit_) requests_.pop_front();
}

std::vector<RecordedRequest> StandInServer::requests() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

std::vector<RecordedRequest> StandInServer::requests(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const auto& request : requests_) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

void StandInServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void StandInServer::setFault(const std::string& path, Fault fault) {
    std::lock_guard lock(mutex_);
    delaysReleased_ = false;
    faults_[path] = fault;
}

void StandInServer::clearFault(const std::string& path) {
    std::lock_guard lock(mutex_);
    delaysReleased_ = false;
    faults_.erase(path);
}

void StandInServer::setFaultForEveryPath(std::optional<Fault> fault) {
    std::lock_guard lock(mutex_);
    delaysReleased_ = false;
    everyPathFault_ = fault;
}

kit::Value StandInServer::state() const { return api_.state(); }

bool StandInServer::waitFor(double seconds, std::uint64_t hold, std::uint64_t releases) {
    auto ended = [this, releases] { return stopRequested_.load() || releases_.load() != releases; };
    const auto duration = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
    // A delay on purpose does not hold a test's manual clock: virtual time goes on meanwhile as
    // the test lets it, and the answer, once sent, holds it again until it has been handled. Only
    // this request's own hold is excused; every other transfer keeps holding time.
    if (auto loop = kit::RunLoop::implementation()) {
        loop->waitExcused(hold, duration, ended);
    } else {
        std::unique_lock lock(mutex_);
        stopping_.wait_for(lock, duration, ended);
    }
    return !stopRequested_.load();
}

void StandInServer::releaseDelayedAnswers() {
    {
        // Taken so that a delay between looking at the count and starting its wait sees the change.
        std::lock_guard lock(mutex_);
        ++releases_;
        delaysReleased_ = true;
    }
    stopping_.notify_all();
    if (auto loop = kit::RunLoop::implementation()) loop->interruptExcusedWaits();
}

void StandInServer::answer(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest record;
    record.method = request.method;
    record.path = request.path;
    if (size_t question = request.target.find('?'); question != std::string::npos) {
        record.rawQuery = request.target.substr(question + 1);
        if (size_t hash = record.rawQuery.find('#'); hash != std::string::npos)
            record.rawQuery.resize(hash);
    }
    record.query = decodeQuery(record.rawQuery);

    std::optional<Fault> fault;
    // The releases of delayed answers so far: a later one ends this request's delay.
    std::uint64_t releases = 0;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(record);
        trimRequests();
        if (auto found = faults_.find(record.path); found != faults_.end()) {
            fault = found->second;
        } else {
            fault = everyPathFault_;
        }
        if (fault && fault->kind == Fault::Kind::Delay && delaysReleased_) fault.reset();
        releases = releases_;
    }

    if (fault) {
        switch (fault->kind) {
            case Fault::Kind::HttpError:
                response.status = fault->status;
                response.set_content("Internal Server Error", "text/plain");
                return;
            case Fault::Kind::Reply:
                response.status = 200;
                response.set_content(fault->body.dump(), "application/json");
                return;
            case Fault::Kind::NonJson:
                response.status = 200;
                response.set_content("<html><body>Service temporarily unavailable</body></html>",
                                     "text/html");
                return;
            case Fault::Kind::DropConnection:
                response.status = 200;
                dropBody(response);
                return;
            case Fault::Kind::Delay:
                if (!waitFor(fault->delaySeconds, holdOf(request), releases)) {
                    response.status = 503;
                    return;
                }
                break;
            case Fault::Kind::LoseReply:
                break;
        }
    }

    std::optional<kit::Value> reply;
    try {
        reply = api_.handle(record.method, record.path, record.query);
    } catch (const std::exception&) {
        response.status = 500;
        response.set_content("Internal Server Error", "text/plain");
        return;
    }
    if (!reply) {
        response.status = 404;
        response.set_content("Not Found", "text/plain");
        return;
    }
    response.status = 200;
    if (fault && fault->kind == Fault::Kind::LoseReply) {
        dropBody(response);
        return;
    }
    // Texts taken from queries may hold bytes that are not UTF-8; they are replaced, not fatal.
    response.set_content(reply->dump(-1, ' ', false, kit::Value::error_handler_t::replace),
                         "application/json;charset=UTF-8");
}

}  // namespace sim
