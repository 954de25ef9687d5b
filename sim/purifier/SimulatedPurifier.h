#pragma once
// The in-car purifier on the simulated radio. It advertises service FFE0 under its serial name
// (a vehicle's "deviceSn") and answers the ASCII commands written to FFE1 with one notification
// each (at most 20 bytes), as the real purifier does:
//
//   ">SysCon!"          control status  ">CtrStat-E!" (on) or ">CtrStat-D!" (off)
//   ">Set-EnCtr!"       control on      ">EnCtr-F!"
//   ">Set-DisCtr!"      control off     ">DisCtr-F!"
//   ">Get-PMCTime!"     filter minutes  ">Get:" + three digits + "!"
//   ">Set-AQI:pd,OOO,III!"  instruction ">S" + p + level digit + "Set-OK!" (11 characters)
//   ">Set-ComfLm!"      driving mode    ">S-ComfLm!"
//   ">Get-AQI!"         mode query      ">G" + p + level digit + "ComfL" + m + "!" (11 characters)
//   ">Get-Status!"      status          running: ">GInt" or ">GOut" + three-digit share + "!";
//                                       suspended: "GI", "GO" or "GA" + three-digit seconds + "!";
//                                       fast clean: ">GF" + seconds + "!"; control off: ">GN/A!"
//
// Anything else, a malformed instruction included, gets no answer. Replies can be delayed, lost
// or garbled on demand, and any raw text can be sent. The latest commands and replies are kept
// in a transcript. The behaviour runs on the radio's queue; the setters may be called from any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/ble/simulated/SimulatedPeripheral.h"
#include "kit/core/Clock.h"

namespace sim {

class SimulatedPurifier : public kit::ble::SimulatedPeripheral {
public:
    enum class Activity {
        Running,
        // Self-controlled suspension; the status reply names the variant.
        SuspendedInner,  // "GI"
        SuspendedOuter,  // "GO"
        SuspendedAll,    // "GA"
        FastClean,       // ">GF"
    };

    struct Exchange {
        enum class Direction { Command, Reply };
        // Seconds on the run loop's clock since the purifier was made.
        double time = 0;
        Direction direction = Direction::Command;
        std::string text;
        // A reply that was dropped on purpose (never sent).
        bool dropped = false;
        // A reply garbled on purpose; `text` then holds the bytes that were sent instead.
        bool garbled = false;
    };

    // `serialName`: the advertised name; `identifier`: the radio identifier (made from the name
    // when empty).
    static std::shared_ptr<SimulatedPurifier> create(std::string serialName,
                                                     std::string identifier = {});
    ~SimulatedPurifier() override;

    // The purifier's state, as its replies report it. A new purifier has its control on, mode 2,
    // passenger code 1, level digit 0, filter time 0, and runs with an inner share of 50 %.
    // Values outside the ranges given below are ignored with a log line.
    void setControlOn(bool on);
    bool isControlOn() const;
    // Driving mode 1..4 ("ComfL1".."ComfL4"); 2 at start.
    void setMode(int mode);
    int mode() const;
    // Passenger code 1 or 2 as last instructed; 1 at start.
    void setPassengerCode(int code);
    int passengerCode() const;
    // The in-car level digit reported in the instruction acknowledgement and the mode answer:
    // the instruction's level digit unless set here (0..9; none goes back to the instruction's).
    void setLevelDigit(std::optional<int> digit);
    // Filter running time reported to the filter query, 0..999.
    void setFilterMinutes(int minutes);
    // The activity the status poll reports; `seconds` (0..999) is the count shown while
    // suspended or fast cleaning.
    void setActivity(Activity activity, int seconds = 0);
    // The share (percent, 0..100) and the loop reported while running.
    enum class Loop { Inner, Outer };
    void setRunningShare(Loop loop, int percent);

    // Faults: replies sent this many seconds after the command (0 at start); the next `count`
    // replies are lost; the next `count` replies are garbled (bytes that are not UTF-8). Losing
    // and garbling count the replies as they fall due. A reply still waiting when the link drops
    // is never sent, not even on a later connection.
    void setReplyDelay(double seconds);
    void dropNextReplies(int count);
    void dropAllReplies(bool drop);
    void garbleNextReplies(int count);
    // Sends `text` as one notification now (on the radio's queue); false when nobody listens or
    // it is longer than 20 bytes. Raw texts bypass the delay, drop and garble faults.
    bool sendRaw(const std::string& text);

    // How many exchanges the transcript keeps at most, the latest ones, unless told otherwise:
    // a purifier that runs for hours (the program's world) must not grow without end.
    static constexpr std::size_t kDefaultTranscriptLimit = 1000;
    // Keeps at most `limit` exchanges, the latest ones (older ones are let go at once); none keeps
    // every exchange from now on, for a test that reads the whole transcript.
    void setTranscriptLimit(std::optional<std::size_t> limit);

    // The commands received and replies sent, in order (the latest ones, see above).
    std::vector<Exchange> transcript() const;
    std::vector<std::string> commands() const;
    void clearTranscript();
    // Called on the radio's queue for each exchange as it happens (the demo prints them).
    void setTranscriptObserver(std::function<void(const Exchange&)> observer);

protected:
    void on_connect() override;
    void on_disconnect() override;
    void on_write(const kit::ble::UUID& characteristic, const kit::ble::Bytes& value) override;

private:
    SimulatedPurifier(std::string serialName, std::string identifier);
    struct Model;
    std::unique_ptr<Model> model_;
};

// An FFE0 device that advertises no name; once connected it reveals `connectedName` (none: it
// never gives one). It answers nothing.
std::shared_ptr<kit::ble::SimulatedPeripheral> makeUnnamedDevice(
    std::string identifier, std::optional<std::string> connectedName = std::nullopt);

}  // namespace sim
