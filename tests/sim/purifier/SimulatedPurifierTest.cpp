// The simulated purifier, driven the way the app drives it: a central manager on a simulated
// radio scans for FFE0, connects, subscribes to FFE1 and writes commands; every notification is
// collected with its time on the manual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kit/ble/CentralManager.h"
#include "kit/ble/Peripheral.h"
#include "kit/ble/simulated/SimulatedRadio.h"
#include "kit/core/Log.h"
#include "kit/core/Queue.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/store/Bundle.h"
#include "kit/store/PropertyList.h"
#include "sim/purifier/SimulatedPurifier.h"

namespace {

using kit::ble::Bytes;
using kit::ble::CharacteristicProperty;
using kit::ble::UUID;
using sim::SimulatedPurifier;
using Direction = SimulatedPurifier::Exchange::Direction;

// The scan filters on this service and discovery asks only for it; kCharacteristic is the one
// subscribed to and written, so a peripheral offering FFE0 without FFE1 never reaches the
// subscribed state.
const UUID kService("FFE0");
const UUID kCharacteristic("FFE1");

// The central side: finds peripherals, connects, subscribes to FFE1 and keeps what arrives.
class Central : public kit::ble::CentralManagerDelegate,
                public kit::ble::PeripheralDelegate,
                public std::enable_shared_from_this<Central> {
public:
    // One notification as delivered: time is read from the environment's manual clock at delivery,
    // not at the write, and text() copies the bytes unchanged so that garbled, non-UTF-8 replies
    // can still be compared with the purifier's transcript.
    struct Received {
        double time = 0;
        Bytes value;
        std::string text() const { return {value.begin(), value.end()}; }
    };
    // Every discovery report is appended, repeats included; find returns the first entry whose
    // identifier matches.
    struct Found {
        std::shared_ptr<kit::ble::Peripheral> peripheral;
        kit::ble::AdvertisementData advertisement;
    };

    // Only a reference to the environment is kept, so it must outlive the Central; the fixtures
    // declare env before central, which destroys central first.
    explicit Central(const kit::TaskEnvironment& env) : env_(env) {}

    // Must be called only once the Central is owned by a shared_ptr, because weak_from_this yields
    // an empty pointer otherwise and the manager would have no delegate to report to.
    void start() { manager = kit::ble::CentralManager::create(weak_from_this(), queue_); }

    // No state is tracked: SetUp starts scanning right after start, and the tests run the clock
    // before looking at results.
    void centralManagerDidUpdateState(kit::ble::CentralManager&) override {}

    void centralManagerDidDiscoverPeripheral(
        kit::ble::CentralManager&, const std::shared_ptr<kit::ble::Peripheral>& peripheral,
        const kit::ble::AdvertisementData& advertisement, int) override {
        // Only recorded here; the tests choose among entries later through find.
        found.push_back({peripheral, advertisement});
    }

    // First link of the chain connect, services, characteristics, notify: each step is started by
    // the previous callback, which is why connect runs the clock a full second before checking
    // isSubscribed.
    void centralManagerDidConnectPeripheral(
        kit::ble::CentralManager&,
        const std::shared_ptr<kit::ble::Peripheral>& peripheral) override {
        connected = peripheral;
        // The delegate is set before discoverServices so that the discovery callback comes back to
        // this object.
        peripheral->setDelegate(weak_from_this());
        peripheral->discoverServices({kService});
    }

    void centralManagerDidDisconnectPeripheral(kit::ble::CentralManager&,
                                               const std::shared_ptr<kit::ble::Peripheral>&,
                                               const std::optional<kit::ble::Error>&) override {
        // Clearing both makes isSubscribed false until a later connect runs the whole chain again.
        connected.reset();
        characteristic.reset();
    }

    void peripheralDidDiscoverServices(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                       const std::optional<kit::ble::Error>&) override {
        // Services other than FFE0 are passed over, and characteristic discovery is asked for FFE1
        // alone.
        for (const auto& service : peripheral->services()) {
            if (service->uuid() == kService) {
                peripheral->discoverCharacteristics({kCharacteristic}, service);
            }
        }
    }

    void peripheralDidDiscoverCharacteristics(
        const std::shared_ptr<kit::ble::Peripheral>& peripheral,
        const std::shared_ptr<kit::ble::Service>& service,
        const std::optional<kit::ble::Error>&) override {
        // Each FFE1 found is subscribed; if there were several, the last one becomes the
        // characteristic used for writes.
        for (const auto& candidate : service->characteristics()) {
            if (candidate->uuid() == kCharacteristic) {
                characteristic = candidate;
                peripheral->setNotifyValue(true, candidate);
            }
        }
    }

    void peripheralDidUpdateValue(const std::shared_ptr<kit::ble::Peripheral>&,
                                  const std::shared_ptr<kit::ble::Characteristic>& updated,
                                  const std::optional<kit::ble::Error>& error) override {
        // Errors and empty values are not recorded, so received only ever holds values that
        // actually arrived.
        if (error || !updated->value()) return;
        // Stamped on delivery, so a delayed reply carries its own later time, as the delayed-reply
        // test checks against the write time.
        received.push_back({env_.elapsedSeconds(), *updated->value()});
    }

    // False both before discovery has found FFE1 and after a disconnect has cleared the
    // characteristic.
    bool isSubscribed() const { return characteristic && characteristic->isNotifying(); }

    // Linear search through found; nullopt when the identifier was never reported during the scan.
    std::optional<Found> find(const std::string& identifier) const {
        for (const auto& entry : found) {
            if (entry.peripheral->identifier() == identifier) return entry;
        }
        return std::nullopt;
    }

    // Requires a completed connect, since both connected and characteristic are used as they are;
    // writing without response means the only answer the test sees is a notification.
    void write(const std::string& text) {
        connected->writeValue(Bytes(text.begin(), text.end()), characteristic,
                              kit::ble::WriteType::WithoutResponse);
    }

    // Reset in TearDown and at the end of the unnamed-device test before the radio goes away.
    std::shared_ptr<kit::ble::CentralManager> manager;
    std::vector<Found> found;
    std::shared_ptr<kit::ble::Peripheral> connected;
    std::shared_ptr<kit::ble::Characteristic> characteristic;
    // Grows for the whole test; send reads only the entries added after its own write.
    std::vector<Received> received;

private:
    const kit::TaskEnvironment& env_;
    // A named queue handed to the manager when start creates it.
    std::shared_ptr<kit::Queue> queue_ = std::make_shared<kit::Queue>("test.central");
};

// How the app's reply handler classifies a reply: its tests in their order, the first that
// holds deciding. A reply of the purifier must land in the class its command expects.
enum class ReplyClass {
    SwitchedOff,
    SwitchedOn,
    ReportedOff,
    InstructionAck,
    InCarInner,
    InCarOuter,
    SuspendedInner,
    SuspendedOuter,
    SuspendedAll,
    FastClean,
    FilterTime,
    StatusWithoutDisplay,
    // ModeAck answers a mode setting, while ModeAnswer answers the mode query.
    ModeAck,
    ModeAnswer,
    // Whatever passes none of the tests in classify.
    Ignored,
};

// Tests run in order and the first match decides, so lengths separate look-alikes: ">S13Set-OK!"
// has 11 characters and is an instruction ack, ">S-ComfL1!" has 10 and falls through to ModeAck,
// and ">G10ComfL2!" has 11, skips the G group and becomes ModeAnswer.
ReplyClass classify(const std::string& reply) {
    const auto size = reply.size();
    // Exact texts come first, ahead of every prefix test.
    if (reply == ">DisCtr-F!") return ReplyClass::SwitchedOff;
    if (reply == ">CtrStat-E!" || reply == ">EnCtr-F!") return ReplyClass::SwitchedOn;
    if (reply == ">CtrStat-D!") return ReplyClass::ReportedOff;
    if (reply.starts_with(">S") && size == 11) return ReplyClass::InstructionAck;
    // The G group takes 9, 6 or 7 characters: ">GInt035!" has 9, "GI120!" has 6, ">GF042!" has 7;
    // the suspended replies start with G without the ">".
    if ((reply.starts_with(">G") || reply.starts_with("G")) &&
        (size == 9 || size == 6 || size == 7 || reply == ">GN/A!")) {
        if (reply.starts_with(">GInt")) return ReplyClass::InCarInner;
        if (reply.starts_with(">GOut")) return ReplyClass::InCarOuter;
        if (reply.starts_with("GI")) return ReplyClass::SuspendedInner;
        if (reply.starts_with("GO")) return ReplyClass::SuspendedOuter;
        if (reply.starts_with("GA")) return ReplyClass::SuspendedAll;
        if (reply.starts_with(">GF")) return ReplyClass::FastClean;
        // ">Get:007!" starts with ">G" but matches none of the earlier prefixes, so it reaches
        // this test with its 9 characters.
        if (reply.starts_with(">Get:") && size == 9) return ReplyClass::FilterTime;
        // A G reply of those lengths with no known prefix, such as ">GN/A!", lands here.
        return ReplyClass::StatusWithoutDisplay;
    }
    if (reply.starts_with(">S-ComfL")) return ReplyClass::ModeAck;
    // Only 11-character G replies reach this point, since the shorter ones were taken by the group
    // above.
    if (reply.starts_with(">G") && size == 11) return ReplyClass::ModeAnswer;
    return ReplyClass::Ignored;
}

// Strict UTF-8 check, as the link's decoding of a notification applies it.
bool isValidUtf8(const Bytes& bytes) {
    // Walks sequence by sequence: the lead byte gives the length and its payload bits,
    // continuation bytes add six bits each, and the decoded value must be the shortest form, at
    // most 0x10FFFF and outside the surrogates.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = bytes[i];
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            length = 1;
            point = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
        } else {
            // A lead byte from 0x80 to 0xBF (a stray continuation) or from 0xF8 up starts no
            // sequence.
            return false;
        }
        // A sequence cut off by the end of the bytes is rejected.
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            // Each continuation byte must have the form 10xxxxxx.
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        // The smallest value each length may carry, indexed by length; index 0 is never used. For
        // example, C0 80 decodes to 0, which is below 0x80, so that overlong form fails.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // F4 90 80 80 decodes to 0x110000 and is rejected as too large; ED A0 80 decodes to 0xD800
        // and is rejected as a surrogate.
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Each test starts with the central connected and subscribed to the purifier named NB2016A0001;
// members are destroyed in reverse order, so central goes before purifier, radio and env.
class SimulatedPurifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The purifier has to be on the radio before the scan or it is never found.
        radio.radio().add(purifier);
        // Runs after make_shared has given the Central its owner, as start requires.
        central->start();
        // An ASSERT inside connect only leaves connect; this wrapper turns its failure into a
        // fatal one for SetUp, so the test body does not run.
        ASSERT_NO_FATAL_FAILURE(connect(purifier->identifier()));
    }

    void TearDown() override {
        // The central is dropped before the radio, so that no report outlives the test.
        central->manager.reset();
    }

    void connect(const std::string& identifier) {
        // Half a second on the manual clock lets the simulated advertisements be reported.
        central->manager->scanForPeripherals({kService}, kit::ble::ScanDuplicates::Filter);
        env.runFor(0.5);
        auto entry = central->find(identifier);
        ASSERT_TRUE(entry) << "not found while scanning: " << identifier;
        central->manager->stopScan();
        central->manager->connect(entry->peripheral);
        // One second covers the whole chain from connect to a confirmed subscription.
        env.runFor(1.0);
        ASSERT_TRUE(central->isSubscribed());
    }

    // Writes `command` and answers the texts notified within `wait` seconds.
    std::vector<std::string> send(const std::string& command, double wait = 0.5) {
        // A reply still pending from an earlier command is counted for this one if it arrives
        // during the wait; the delayed-reply test uses exactly that.
        const auto before = central->received.size();
        central->write(command);
        env.runFor(wait);
        std::vector<std::string> texts;
        for (auto i = before; i < central->received.size(); ++i) {
            texts.push_back(central->received[i].text());
        }
        return texts;
    }

    // Taken from the purifier's own transcript, so lost replies, which never reach the central,
    // are still listed.
    std::vector<std::string> replies() const {
        std::vector<std::string> texts;
        for (const auto& exchange : purifier->transcript()) {
            if (exchange.direction == Direction::Reply) texts.push_back(exchange.text);
        }
        return texts;
    }

    kit::TaskEnvironment env;
    kit::ble::ScopedSimulatedRadio radio;
    // The serial name it advertises; its radio identifier is a separate value.
    std::shared_ptr<SimulatedPurifier> purifier = SimulatedPurifier::create("NB2016A0001");
    std::shared_ptr<Central> central = std::make_shared<Central>(env);
};

