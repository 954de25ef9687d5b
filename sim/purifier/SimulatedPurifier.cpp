/*
 * Models the purifier behind one BLE characteristic. on_write records each written command and
 * asks Model::answer for the reply text and the state change it brings. It then delivers the reply
 * at once or schedules it through after(), carrying the connection count read at write time.
 * deliver applies the drop and garble faults under the mutex, notifies outside it and records the
 * reply. record and append add exchanges to a bounded transcript and call the observer only after
 * the lock is released. All state lives in Model behind one mutex, which every setter and getter
 * also takes.
 */
#include "sim/purifier/SimulatedPurifier.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <regex>
#include <string_view>
#include <utility>

#include "kit/core/Log.h"

namespace sim {

namespace {

using kit::operator|;
using kit::ble::Bytes;
using kit::ble::CharacteristicProperty;
using kit::ble::UUID;

// Function-local statics build each UUID once, on first use, and hand out the same object
// afterwards.
const UUID& serviceUUID() {
    static const UUID uuid("FFE0");
    return uuid;
}

const UUID& characteristicUUID() {
    static const UUID uuid("FFE1");
    return uuid;
}

// Only sendRaw checks text against this limit; replies built by answer are not measured against
// it.
constexpr std::size_t kMaximumNotification = 20;

// The one characteristic carries commands in and replies out; reads are allowed as on the real
// device.
std::vector<kit::ble::SimulatedPeripheral::CharacteristicSpec> gattTable() {
    // One characteristic with three properties combined through kit's operator|; the purifier and
    // makeUnnamedDevice both register this table.
    return {{characteristicUUID(), CharacteristicProperty::Notify |
                                       CharacteristicProperty::WriteWithoutResponse |
                                       CharacteristicProperty::Read}};
}

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    // Every reply built here fits in 32 bytes under the setters' ranges; snprintf truncates rather
    // than overruns, and the string is built from the null-terminated buffer.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

// ">Set-ComfL1!" .. ">Set-ComfL4!": the mode, or none.
std::optional<int> modeOfCommand(std::string_view command) {
    constexpr std::string_view prefix = ">Set-ComfL";
    // Exactly the prefix, one character and '!': ">Set-ComfL3!" has 12 characters, so
    // ">Set-ComfL12!" or ">Set-ComfL3" fail here before the digit is looked at.
    if (command.size() != prefix.size() + 2 || !command.starts_with(prefix) ||
        command.back() != '!') {
        return std::nullopt;
    }
    const char digit = command[prefix.size()];
    // A digit outside 1..4, as in ">Set-ComfL0!", gives no mode, so answer goes on to the
    // instruction parse and then stays silent.
    if (digit < '1' || digit > '4') return std::nullopt;
    return digit - '0';
}

struct Instruction {
    int passengerCode = 0;
    int levelDigit = 0;
};

// ">Set-AQI:" p d "," outer "," inner "!", p 1 or 2, d 0..5, outer and inner plain digits. The
// degenerate forms the app can build (">Set-AQI:!", ">Set-AQI:13,,!") are not instructions.
std::optional<Instruction> parseInstruction(const std::string& command) {
    // Compiled once on first call. regex_match must cover the whole command, so text after '!'
    // rejects it. Only the passenger and level digits are captured; the two numbers after them
    // must be present but are not kept.
    static const std::regex pattern(R"(>Set-AQI:([12])([0-5]),[0-9]+,[0-9]+!)");
    std::smatch match;
    if (!std::regex_match(command, match, pattern)) return std::nullopt;
    // Each capture is a single character, so subtracting '0' gives its value:
    // ">Set-AQI:23,120,80!" yields passenger 2 and level 3.
    return Instruction{match.str(1)[0] - '0', match.str(2)[0] - '0'};
}

// Bytes that no UTF-8 decoder accepts (0xFF never occurs in UTF-8), as long as the reply.
Bytes garbled(const std::string& reply) {
    // Starts from the reply's bytes so the length matches; a reply shorter than two bytes is
    // padded so both leading marker bytes fit.
    Bytes bytes(reply.begin(), reply.end());
    if (bytes.size() < 2) bytes.resize(2);
    // The high bit goes on every byte, then the first two are overwritten with the fixed markers.
    for (auto& byte : bytes) byte |= 0x80;
    bytes[0] = 0xFF;
    bytes[1] = 0xFE;
    return bytes;
}

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

// Holds all purifier state and fault settings. Every field is read or written with `mutex` held;
// it is mutable so the const accessors can lock it.
struct SimulatedPurifier::Model {
    mutable std::mutex mutex;
    const kit::TimePoint start = kit::Clock::now();

