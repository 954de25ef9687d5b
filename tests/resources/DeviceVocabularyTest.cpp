// "ControlData" and "ModeInfo": the purifier's command and reply texts. The dashboard sorts
// each received text by a fixed sequence of tests; the reply texts chosen here must each
// land in their own test and must not catch any other reply the purifier sends.
#include "tests/resources/PlistReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace resources_test {
namespace {

// One BLE notification or write carries at most this many bytes.
constexpr size_t kMaxPacket = 20;

enum class ReplyKind {
    ControlOff,        // "ban-F"
    ControlOn,         // "setControlStatus-E-F" or "enable-F"
    ControlStatusOff,  // "setControlStatus-D-F"
    InstructionAck,    // ">S", 11 characters
    StatusReply,       // ">G" or "G", 9, 6 or 7 characters, or ">GN/A!"
    ModeAck,           // ">S-ComfL"
    ModeAnswer,        // ">G", 11 characters
    Ignored,
};

const char* name(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::ControlOff: return "ControlOff";
        case ReplyKind::ControlOn: return "ControlOn";
        case ReplyKind::ControlStatusOff: return "ControlStatusOff";
        case ReplyKind::InstructionAck: return "InstructionAck";
        case ReplyKind::StatusReply: return "StatusReply";
        case ReplyKind::ModeAck: return "ModeAck";
        case ReplyKind::ModeAnswer: return "ModeAnswer";
        case ReplyKind::Ignored: return "Ignored";
    }
    return "?";
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The reply parser's tests in the order it runs them; the first that holds decides. A
// missing ControlData key matches nothing.
ReplyKind classify(const std::string& text, const std::map<std::string, std::string>& controlData) {
    auto equalsEntry = [&](const char* key) {
        auto it = controlData.find(key);
        return it != controlData.end() && text == it->second;
    };
    const std::vector<std::pair<ReplyKind, std::function<bool()>>> tests = {
        {ReplyKind::ControlOff, [&] { return equalsEntry("ban-F"); }},
        {ReplyKind::ControlOn, [&] { return equalsEntry("setControlStatus-E-F") || equalsEntry("enable-F"); }},
        {ReplyKind::ControlStatusOff, [&] { return equalsEntry("setControlStatus-D-F"); }},
        {ReplyKind::InstructionAck, [&] { return startsWith(text, ">S") && text.size() == 11; }},
        {ReplyKind::StatusReply,
         [&] {
             const bool prefix = startsWith(text, ">G") || startsWith(text, "G");
             const size_t n = text.size();
             return prefix && (n == 9 || n == 6 || n == 7 || text == ">GN/A!");
         }},
        {ReplyKind::ModeAck, [&] { return startsWith(text, ">S-ComfL"); }},
        {ReplyKind::ModeAnswer, [&] { return startsWith(text, ">G") && text.size() == 11; }},
    };
    for (const auto& [kind, holds] : tests) {
        if (holds()) return kind;
    }
    return ReplyKind::Ignored;
}

class DeviceVocabulary : public testing::Test {
protected:
    void SetUp() override {
        auto control = readStringDictionary(bundleFile("ControlData.plist"));
        auto modes = readStringDictionary(bundleFile("ModeInfo.plist"));
        ASSERT_TRUE(control) << "ControlData.plist is missing or not a dictionary";
        ASSERT_TRUE(modes) << "ModeInfo.plist is missing or not a dictionary";
        controlData = std::move(control->texts);
        modeInfo = std::move(modes->texts);
    }