TEST_F(SimulatedPurifierTest, AdvertisesFfe0UnderItsSerialNameWithTheCommandCharacteristic) {
    auto entry = central->find(purifier->identifier());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->advertisement.localName, "NB2016A0001");
    EXPECT_EQ(entry->advertisement.serviceUUIDs, std::vector<UUID>{kService});
    EXPECT_FALSE(purifier->identifier().empty());

    // The characteristic was set by SetUp's connect, so it can be read here without a check.
    const auto properties = central->characteristic->properties();
    for (auto wanted :
         {CharacteristicProperty::Notify, CharacteristicProperty::WriteWithoutResponse,
          CharacteristicProperty::Read}) {
        EXPECT_TRUE(kit::contains(properties, wanted));
    }
    // A second argument to create sets the identifier directly.
    EXPECT_EQ(SimulatedPurifier::create("X", "radio-7")->identifier(), "radio-7");
}

struct ReplyCase {
    const char* name;
    // May be empty, in which case the test goes straight to the command.
    std::function<void(SimulatedPurifier&)> setUp;
    std::string command;
    std::string reply;
    ReplyClass kind;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const ReplyCase& row, std::ostream* out) { *out << row.name; }

class SimulatedPurifierReplyTest : public SimulatedPurifierTest,
                                   public ::testing::WithParamInterface<ReplyCase> {};