    // These starting values are what a fresh purifier reports: ">Get-AQI!" answers ">G10ComfL2!"
    // before any instruction arrives.
    bool controlOn = true;
    int mode = 2;
    int passengerCode = 1;
    int instructedLevel = 0;
    // When set, replaces instructedLevel in replies. Instructions keep updating instructedLevel
    // underneath, so clearing the override reveals the last instructed digit.
    std::optional<int> levelOverride;
    int filterMinutes = 0;
    Activity activity = Activity::Running;
    int activitySeconds = 0;
    Loop loop = Loop::Inner;
    int share = 50;

    // Seconds; 0 makes on_write deliver inline instead of scheduling.
    double replyDelay = 0;
    // dropAll takes precedence over dropCount and leaves it untouched; garbleCount is spent only
    // by replies that are not dropped.
    int dropCount = 0;
    bool dropAll = false;
    int garbleCount = 0;
    // Counts connections, so that a reply due after its link dropped is not sent on a new one.
    std::uint64_t connection = 0;

    // The latest exchanges, at most `transcriptLimit` of them (none: every one).
    std::deque<Exchange> transcript;
    std::optional<std::size_t> transcriptLimit = SimulatedPurifier::kDefaultTranscriptLimit;
    std::function<void(const Exchange&)> observer;

    // Caller holds the mutex.
    void trimTranscript() {
        // With no limit the transcript grows without bound.
        if (!transcriptLimit) return;
        while (transcript.size() > *transcriptLimit) transcript.pop_front();
    }

    double secondsSinceStart() const { return kit::toSeconds(kit::Clock::now() - start); }

    // Caller holds the mutex.
    int levelDigit() const { return levelOverride.value_or(instructedLevel); }

    // Caller holds the mutex.
    std::string statusReply() const {
        // Control off overrides every activity.
        if (!controlOn) return ">GN/A!";
        switch (activity) {
            case Activity::Running:
                // share is kept in 0..100, so %03d always gives three digits: Outer at 7 % replies
                // ">GOut007!".
                return format(loop == Loop::Inner ? ">GInt%03d!" : ">GOut%03d!", share);
            case Activity::SuspendedInner:
                // The three suspended replies carry no leading '>', unlike all the others here.
                return format("GI%03d!", activitySeconds);
            case Activity::SuspendedOuter:
                return format("GO%03d!", activitySeconds);
            case Activity::SuspendedAll:
                return format("GA%03d!", activitySeconds);
            case Activity::FastClean:
                return format(">GF%03d!", activitySeconds);
        }
        // Reached only if activity holds a value outside the listed cases.
        return ">GN/A!";
    }

    // The reply to `command`, with the state change it asks for; none when the purifier keeps
    // silent. Takes the mutex.
    std::optional<std::string> answer(const std::string& command) {
        // One lock covers both the reply and the state change, so a setter on another thread
        // cannot slip between them.
        std::lock_guard lock(mutex);
        if (command == ">SysCon!") return controlOn ? ">CtrStat-E!" : ">CtrStat-D!";
        if (command == ">Set-EnCtr!") {
            controlOn = true;
            return ">EnCtr-F!";
        }
        if (command == ">Set-DisCtr!") {
            controlOn = false;
            return ">DisCtr-F!";
        }
        if (command == ">Get-PMCTime!") return format(">Get:%03d!", filterMinutes);
        if (command == ">Get-AQI!") {
            // Uses the effective level digit, so an override shows here as well.
            return format(">G%d%dComfL%d!", passengerCode, levelDigit(), mode);
        }
        if (command == ">Get-Status!") return statusReply();
        // Exact commands are tried first; mode and instruction parsing run only for anything else.
        if (auto selected = modeOfCommand(command)) {
            mode = *selected;
            return format(">S-ComfL%d!", mode);
        }
        if (auto instruction = parseInstruction(command)) {
            passengerCode = instruction->passengerCode;
            instructedLevel = instruction->levelDigit;
            // The acknowledgement echoes the override when one is set, not necessarily the digit
            // just instructed.
            return format(">S%d%dSet-OK!", passengerCode, levelDigit());
        }
        return std::nullopt;
    }

