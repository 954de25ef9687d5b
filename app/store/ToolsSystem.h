#pragma once
// The operating-system readings behind Tools::getSystemVersion and Tools::macaddress, with the
// places they read named, so that tests can point them at small fixtures.
#include <filesystem>
#include <optional>
#include <string>

class ToolsSystem {
public:
    ToolsSystem() = delete;

    // VERSION_ID of an os-release file, without its quotes; none when it has none.
    static std::optional<std::string> versionIdFrom(const std::filesystem::path& osRelease);

    // The address of the first interface, by name, under a folder laid out like /sys/class/net
    // that is not a loopback one (type 772) and has a six-byte, non-zero address.
    static std::optional<std::string> macAddressFrom(const std::filesystem::path& interfaces);
};
