#pragma once
// Values shared by the central-role Bluetooth LE interface: attribute UUIDs, the states of the
// radio and of a peripheral, characteristic properties and the error a step can report.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/Flags.h"

namespace kit::ble {

// The kit's flag operators, found for the flag enums declared here.
using kit::contains;
using kit::intersects;
using kit::operator|;

using Bytes = std::vector<std::uint8_t>;

// A 16-bit ("FFE0") or 128-bit ("0000FFE0-0000-1000-8000-00805F9B34FB") attribute UUID. A
// 16-bit UUID and its 128-bit form on the Bluetooth base UUID are the same UUID; string()
// gives the short form for those, upper case.
class UUID {
public:
    // Accepts "FFE0", "0xFFE0", "ffe0" and the 128-bit form; answers none for anything else.
    static std::optional<UUID> fromString(std::string_view text);
    // For literals known to be valid; aborts on an invalid text.
    explicit UUID(std::string_view text);

    std::string string() const;

    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    UUID() = default;
    // The 128-bit form, upper case with dashes.
    std::string canonical_;
};

// The state of the phone's Bluetooth radio as a central manager reports it.
enum class ManagerState { Unknown, Resetting, Unsupported, Unauthorized, PoweredOff, PoweredOn };

// The connection state of a peripheral; the numbers are the platform's (connected is 2).
enum class PeripheralState { Disconnected = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

enum class WriteType { WithResponse, WithoutResponse };

enum class CharacteristicProperty : std::uint8_t {
    None = 0,
    Read = 0x02,
    WriteWithoutResponse = 0x04,
    Write = 0x08,
    Notify = 0x10,
};

// What a failed step reports; steps that succeed report none.
struct Error {
    enum class Code {
        Unknown,
        ConnectionFailed,
        ConnectionTimeout,
        PeripheralDisconnected,
        NotConnected,
        AttributeNotFound,
        NotPermitted,
        PoweredOff,
    };
    Code code = Code::Unknown;
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace kit::ble

template <>
struct kit::IsFlagEnum<kit::ble::CharacteristicProperty> : std::true_type {};
