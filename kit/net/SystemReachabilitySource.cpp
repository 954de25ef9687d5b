/*
 * Derives a reachability status from Linux's routing tables and interface attributes under a
 * configurable root folder. read gathers the interfaces named by up, non-reject default routes in
 * the IPv4 and IPv6 tables, then checks each one's flags, operstate and link type under
 * sys/class/net. The first usable interface that is not mobile ends the search with
 * ReachableViaWiFi; usable mobile ones only raise the answer to ReachableViaWWAN. Missing or
 * malformed files yield empty or unparsable text, so they add no route and no usable interface.
 */
#include "kit/net/SystemReachabilitySource.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kit {

namespace {

// Route flags of <linux/route.h> and <linux/ipv6_route.h>, interface flags of <linux/if.h>, link
// types of <linux/if_arp.h>.
constexpr unsigned long routeUp = 0x0001;
constexpr unsigned long routeReject = 0x0200;
constexpr unsigned long interfaceUp = 0x1;
constexpr long linkTypePpp = 512;
constexpr long linkTypeRawIp = 519;

// A missing or empty file gives an empty string, since getline on a failed stream leaves the line
// empty.
std::string readFirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Accepts only text that is hex in full: "1a" passes, "1g" stops after "1" and fails, and empty or
// out-of-range text throws and fails.
bool parseHex(const std::string& text, unsigned long& value) {
    try {
        size_t used = 0;
        value = std::stoul(text, &used, 16);
        return used == text.size() && !text.empty();
    } catch (...) {
        return false;
    }
}

// Interfaces named by the default routes of the IPv4 table.
void addIpv4DefaultRoutes(const std::filesystem::path& file, std::set<std::string>& interfaces) {
    std::ifstream in(file);
    std::string line;
    // Skipped unparsed; a line that fails the field read below is skipped too.
    std::getline(in, line);  // The header.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flagsText, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flagsText >> refCount >> use >> metric >>
              mask))
            continue;
        unsigned long flags = 0;
        // A default route has both destination and mask all zero in the table's hex form.
        if (destination != "00000000" || mask != "00000000" || !parseHex(flagsText, flags))
            continue;
        if ((flags & routeUp) && !(flags & routeReject)) interfaces.insert(name);
    }
}

// Interfaces named by the default routes of the IPv6 table (destination ::/0).
void addIpv6DefaultRoutes(const std::filesystem::path& file, std::set<std::string>& interfaces) {
    std::ifstream in(file);
    std::string line;
    // Every line is parsed; ::/0 is 32 zero hex digits with prefix length "00".
    const std::string zero(32, '0');
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use,
            flagsText, name;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >>
              refCount >> use >> flagsText >> name)) {
            continue;
        }
        unsigned long flags = 0;
        // Routes on lo are left out, so loopback never counts as a way out.
        if (destination != zero || prefix != "00" || !parseHex(flagsText, flags) || name == "lo")
            continue;
        if ((flags & routeUp) && !(flags & routeReject)) interfaces.insert(name);
    }
}

// The name becomes a path component under sys/class/net, so empty, dot and slash-bearing names are
// refused to keep the lookup inside that folder.
bool isUsableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

SystemReachabilitySource::SystemReachabilitySource(std::filesystem::path root)
    : root_(std::move(root)) {}

Reachability::Status SystemReachabilitySource::read() {
    std::set<std::string> interfaces;
    addIpv4DefaultRoutes(root_ / "proc/net/route", interfaces);
    addIpv6DefaultRoutes(root_ / "proc/net/ipv6_route", interfaces);

    auto best = Reachability::Status::NotReachable;
    for (const auto& name : interfaces) {
        if (!isUsableName(name)) continue;
        const auto folder = root_ / "sys/class/net" / name;
        unsigned long flags = 0;
        std::string flagsText = readFirstLine(folder / "flags");
        // The "0x" prefix is removed before the hex parse; text that is then empty or not hex
        // skips the interface.
        if (flagsText.starts_with("0x")) flagsText.erase(0, 2);
        if (!parseHex(flagsText, flags) || !(flags & interfaceUp)) continue;
        // Links without carrier detection (PPP, tunnels) report "unknown" while they work.
        std::string operstate = readFirstLine(folder / "operstate");
        // An empty operstate, as from a missing file, does not exclude the interface; any value
        // other than "up" or "unknown", such as "down", does.
        if (!operstate.empty() && operstate != "up" && operstate != "unknown") continue;

        long type = 0;
        // A missing or non-numeric type file gives 0, which matches neither mobile link type, so
        // only a "ww" name can then make it mobile.
        try {
            type = std::stol(readFirstLine(folder / "type"));
        } catch (...) {
            type = 0;
        }
        bool mobile = name.starts_with("ww") || type == linkTypePpp || type == linkTypeRawIp;
        // Returns at once because a non-mobile interface outranks mobile data; any mobile
        // interface seen earlier in the name-ordered set does not change that.
        if (!mobile) return Reachability::Status::ReachableViaWiFi;
        best = Reachability::Status::ReachableViaWWAN;
    }
    // NotReachable when no interface passed the checks, including when both route tables were
    // missing.
    return best;
}

}  // namespace kit