    std::map<std::string, std::string> controlData;
    std::map<std::string, std::string> modeInfo;
};

const std::vector<std::pair<std::string, ReplyKind>> kControlReplies = {
    {"ban-F", ReplyKind::ControlOff},
    {"enable-F", ReplyKind::ControlOn},
    {"setControlStatus-E-F", ReplyKind::ControlOn},
    {"setControlStatus-D-F", ReplyKind::ControlStatusOff},
};

// Fits one packet, is plain printable ASCII and is not empty.
void expectPacketText(const std::string& key, const std::string& text) {
    EXPECT_FALSE(text.empty()) << key;
    EXPECT_LE(text.size(), kMaxPacket) << key << " = " << text;
    for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << key << " holds a byte outside ASCII";
}

TEST_F(DeviceVocabulary, ControlDataHoldsEveryTextAsOnePacket) {
    const std::vector<std::string> commands = {"readPMCTime", "readSetControlStatus", "readPercentageStatus",
                                               "readControlMode", "enable", "ban"};
    for (const auto& key : commands) {
        ASSERT_TRUE(controlData.count(key)) << key;
        const auto& text = controlData.at(key);
        expectPacketText(key, text);
        EXPECT_TRUE(startsWith(text, ">") && text.back() == '!') << key << " = " << text;
    }
    std::set<std::string> distinct;
    for (const auto& [key, kind] : kControlReplies) {
        ASSERT_TRUE(controlData.count(key)) << key;
        expectPacketText(key, controlData.at(key));
        EXPECT_TRUE(distinct.insert(controlData.at(key)).second) << key << " repeats another reply";
    }
}

TEST_F(DeviceVocabulary, EachControlReplyIsClassifiedAsItself) {
    for (const auto& [key, kind] : kControlReplies) {
        EXPECT_STREQ(name(classify(controlData.at(key), controlData)), name(kind)) << key;
    }
}

// Without the equality tests a control reply must fall through every other test: then no
// reply of another kind can ever share its text, whatever its number fields hold.
TEST_F(DeviceVocabulary, ControlRepliesHaveNoFormOfAnotherReply) {
    for (const auto& [key, kind] : kControlReplies) {
        EXPECT_STREQ(name(classify(controlData.at(key), {})), "Ignored") << key << " = " << controlData.at(key);
    }
}

// The purifier's other replies, one of each form, still reach their own tests with the
// control replies in place.
TEST_F(DeviceVocabulary, OtherPurifierRepliesKeepTheirKind) {
    const std::vector<std::pair<std::string, ReplyKind>> replies = {
        {">S-ComfL1!", ReplyKind::ModeAck},      {">S-ComfL2!", ReplyKind::ModeAck},
        {">S-ComfL3!", ReplyKind::ModeAck},      {">S-ComfL4!", ReplyKind::ModeAck},
        {">S12Set-OK!", ReplyKind::InstructionAck}, {">G14Mode-L2", ReplyKind::ModeAnswer},
        {">GInt050!", ReplyKind::StatusReply},   {">GOut05", ReplyKind::StatusReply},
        {"GI0120", ReplyKind::StatusReply},      {"GO030!", ReplyKind::StatusReply},
        {"GA030!", ReplyKind::StatusReply},      {">GF030!", ReplyKind::StatusReply},
        {">Get:347!", ReplyKind::StatusReply},   {">GN/A!", ReplyKind::StatusReply},
    };
    for (const auto& [text, kind] : replies) {
        EXPECT_STREQ(name(classify(text, controlData)), name(kind)) << text;
    }
}

// The right menu's rows set L1 to L4 in order and the purifier acknowledges with
// ">S-ComfL1!" to ">S-ComfL4!"; "defaults" is offered by no row and sets one of the four.
TEST_F(DeviceVocabulary, ModeInfoNamesEachRowsModeOnce) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"wealthily", "L1"}, {"comfort", "L2"}, {"normal", "L3"}, {"economizer", "L4"}};
    std::set<std::string> commands;
    for (const auto& [key, code] : rows) {
        ASSERT_TRUE(modeInfo.count(key)) << key;
        const auto& text = modeInfo.at(key);
        expectPacketText(key, text);
        EXPECT_NE(text.find("Comf" + code + "!"), std::string::npos) << key << " = " << text;
        EXPECT_TRUE(commands.insert(text).second) << key << " repeats another mode's command";
    }
    ASSERT_TRUE(modeInfo.count("defaults"));
    EXPECT_TRUE(commands.count(modeInfo.at("defaults"))) << "defaults = " << modeInfo.at("defaults");
}

}  // namespace
}  // namespace resources_test