// Each command must draw exactly one notification within send's half second, no longer than 20
// bytes, and classified into the row's class.
TEST_P(SimulatedPurifierReplyTest, AnswersWithOneNotificationTheAppClassifiesAsExpected) {
    const auto& row = GetParam();
    // Runs on the connected purifier, just before the command is written.
    if (row.setUp) row.setUp(*purifier);
    const auto received = send(row.command);
    ASSERT_EQ(received, std::vector<std::string>{row.reply});
    // The same 20-byte bound that sendRaw enforces.
    EXPECT_LE(received.front().size(), 20u);
    EXPECT_EQ(classify(received.front()), row.kind);
}

using P = SimulatedPurifier;
// An empty function, so the test's check on setUp is false and nothing is set.
const auto nothing = std::function<void(P&)>{};

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, SimulatedPurifierReplyTest,
    ::testing::Values(
        ReplyCase{"ControlStatusOn", nothing, ">SysCon!", ">CtrStat-E!", ReplyClass::SwitchedOn},
        ReplyCase{"ControlStatusOff", [](P& p) { p.setControlOn(false); }, ">SysCon!",
                  ">CtrStat-D!", ReplyClass::ReportedOff},
        ReplyCase{"EnableControl", [](P& p) { p.setControlOn(false); }, ">Set-EnCtr!", ">EnCtr-F!",
                  ReplyClass::SwitchedOn},
        ReplyCase{"DisableControl", nothing, ">Set-DisCtr!", ">DisCtr-F!", ReplyClass::SwitchedOff},
        ReplyCase{"FilterTimeZero", nothing, ">Get-PMCTime!", ">Get:000!", ReplyClass::FilterTime},
        ReplyCase{"FilterTimePadded", [](P& p) { p.setFilterMinutes(7); }, ">Get-PMCTime!",
                  ">Get:007!", ReplyClass::FilterTime},
        ReplyCase{"FilterTimeHighest", [](P& p) { p.setFilterMinutes(999); }, ">Get-PMCTime!",
                  ">Get:999!", ReplyClass::FilterTime},
        ReplyCase{"Instruction", nothing, ">Set-AQI:13,080,160!", ">S13Set-OK!",
                  ReplyClass::InstructionAck},
        ReplyCase{"InstructionGroupB", nothing, ">Set-AQI:25,102,188!", ">S25Set-OK!",
                  ReplyClass::InstructionAck},
        ReplyCase{"FixedInstruction", nothing, ">Set-AQI:20,110,250!", ">S20Set-OK!",
                  ReplyClass::InstructionAck},
        ReplyCase{"InstructionLevelOverridden", [](P& p) { p.setLevelDigit(9); },
                  ">Set-AQI:13,080,160!", ">S19Set-OK!", ReplyClass::InstructionAck},
        ReplyCase{"Mode1", nothing, ">Set-ComfL1!", ">S-ComfL1!", ReplyClass::ModeAck},
        ReplyCase{"Mode2", nothing, ">Set-ComfL2!", ">S-ComfL2!", ReplyClass::ModeAck},
        ReplyCase{"Mode3", nothing, ">Set-ComfL3!", ">S-ComfL3!", ReplyClass::ModeAck},
        ReplyCase{"Mode4", nothing, ">Set-ComfL4!", ">S-ComfL4!", ReplyClass::ModeAck},
        ReplyCase{"ModeQueryAtStart", nothing, ">Get-AQI!", ">G10ComfL2!", ReplyClass::ModeAnswer},
        ReplyCase{"ModeQuery",
                  [](P& p) {
                      // Mode 4, passenger code 2 and level 7 appear in the reply ">G27ComfL4!" as
                      // the two digits after G and the digit after ComfL.
                      p.setMode(4);
                      p.setPassengerCode(2);
                      p.setLevelDigit(7);
                  },
                  ">Get-AQI!", ">G27ComfL4!", ReplyClass::ModeAnswer},
        ReplyCase{"StatusInner", [](P& p) { p.setRunningShare(P::Loop::Inner, 35); },
                  ">Get-Status!", ">GInt035!", ReplyClass::InCarInner},
        ReplyCase{"StatusInnerNone", [](P& p) { p.setRunningShare(P::Loop::Inner, 0); },
                  ">Get-Status!", ">GInt000!", ReplyClass::InCarInner},
        ReplyCase{"StatusOuterAll", [](P& p) { p.setRunningShare(P::Loop::Outer, 100); },
                  ">Get-Status!", ">GOut100!", ReplyClass::InCarOuter},
        ReplyCase{"SuspendedInner", [](P& p) { p.setActivity(P::Activity::SuspendedInner, 120); },
                  ">Get-Status!", "GI120!", ReplyClass::SuspendedInner},
        ReplyCase{"SuspendedOuter", [](P& p) { p.setActivity(P::Activity::SuspendedOuter, 30); },
                  ">Get-Status!", "GO030!", ReplyClass::SuspendedOuter},
        ReplyCase{"SuspendedAll", [](P& p) { p.setActivity(P::Activity::SuspendedAll, 5); },
                  ">Get-Status!", "GA005!", ReplyClass::SuspendedAll},
        ReplyCase{"FastClean", [](P& p) { p.setActivity(P::Activity::FastClean, 42); },
                  ">Get-Status!", ">GF042!", ReplyClass::FastClean},
        ReplyCase{"StatusControlOff",
                  [](P& p) {
                      // With control off the status is ">GN/A!" even though fast cleaning at 42 is
                      // set.
                      p.setActivity(P::Activity::FastClean, 42);
                      p.setControlOn(false);
                  },
                  ">Get-Status!", ">GN/A!", ReplyClass::StatusWithoutDisplay}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// Every command here is either malformed or unknown; each must draw no reply and leave passenger
// code, level, mode and control as they were.
TEST_F(SimulatedPurifierTest, MalformedOrUnknownCommandsGetNoAnswerAndChangeNothing) {
    const std::vector<std::string> commands = {
        ">Set-AQI:!",            // the app's form for a passenger code other than 1 or 2
        ">Set-AQI:13,,!",        // the app's form without a split
        ">Set-AQI:33,080,160!",  // passenger code 3
        ">Set-AQI:03,080,160!",  // passenger code 0
        ">Set-AQI:16,080,160!",  // level 6
        ">Set-AQI:2,080,160!",   // no level digit
        ">Set-AQI:23,080,160",   // no "!"
        ">Set-AQI:23,080!",      // one value
        ">Set-AQI:23,080,160,1!",
        ">Set-AQI:23,0a0,160!",
        ">Set-AQI:23,080,160!!",
        " >Set-AQI:23,080,160!",
        ">Set-ComfL0!",
        ">Set-ComfL5!",
        ">Set-ComfL22!",
        ">set-enctr!",
        ">SysCon",
        ">Get-Status!\n",
    };
    // Control is off first, so a lowercase enable accepted by mistake would show up as control
    // switched on.
    purifier->setControlOn(false);
    for (const auto& command : commands) {
        EXPECT_TRUE(send(command).empty()) << command;
    }
    // Every written command is recorded in order, answered or not.
    EXPECT_EQ(purifier->commands(), commands);
    EXPECT_TRUE(replies().empty());
    EXPECT_EQ(purifier->passengerCode(), 1);
    EXPECT_EQ(purifier->mode(), 2);
    EXPECT_FALSE(purifier->isControlOn());
    // Passenger code 1, level digit 0 and mode 2 are the starting state, unchanged by all of the
    // above.
    EXPECT_EQ(send(">Get-AQI!"), std::vector<std::string>{">G10ComfL2!"});
}

TEST_F(SimulatedPurifierTest, InstructionSetsPassengerCodeAndLevelThatTheModeQueryReports) {
    // The digits 2 and 4 are echoed back and stored, and the mode query then reports them as
    // ">G24ComfL2!".
    EXPECT_EQ(send(">Set-AQI:24,094,171!"), std::vector<std::string>{">S24Set-OK!"});
    EXPECT_EQ(purifier->passengerCode(), 2);
    EXPECT_EQ(send(">Get-AQI!"), std::vector<std::string>{">G24ComfL2!"});

    // An override wins over the instruction's digit until it is taken back.
    purifier->setLevelDigit(8);
    // The override 8 replaces the instruction's level digit 1 in the ack, giving ">S18Set-OK!".
    EXPECT_EQ(send(">Set-AQI:11,227,133!"), std::vector<std::string>{">S18Set-OK!"});
    EXPECT_EQ(send(">Get-AQI!"), std::vector<std::string>{">G18ComfL2!"});
    purifier->setLevelDigit(std::nullopt);
    // After the override is taken back, the stored digit 1 from the last instruction shows again.
    EXPECT_EQ(send(">Get-AQI!"), std::vector<std::string>{">G11ComfL2!"});
}

TEST_F(SimulatedPurifierTest, ModeAndControlCommandsChangeWhatLaterRepliesReport) {
    EXPECT_EQ(send(">Set-ComfL3!"), std::vector<std::string>{">S-ComfL3!"});
    EXPECT_EQ(purifier->mode(), 3);
    EXPECT_EQ(send(">Get-AQI!"), std::vector<std::string>{">G10ComfL3!"});

    EXPECT_EQ(send(">Set-DisCtr!"), std::vector<std::string>{">DisCtr-F!"});
    EXPECT_FALSE(purifier->isControlOn());
    EXPECT_EQ(send(">SysCon!"), std::vector<std::string>{">CtrStat-D!"});
    EXPECT_EQ(send(">Get-Status!"), std::vector<std::string>{">GN/A!"});

    EXPECT_EQ(send(">Set-EnCtr!"), std::vector<std::string>{">EnCtr-F!"});
    EXPECT_TRUE(purifier->isControlOn());
    EXPECT_EQ(send(">SysCon!"), std::vector<std::string>{">CtrStat-E!"});
    // With control on again the status shows the default inner share of 50.
    EXPECT_EQ(send(">Get-Status!"), std::vector<std::string>{">GInt050!"});
}

// Eight rejected settings, one log line each, and the replies afterwards show every default
// unchanged.
TEST_F(SimulatedPurifierTest, OutOfRangeSettingsAreIgnoredWithALogLine) {
    kit::LogCapture log;
    purifier->setMode(5);
    purifier->setPassengerCode(3);
    purifier->setLevelDigit(10);
    purifier->setFilterMinutes(1000);
    purifier->setFilterMinutes(-1);
    purifier->setRunningShare(SimulatedPurifier::Loop::Outer, 101);
    purifier->setActivity(SimulatedPurifier::Activity::SuspendedAll, 1000);
    purifier->setReplyDelay(-1);
    EXPECT_EQ(log.lines().size(), 8u);

    EXPECT_EQ(send(">Get-AQI!"), std::vector<std::string>{">G10ComfL2!"});
    EXPECT_EQ(send(">Get-PMCTime!"), std::vector<std::string>{">Get:000!"});
    EXPECT_EQ(send(">Get-Status!"), std::vector<std::string>{">GInt050!"});
}

// With a 1.5 s delay, SysCon's reply lands during the second send, at about 1.5 s; the replies to
// Get-PMCTime and Get-AQI fall at about 2.9 s and 3.1 s, both inside the third send's wait, which
// runs to about 3.2 s.
TEST_F(SimulatedPurifierTest, DelayedReplyArrivesAfterTheDelayOnTheManualClock) {
    purifier->setReplyDelay(1.5);
    const double written = env.elapsedSeconds();
    EXPECT_TRUE(send(">SysCon!", 1.4).empty());
    EXPECT_EQ(send(">Get-PMCTime!", 0.2), std::vector<std::string>{">CtrStat-E!"});
    // written is taken before the write, so the gap is at least the delay.
    EXPECT_GE(central->received.back().time - written, 1.5);
    EXPECT_EQ(send(">Get-AQI!", 1.6).size(), 2u);

    const auto transcript = purifier->transcript();
    // Three commands and three replies in time order; SysCon's reply is third, after the
    // Get-PMCTime command written at 1.4 s.
    ASSERT_EQ(transcript.size(), 6u);
    EXPECT_EQ(transcript[0].text, ">SysCon!");
    EXPECT_EQ(transcript[2].text, ">CtrStat-E!");
    EXPECT_NEAR(transcript[2].time - transcript[0].time, 1.5, 1e-9);
}

// A reply due 3 s after the write is still pending when the link is cancelled; after reconnecting
// and waiting past its time, it must appear neither as a notification nor in the transcript.
TEST_F(SimulatedPurifierTest, ReplyPendingWhenTheLinkDropsIsNeverSent) {
    purifier->setReplyDelay(3);
    central->write(">SysCon!");
    env.runFor(0.2);
    central->manager->cancelPeripheralConnection(central->connected);
    env.runFor(0.2);
    ASSERT_FALSE(purifier->isConnected());
    ASSERT_NO_FATAL_FAILURE(connect(purifier->identifier()));
    env.runFor(3);
    EXPECT_TRUE(central->received.empty());
    EXPECT_TRUE(replies().empty());
}

// A lost reply is still written into the transcript with its dropped flag set, and the count of
// replies left to drop goes down by one per reply.
TEST_F(SimulatedPurifierTest, LostRepliesAreCountedAndMarkedInTheTranscript) {
    purifier->dropNextReplies(2);
    EXPECT_TRUE(send(">SysCon!").empty());
    EXPECT_TRUE(send(">Get-AQI!").empty());
    EXPECT_EQ(send(">SysCon!"), std::vector<std::string>{">CtrStat-E!"});

    purifier->dropAllReplies(true);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(send(">Get-Status!").empty());
    purifier->dropAllReplies(false);
    EXPECT_EQ(send(">Get-Status!"), std::vector<std::string>{">GInt050!"});

    std::vector<bool> dropped;
    for (const auto& exchange : purifier->transcript()) {
        if (exchange.direction == Direction::Reply) dropped.push_back(exchange.dropped);
    }
    // Two counted drops, one delivered, three dropped while all replies are dropped, and one
    // delivered once that is turned off.
    EXPECT_EQ(dropped, (std::vector<bool>{true, true, false, true, true, true, false}));
    // A lost reply still changed the state: the command was carried out.
    purifier->dropNextReplies(1);
    // The reply is lost but the command was still carried out, so the mode changes.
    EXPECT_TRUE(send(">Set-ComfL4!").empty());
    EXPECT_EQ(purifier->mode(), 4);
}

// The next two replies still arrive as one notification each within 20 bytes but fail the UTF-8
// check; the third is clean again.
TEST_F(SimulatedPurifierTest, GarbledRepliesAreNotUtf8AndOnlyTheNextOnesAreGarbled) {
    purifier->garbleNextReplies(2);
    for (const char* command : {">Get-Status!", ">SysCon!"}) {
        const auto before = central->received.size();
        send(command);
        ASSERT_EQ(central->received.size(), before + 1) << command;
        const auto& bytes = central->received.back().value;
        EXPECT_FALSE(isValidUtf8(bytes)) << command;
        EXPECT_LE(bytes.size(), 20u);
    }
    EXPECT_EQ(send(">SysCon!"), std::vector<std::string>{">CtrStat-E!"});
    EXPECT_TRUE(isValidUtf8(central->received.back().value));

    const auto transcript = purifier->transcript();
    ASSERT_EQ(transcript.size(), 6u);
    EXPECT_TRUE(transcript[1].garbled);
    // The first reply is transcript entry 1, and its text holds the same bytes the central
    // received first.
    EXPECT_EQ(transcript[1].text, central->received[0].text());
    EXPECT_FALSE(transcript[5].garbled);
}

// sendRaw goes around both drop-all and the 5 s delay: all four texts arrive within half a second,
// unchanged and in order, even ones that are not whole replies.
TEST_F(SimulatedPurifierTest, RawTextsArriveExactlyAndBypassTheFaults) {
    purifier->dropAllReplies(true);
    purifier->setReplyDelay(5);
    const std::vector<std::string> texts = {">GInt05", "GI0120", "!", std::string(20, 'x')};
    for (const auto& text : texts) EXPECT_TRUE(purifier->sendRaw(text)) << text;
    // 21 bytes are refused, and replies() shows the refused text is not recorded.
    EXPECT_FALSE(purifier->sendRaw(std::string(21, 'x')));
    env.runFor(0.5);

    std::vector<std::string> received;
    for (const auto& entry : central->received) received.push_back(entry.text());
    EXPECT_EQ(received, texts);
    EXPECT_EQ(replies(), texts);
}

// Without a subscribed central, sendRaw refuses and records nothing.
TEST_F(SimulatedPurifierTest, RawTextWithNobodyListeningIsNotSent) {
    central->manager->cancelPeripheralConnection(central->connected);
    env.runFor(0.5);
    EXPECT_FALSE(purifier->sendRaw(">GInt050!"));
    EXPECT_TRUE(purifier->transcript().empty());
}

// The observer receives each exchange as it is recorded, with the same text and time as the
// transcript; an immediate reply has its command's time, and a 0.25 s delay shows as exactly that
// gap.
TEST_F(SimulatedPurifierTest, TranscriptKeepsCommandsAndRepliesWithClockTimesForTheObserver) {
    std::vector<SimulatedPurifier::Exchange> observed;
    purifier->setTranscriptObserver(
        [&observed](const SimulatedPurifier::Exchange& exchange) { observed.push_back(exchange); });
    // Running the clock first keeps the stamped times away from the start.
    env.runFor(2);
    const double first = env.elapsedSeconds();
    send(">SysCon!");
    purifier->setReplyDelay(0.25);
    env.runFor(1);
    const double second = env.elapsedSeconds();
    send(">Get-AQI!");
    ASSERT_TRUE(purifier->sendRaw("GO001!"));
    env.runFor(0.1);

    const auto transcript = purifier->transcript();
    const std::vector<std::pair<Direction, std::string>> expected = {
        {Direction::Command, ">SysCon!"},  {Direction::Reply, ">CtrStat-E!"},
        {Direction::Command, ">Get-AQI!"}, {Direction::Reply, ">G10ComfL2!"},
        {Direction::Reply, "GO001!"},
    };
    ASSERT_EQ(transcript.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(transcript[i].direction, expected[i].first) << i;
        EXPECT_EQ(transcript[i].text, expected[i].second) << i;
        EXPECT_FALSE(transcript[i].dropped) << i;
    }
    EXPECT_GE(transcript[0].time, first);
    EXPECT_LT(transcript[0].time, first + 0.1);
    EXPECT_DOUBLE_EQ(transcript[1].time, transcript[0].time);
    EXPECT_GE(transcript[2].time, second);
    EXPECT_LT(transcript[2].time, second + 0.1);
    EXPECT_NEAR(transcript[3].time - transcript[2].time, 0.25, 1e-9);

    ASSERT_EQ(observed.size(), transcript.size());
    for (std::size_t i = 0; i < observed.size(); ++i) {
        EXPECT_EQ(observed[i].text, transcript[i].text) << i;
        EXPECT_EQ(observed[i].time, transcript[i].time) << i;
    }
    EXPECT_EQ(purifier->commands(), (std::vector<std::string>{">SysCon!", ">Get-AQI!"}));

    // Clearing empties commands() as well, so both come from the same record.
    purifier->clearTranscript();
    EXPECT_TRUE(purifier->transcript().empty());
    EXPECT_TRUE(purifier->commands().empty());
}

// Each SysCon query adds one command and one reply, so window / 2 + 10 queries make window + 20
// exchanges, of which only the newest window are kept.
TEST_F(SimulatedPurifierTest, TranscriptKeepsARecentWindowUnlessAskedForEverything) {
    // Each status query is one command and one reply.
    const std::size_t window = SimulatedPurifier::kDefaultTranscriptLimit;
    const auto query = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) central->write(">SysCon!");
        env.runFor(0.5);
    };
    query(window / 2 + 10);
    auto transcript = purifier->transcript();
    ASSERT_EQ(transcript.size(), window) << "the oldest exchanges are let go";
    EXPECT_EQ(transcript.back().text, ">CtrStat-E!");
    // Trimming takes whole command and reply pairs, so the oldest kept entry is always a command.
    EXPECT_EQ(transcript.front().direction, Direction::Command) << "whole exchanges are kept";
    EXPECT_EQ(purifier->commands().size(), window / 2);

    // Asked for everything, it keeps every exchange from then on.
    purifier->setTranscriptLimit(std::nullopt);
    query(window / 2 + 10);
    // The kept window plus window + 20 new exchanges gives 2 * window + 20.
    EXPECT_EQ(purifier->transcript().size(), 2 * window + 20);

    // A smaller window drops the oldest at once.
    purifier->setTranscriptLimit(4);
    transcript = purifier->transcript();
    ASSERT_EQ(transcript.size(), 4u);
    EXPECT_EQ(transcript[2].text, ">SysCon!");
    EXPECT_EQ(transcript[3].text, ">CtrStat-E!");
}

