#include "sim/bluez/BlueZStandIn.h"

#include <cstdint>
#include <cstdio>

#include "kit/ble/simulated/SimulatedPeripheral.h"
#include "kit/ble/simulated/SimulatedRadio.h"

namespace sim {

struct BlueZStandIn::Impl {};

std::unique_ptr<BlueZStandIn> BlueZStandIn::start(const std::string& /*address*/,
                                                  std::shared_ptr<kit::ble::SimulatedRadio> /*radio*/) {
    return nullptr;
}

BlueZStandIn::BlueZStandIn(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
BlueZStandIn::~BlueZStandIn() = default;

void BlueZStandIn::setAdapterPresent(bool) {}
void BlueZStandIn::setPowered(bool) {}
void BlueZStandIn::failNext(std::string, std::string) {}
void BlueZStandIn::holdNext(std::string) {}
void BlueZStandIn::dropConnection(const kit::ble::SimulatedPeripheral&) {}
void BlueZStandIn::removeDevice(const kit::ble::SimulatedPeripheral&) {}

std::string BlueZStandIn::devicePath(const kit::ble::SimulatedPeripheral& device) const {
    return devicePathFor(device.identifier());
}

std::string BlueZStandIn::deviceAddress(const std::string& identifier) {
    // FNV-1a over the identifier; the top two bits set make it a random static address.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : identifier) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    unsigned char bytes[6];
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(hash >> (8 * (5 - i)));
    bytes[0] |= 0xC0;
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return text;
}

std::string BlueZStandIn::devicePathFor(const std::string& identifier) {
    std::string path = std::string(kAdapterPath) + "/dev_" + deviceAddress(identifier);
    for (auto& c : path) {
        if (c == ':') c = '_';
    }
    return path;
}

}  // namespace sim