    // Adds `exchange` to the transcript and answers the observer to tell. Takes the mutex.
    std::function<void(const Exchange&)> append(const Exchange& exchange) {
        // Trimming right after the push keeps the size at or below the limit. The observer is
        // copied out under the lock so that record can call it unlocked.
        std::lock_guard lock(mutex);
        transcript.push_back(exchange);
        trimTranscript();
        return observer;
    }

    // The observer is called outside the lock, so that it may ask for the transcript itself.
    void record(const Exchange& exchange) {
        // An empty std::function tests false, so with no observer nothing is called.
        if (auto current = append(exchange)) current(exchange);
    }

    // Sends a reply as it falls due, applying the loss and garbling faults.
    void deliver(SimulatedPurifier& purifier, const std::string& reply,
                 std::uint64_t forConnection) {
        // Built before the lock; the time and the fault flags are filled in under it.
        Exchange exchange{.direction = Exchange::Direction::Reply, .text = reply};
        Bytes bytes(reply.begin(), reply.end());
        {
            std::lock_guard lock(mutex);
            // on_connect and on_disconnect both bump the counter, so a reply captured before
            // either event is discarded here without being logged or recorded.
            if (forConnection != connection) return;
            exchange.time = secondsSinceStart();
            // Dropping is decided before garbling: with dropCount 1 and garbleCount 1, the first
            // reply is dropped and the second garbled.
            if (dropAll || dropCount > 0) {
                if (!dropAll) --dropCount;
                exchange.dropped = true;
            } else if (garbleCount > 0) {
                --garbleCount;
                bytes = garbled(reply);
                exchange.garbled = true;
                exchange.text.assign(bytes.begin(), bytes.end());
            }
        }
        // A dropped reply skips notify but is still recorded; a reply that notify refuses is
        // logged and left out of the transcript.
        if (!exchange.dropped && !purifier.notify(characteristicUUID(), bytes)) {
            kit::log("SimulatedPurifier: nobody listens; reply \"" + reply + "\" not sent");
            return;
        }
        record(exchange);
    }
};

std::shared_ptr<SimulatedPurifier> SimulatedPurifier::create(std::string serialName,
                                                             std::string identifier) {
    // An empty identifier is derived from the serial name, e.g. "A1" becomes "purifier-A1".
    if (identifier.empty()) identifier = "purifier-" + serialName;
    // The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is
    // required, because on_write calls shared_from_this for delayed replies.
    return std::shared_ptr<SimulatedPurifier>(
        new SimulatedPurifier(std::move(serialName), std::move(identifier)));
}

SimulatedPurifier::SimulatedPurifier(std::string serialName, std::string identifier)
    : kit::ble::SimulatedPeripheral(std::move(identifier), std::move(serialName), {serviceUUID()}),
      model_(std::make_unique<Model>()) {
    // Registers the command characteristic under the advertised service.
    addService(serviceUUID(), gattTable());
}

SimulatedPurifier::~SimulatedPurifier() = default;

void SimulatedPurifier::setControlOn(bool on) {
    std::lock_guard lock(model_->mutex);
    model_->controlOn = on;
}

bool SimulatedPurifier::isControlOn() const {
    std::lock_guard lock(model_->mutex);
    return model_->controlOn;
}

void SimulatedPurifier::setMode(int mode) {
    // Each setter range-checks before locking and leaves the state unchanged on a rejected value.
    if (!inRange(mode, 1, 4)) {
        kit::logf("SimulatedPurifier: mode %d ignored (1..4)", mode);
        return;
    }
    std::lock_guard lock(model_->mutex);
    model_->mode = mode;
}

int SimulatedPurifier::mode() const {
    std::lock_guard lock(model_->mutex);
    return model_->mode;
}

void SimulatedPurifier::setPassengerCode(int code) {
    if (!inRange(code, 1, 2)) {
        kit::logf("SimulatedPurifier: passenger code %d ignored (1 or 2)", code);
        return;
    }
    std::lock_guard lock(model_->mutex);
    model_->passengerCode = code;
}

int SimulatedPurifier::passengerCode() const {
    std::lock_guard lock(model_->mutex);
    return model_->passengerCode;
}

void SimulatedPurifier::setLevelDigit(std::optional<int> digit) {
    // nullopt passes the check and clears the override.
    if (digit && !inRange(*digit, 0, 9)) {
        kit::logf("SimulatedPurifier: level digit %d ignored (0..9)", *digit);
        return;
    }
    std::lock_guard lock(model_->mutex);
    model_->levelOverride = digit;
}

void SimulatedPurifier::setFilterMinutes(int minutes) {
    if (!inRange(minutes, 0, 999)) {
        kit::logf("SimulatedPurifier: filter time %d ignored (0..999)", minutes);
        return;
    }
    std::lock_guard lock(model_->mutex);
    model_->filterMinutes = minutes;
}

void SimulatedPurifier::setActivity(Activity activity, int seconds) {
    if (!inRange(seconds, 0, 999)) {
        kit::logf("SimulatedPurifier: activity seconds %d ignored (0..999)", seconds);
        return;
    }
    std::lock_guard lock(model_->mutex);
    model_->activity = activity;
    model_->activitySeconds = seconds;
}

void SimulatedPurifier::setRunningShare(Loop loop, int percent) {
    if (!inRange(percent, 0, 100)) {
        kit::logf("SimulatedPurifier: share %d ignored (0..100)", percent);
        return;
    }
    std::lock_guard lock(model_->mutex);
    model_->loop = loop;
    model_->share = percent;
}

void SimulatedPurifier::setReplyDelay(double seconds) {
    // The negated test also turns NaN away.
    if (!(seconds >= 0)) {
        kit::logf("SimulatedPurifier: reply delay %g ignored", seconds);
        return;
    }
    std::lock_guard lock(model_->mutex);
    model_->replyDelay = seconds;
}

void SimulatedPurifier::dropNextReplies(int count) {
    if (count < 0) {
        kit::logf("SimulatedPurifier: drop count %d ignored", count);
        return;
    }
    std::lock_guard lock(model_->mutex);
    // Replaces any remaining count rather than adding to it; 0 cancels pending drops.
    model_->dropCount = count;
}

void SimulatedPurifier::dropAllReplies(bool drop) {
    std::lock_guard lock(model_->mutex);
    // While on, every reply is dropped and dropCount is kept as it is for when the flag is
    // cleared.
    model_->dropAll = drop;
}

void SimulatedPurifier::garbleNextReplies(int count) {
    if (count < 0) {
        kit::logf("SimulatedPurifier: garble count %d ignored", count);
        return;
    }
    std::lock_guard lock(model_->mutex);
    // Replaces any remaining count; 0 cancels pending garbling.
    model_->garbleCount = count;
}

bool SimulatedPurifier::sendRaw(const std::string& text) {
    // The limit counts bytes of `text`; a refused text is not recorded at all.
    if (text.size() > kMaximumNotification) return false;
    if (!notify(characteristicUUID(), Bytes(text.begin(), text.end()))) return false;
    // Recorded only after notify accepted it, never flagged as dropped or garbled.
    Exchange exchange{.direction = Exchange::Direction::Reply, .text = text};
    {
        std::lock_guard lock(model_->mutex);
        exchange.time = model_->secondsSinceStart();
    }
    // The transcript holds the text at once; the observer hears of it on the radio's queue
    // only, whichever thread called here.
    if (auto observer = model_->append(exchange)) {
        // The task captures its own observer and exchange, so a later setTranscriptObserver does
        // not change this call.
        after(0, [observer = std::move(observer), exchange] { observer(exchange); });
    }
    return true;
}

void SimulatedPurifier::setTranscriptLimit(std::optional<std::size_t> limit) {
    std::lock_guard lock(model_->mutex);
    model_->transcriptLimit = limit;
    // Trims at once, so lowering the limit discards the oldest entries now.
    model_->trimTranscript();
}

std::vector<SimulatedPurifier::Exchange> SimulatedPurifier::transcript() const {
    std::lock_guard lock(model_->mutex);
    return {model_->transcript.begin(), model_->transcript.end()};
}

std::vector<std::string> SimulatedPurifier::commands() const {
    std::lock_guard lock(model_->mutex);
    std::vector<std::string> texts;
    for (const auto& exchange : model_->transcript) {
        // Only commands are kept; replies, dropped ones included, are skipped.
        if (exchange.direction == Exchange::Direction::Command) texts.push_back(exchange.text);
    }
    return texts;
}

void SimulatedPurifier::clearTranscript() {
    std::lock_guard lock(model_->mutex);
    // The limit and observer stay as they are.
    model_->transcript.clear();
}

void SimulatedPurifier::setTranscriptObserver(std::function<void(const Exchange&)> observer) {
    std::lock_guard lock(model_->mutex);
    model_->observer = std::move(observer);
}

void SimulatedPurifier::on_connect() {
    std::lock_guard lock(model_->mutex);
    // Any change of link invalidates replies still waiting from the previous one.
    ++model_->connection;
}

void SimulatedPurifier::on_disconnect() {
    std::lock_guard lock(model_->mutex);
    ++model_->connection;
}

void SimulatedPurifier::on_write(const kit::ble::UUID& characteristic,
                                 const kit::ble::Bytes& value) {
    // Writes to any other characteristic are ignored and not recorded.
    if (characteristic != characteristicUUID()) return;
    const std::string command(value.begin(), value.end());
    Exchange exchange{.direction = Exchange::Direction::Command, .text = command};
    {
        std::lock_guard lock(model_->mutex);
        exchange.time = model_->secondsSinceStart();
    }
    // The command is recorded before the reply is computed, so it precedes its reply in the
    // transcript even when the reply is delivered inline.
    model_->record(exchange);

    // answer takes its own lock; delay and connection are read in a separate lock afterwards, so a
    // delay changed in between already applies to this reply.
    const auto reply = model_->answer(command);
    if (!reply) return;
    double delay = 0;
    std::uint64_t connection = 0;
    {
        std::lock_guard lock(model_->mutex);
        delay = model_->replyDelay;
        connection = model_->connection;
    }
    // Zero delivers on the calling thread, with no scheduling.
    if (delay == 0) {
        model_->deliver(*this, *reply, connection);
        return;
    }
    // A weak pointer lets a purifier destroyed before the delay ends skip delivery instead of
    // being kept alive by the task.
    std::weak_ptr<SimulatedPurifier> weak =
        std::static_pointer_cast<SimulatedPurifier>(shared_from_this());
    after(delay, [weak, text = *reply, connection] {
        if (auto self = weak.lock()) self->model_->deliver(*self, text, connection);
    });
}

std::shared_ptr<kit::ble::SimulatedPeripheral> makeUnnamedDevice(
    std::string identifier, std::optional<std::string> connectedName) {
    // A plain SimulatedPeripheral, not a SimulatedPurifier, so none of the command handling above
    // applies to it.
    auto device = std::make_shared<kit::ble::SimulatedPeripheral>(
        std::move(identifier), std::nullopt, std::vector<UUID>{serviceUUID()});
    device->addService(serviceUUID(), gattTable());
    device->setConnectedName(std::move(connectedName));
    return device;
}

}  // namespace sim