// Command and reply texts come from the two property lists in the main bundle, so replies are
// checked against the tables instead of literals in the test.
TEST_F(SimulatedPurifierTest, RepliesAgreeWithTheApplicationsCommandTables) {
    const auto controlPath = kit::Bundle::main().pathForResource("ControlData", "plist");
    const auto modePath = kit::Bundle::main().pathForResource("ModeInfo", "plist");
    ASSERT_TRUE(controlPath && modePath);
    const auto control = kit::PropertyList::readFile(*controlPath);
    const auto modes = kit::PropertyList::readFile(*modePath);
    ASSERT_TRUE(control && modes);
    auto text = [&](const char* key) { return control->at(key).get<std::string>(); };

    purifier->setControlOn(false);
    EXPECT_EQ(send(text("readSetControlStatus")),
              std::vector<std::string>{text("setControlStatus-D-F")});
    EXPECT_EQ(send(text("enable")), std::vector<std::string>{text("enable-F")});
    EXPECT_EQ(send(text("readSetControlStatus")),
              std::vector<std::string>{text("setControlStatus-E-F")});

    auto reply = send(text("readPMCTime"));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(classify(reply.front()), ReplyClass::FilterTime);
    reply = send(text("readPercentageStatus"));
    ASSERT_EQ(reply.size(), 1u);
    // Only the class is checked for these replies, since their values depend on the purifier's
    // state.
    EXPECT_EQ(classify(reply.front()), ReplyClass::InCarInner);
    reply = send(text("readControlMode"));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(classify(reply.front()), ReplyClass::ModeAnswer);

    EXPECT_EQ(send(text("ban")), std::vector<std::string>{text("ban-F")});
    EXPECT_FALSE(purifier->isControlOn());

    const std::vector<std::pair<const char*, int>> modeKeys = {
        {"economizer", 4}, {"wealthily", 1}, {"normal", 3}, {"defaults", 2}, {"comfort", 2}};
    for (const auto& [key, mode] : modeKeys) {
        // Each mode command starts from a different mode than the one it sets, so the check after
        // it proves the command made the change.
        purifier->setMode(mode == 2 ? 1 : 2);
        EXPECT_EQ(send(modes->at(key).get<std::string>()),
                  std::vector<std::string>{">S-ComfL" + std::to_string(mode) + "!"})
            << key;
        EXPECT_EQ(purifier->mode(), mode) << key;
    }
}

