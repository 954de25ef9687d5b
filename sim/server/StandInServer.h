#pragma once
// The stand-in of the maker's HTTP server, on loopback (cpp-httplib).
//
// It answers the API of MakerApi from a state seeded by a JSON fixture, records the latest
// requests (method, path, raw query and the decoded pairs in order) and can be told to answer a
// path with a fault: an HTTP error, a body that is not JSON, a delay, or a dropped connection.
//
//     sim::StandInServer
//     server(*sim::StandInServer::loadFixture(sim::StandInServer::demoFixturePath()));
//     server.start();                       // 127.0.0.1, any free port
//     settings: {"serverBaseURL": server.baseURL()}
//
// Thread-safe; requests are answered on the server's own threads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kit/core/Value.h"
#include "sim/server/MakerApi.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace sim {

struct RecordedRequest {
    std::string method;
    std::string path;
    // The query as it came, before any decoding ("" when there is none).
    std::string rawQuery;
    // The decoded name/value pairs, in order ("+" reads as a blank, as form decoding has it).
    QueryPairs query;

    // The first value of `name`; none when the query has no such name.
    std::optional<std::string> value(std::string_view name) const;
};

struct Fault {
    enum class Kind { HttpError, NonJson, Delay, DropConnection, LoseReply, Reply };

    Kind kind = Kind::HttpError;
    int status = 500;
    double delaySeconds = 0;
    // The JSON body of a Reply.
    kit::Value body;

    // Answers with `status` and a plain-text body.
    static Fault httpError(int status = 500);
    // Answers 200 with an HTML body.
    static Fault nonJson();
    // Answers normally after `seconds` of real time. On a test's manual clock the request does not
    // hold virtual time meanwhile (kit::RunLoopImplementation::waitExcused): the hold that the
    // request names in its kit::kTimeHoldHeader is excused, and no other.
    static Fault delay(double seconds);
    // Sends the status line and headers of a JSON reply, then closes the connection before the
    // body.
    static Fault dropConnection();
    // Handles the request as the API would (its state changes), then closes the connection
    // before the body: the answer is lost on its way back.
    static Fault loseReply();
    // Answers 200 with `body` as JSON instead of the API's own answer (replies the API never
    // gives: a refusal of a request it always grants, values of another type).
    static Fault reply(kit::Value body);
};

class StandInServer {
public:
    explicit StandInServer(const kit::Value& fixture, MakerApi::Clock clock = {});
    ~StandInServer();

    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // Reads a fixture file: a JSON object. None, with `error` telling why, otherwise.
    static std::optional<kit::Value> loadFixture(const std::filesystem::path& file,
                                                 std::string* error = nullptr);
    // sim/server/fixtures/demo.json of the source tree.
    static std::filesystem::path demoFixturePath();

    // Binds 127.0.0.1 at `port` (0: any free port) and starts answering. False, with `error` set,
    // when the port cannot be bound or the server already runs.
    bool start(int port = 0, std::string* error = nullptr);
    // Stops answering and ends delays under way; idempotent.
    void stop();

    int port() const;
    // "http://127.0.0.1:<port>".
    std::string baseURL() const;

    // How many requests are kept at most, the latest ones, unless told otherwise: a server that
    // runs for hours (the program's world) must not grow without end.
    static constexpr std::size_t kDefaultRequestLimit = 500;
    // Keeps at most `limit` requests, the latest ones (older ones are let go at once); none keeps
    // every request from now on, for a test that reads them all.
    void setRequestLimit(std::optional<std::size_t> limit);

    // The recorded requests, oldest first (the latest ones, see above).
    std::vector<RecordedRequest> requests() const;
    // The recorded requests of one path.
    std::vector<RecordedRequest> requests(std::string_view path) const;
    void clearRequests();

    // Answers every later request of `path` with `fault`, until cleared.
    void setFault(const std::string& path, Fault fault);
    void clearFault(const std::string& path);
    // Answers every request with `fault` (a path's own fault comes first); none clears it.
    void setFaultForEveryPath(std::optional<Fault> fault);
    // Lets every delayed answer go: those under way are sent now, and later requests are answered
    // without delay until a fault is set or cleared again. A test holds an answer back with a long
    // delay and lets it go once it has looked at the state before it.
    void releaseDelayedAnswers();

    // A copy of the API's state.
    kit::Value state() const;
    // See MakerApi::setPaymentConfirmation.
    void setPaymentConfirmation(MakerApi::PaymentConfirmation confirmation) {
        api_.setPaymentConfirmation(std::move(confirmation));
    }

private:
    void answer(const httplib::Request& request, httplib::Response& response);
    // Lets go of the oldest requests beyond the limit. Caller holds the mutex.
    void trimRequests();
    // Waits `seconds`, until stop() or until releaseDelayedAnswers is called past the count
    // `releases`; answers false when stopped. On a test's manual clock the
    // client's hold `hold` (see kit::kTimeHoldHeader) is excused meanwhile.
    bool waitFor(double seconds, std::uint64_t hold, std::uint64_t releases);

    MakerApi api_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    // stopped_, for delays on the app's clock, which look at it under the clock's own lock.
    std::atomic<bool> stopRequested_ = false;
    // Counts releaseDelayedAnswers calls: a delay ends when it changes.
    std::atomic<std::uint64_t> releases_ = 0;
    // Set by releaseDelayedAnswers until a fault is set or cleared.
    bool delaysReleased_ = false;
    // The latest requests, at most `requestLimit_` of them (none: every one).
    std::deque<RecordedRequest> requests_;
    std::optional<std::size_t> requestLimit_ = kDefaultRequestLimit;
    std::unordered_map<std::string, Fault> faults_;
    std::optional<Fault> everyPathFault_;
};

}  // namespace sim