struct UnnamedCase {
    const char* name;
    // The name the device reveals once connected; nullopt means it never has one.
    std::optional<std::string> connectedName;
};

void PrintTo(const UnnamedCase& row, std::ostream* out) { *out << row.name; }

// No SetUp: each test adds its own device, and there is no purifier on the radio.
class UnnamedDeviceTest : public ::testing::TestWithParam<UnnamedCase> {
protected:
    kit::TaskEnvironment env;
    kit::ble::ScopedSimulatedRadio radio;
    std::shared_ptr<Central> central = std::make_shared<Central>(env);
};

TEST_P(UnnamedDeviceTest, AdvertisesNoNameRevealsItsNameOnceConnectedAndAnswersNothing) {
    // A device that advertises FFE0 without a local name and, as the end of the test shows,
    // answers no command.
    auto device = sim::makeUnnamedDevice("unnamed-1", GetParam().connectedName);
    radio.radio().add(device);
    central->start();
    central->manager->scanForPeripherals({kService}, kit::ble::ScanDuplicates::Filter);
    env.runFor(0.5);
    auto entry = central->find("unnamed-1");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->advertisement.localName);
    EXPECT_EQ(entry->advertisement.serviceUUIDs, std::vector<UUID>{kService});
    // value_or makes an absent name and an empty one compare the same.
    EXPECT_EQ(entry->peripheral->name().value_or(""), "");

    central->manager->stopScan();
    central->manager->connect(entry->peripheral);
    env.runFor(1);
    ASSERT_TRUE(central->isSubscribed());
    // After connecting, the peripheral's name becomes the revealed name, or stays absent when
    // there is none.
    EXPECT_EQ(entry->peripheral->name().value_or(""), GetParam().connectedName.value_or(""));

    for (const char* command : {">SysCon!", ">Get-Status!", ">Set-AQI:13,080,160!"}) {
        central->write(command);
    }
    env.runFor(1);
    EXPECT_TRUE(central->received.empty());
    // This fixture has no TearDown, so the manager is released here, before the radio.
    central->manager.reset();
}

INSTANTIATE_TEST_SUITE_P(Names, UnnamedDeviceTest,
                         ::testing::Values(UnnamedCase{"NeverNamed", std::nullopt},
                                           UnnamedCase{"NamedOnceConnected", "NB2016A0002"}),
                         [](const ::testing::TestParamInfo<UnnamedCase>& info) {
                             // Each test instance is named after its row.
                             return std::string(info.param.name);
                         });

}  // namespace
