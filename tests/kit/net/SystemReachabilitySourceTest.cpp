/*
 * Checks how SystemReachabilitySource turns Linux network tables into a Reachability status by
 * pointing it at a fake root folder instead of /. FakeRoot lays out proc/net and sys/class/net,
 * add writes an interface's flags, operstate and type files, and the route helpers build lines for
 * proc/net/route and proc/net/ipv6_route. Each case writes a fresh root, constructs the source on
 * it and compares one read() with the expected status. Missing, garbled or incomplete tables must
 * read as NotReachable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/net/SystemReachabilitySource.h"

namespace kit {
namespace {

using Status = Reachability::Status;

struct Interface {
    std::string name;
    std::string flags;      // Contents of /sys/class/net/<name>/flags.
    std::string operstate;  // "" leaves the file out.
    std::string type;
};

// A folder laid out like the parts of / that the source reads.
class FakeRoot {
public:
    // Removes any folder left under the same name first, so stale files from an earlier run cannot
    // change a case.
    explicit FakeRoot(const std::string& name)
        : root_(std::filesystem::path(NB_TEST_OUTPUT_DIR) / ("reachability-" + name)) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "proc/net");
        std::filesystem::create_directories(root_ / "sys/class/net");
    }
    // The case loop reuses the name "case", so removing the folder here keeps one case's
    // interfaces and tables out of the next.
    ~FakeRoot() { std::filesystem::remove_all(root_); }

    void write(const std::filesystem::path& relative, const std::string& text) const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        // The temporary stream is closed, and its text flushed, at the end of this statement,
        // before the source ever reads the file.
        std::ofstream(root_ / relative) << text;
    }

    void add(const Interface& interface) const {
        const auto folder = std::filesystem::path("sys/class/net") / interface.name;
        // Each file ends in a newline, as the kernel's files do, so the source has to cope with
        // the trailing newline.
        write(folder / "flags", interface.flags + "\n");
        if (!interface.operstate.empty()) write(folder / "operstate", interface.operstate + "\n");
        write(folder / "type", interface.type + "\n");
    }

    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
};

// Header line of /proc/net/route; the source has to skip it, and a table with only this line holds
// no routes.
const std::string routeHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

std::string defaultRoute(const std::string& interface, const std::string& flags = "0003") {
    // Destination and mask are both zero, which makes this a default route; flags default to
    // "0003", and the "0002" case shows that without the lowest bit the source treats the route as
    // not up.
    return interface + "\t00000000\t010200C0\t" + flags + "\t0\t0\t100\t00000000\t0\t0\t0\n";
}

std::string subnetRoute(const std::string& interface) {
    // A nonzero destination and mask make this a subnet route, which on its own does not count, as
    // the "no default route" case shows.
    return interface + "\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
}

std::string ipv6DefaultRoute(const std::string& interface, const std::string& flags = "00450003") {
    // Fields follow /proc/net/ipv6_route: destination and its prefix length, source and its prefix
    // length, next hop, metric, reference count, use count, flags and interface; a zero
    // destination with prefix length 00 is the IPv6 default route.
    return std::string(32, '0') + " 00 " + std::string(32, '0') +
           " 00 fe800000000000000000000000000001 00000400 " + "00000001 00000000 " + flags + " " +
           interface + "\n";
}

TEST(SystemReachabilitySourceTest, AnUpInterfaceWithADefaultRouteIsReachableByItsKind) {
    const Interface ethernet{"eth0", "0x1003", "up", "1"};
    const Interface wifi{"wlan0", "0x1003", "up", "1"};
    const Interface modem{"wwan0", "0x1091", "up", "519"};
    const Interface ppp{"ppp0", "0x10d1", "unknown", "512"};
    const Interface downEthernet{"eth1", "0x1002", "down", "1"};
    // dormantWifi differs from wifi only in operstate, so its case shows that "dormant" is not
    // reachable even with the same flags, while ppp's "unknown" operstate still counts as a link.
    const Interface dormantWifi{"wlan1", "0x1003", "dormant", "1"};

    struct Case {
        const char* name;
        std::vector<Interface> interfaces;
        std::string route;
        std::string ipv6Route;
        Status expected;
    };
    // Wired and wireless LAN links both read as ReachableViaWiFi, the modem and PPP links read as
    // ReachableViaWWAN, and a LAN default route wins when a modem has one too.
    const std::vector<Case> cases = {
        {"wired",
         {ethernet},
         routeHeader + subnetRoute("eth0") + defaultRoute("eth0"),
         "",
         Status::ReachableViaWiFi},
        {"wireless", {wifi}, routeHeader + defaultRoute("wlan0"), "", Status::ReachableViaWiFi},
        {"modem by name and raw IP link",
         {modem},
         routeHeader + defaultRoute("wwan0"),
         "",
         Status::ReachableViaWWAN},
        {"PPP link", {ppp}, routeHeader + defaultRoute("ppp0"), "", Status::ReachableViaWWAN},
        {"LAN wins over modem",
         {modem, wifi},
         routeHeader + defaultRoute("wwan0") + defaultRoute("wlan0"),
         "",
         Status::ReachableViaWiFi},
        {"IPv6 default route only",
         {ethernet},
         routeHeader + subnetRoute("eth0"),
         ipv6DefaultRoute("eth0"),
         Status::ReachableViaWiFi},
        {"IPv6 reject route on lo",
         {},
         routeHeader,
         ipv6DefaultRoute("lo", "00200200"),
         Status::NotReachable},
        {"no default route",
         {ethernet},
         routeHeader + subnetRoute("eth0"),
         "",
         Status::NotReachable},
        {"default route that is not up",
         {ethernet},
         routeHeader + defaultRoute("eth0", "0002"),
         "",
         Status::NotReachable},
        {"interface down",
         {downEthernet},
         routeHeader + defaultRoute("eth1"),
         "",
         Status::NotReachable},
        {"interface without a link",
         {dormantWifi},
         routeHeader + defaultRoute("wlan1"),
         "",
         Status::NotReachable},
        {"route to an interface that is gone",
         {},
         routeHeader + defaultRoute("eth9"),
         "",
         Status::NotReachable},
        {"garbled route table",
         {ethernet},
         "no\ttable\there\n\x01\x02 0 0\n",
         "garbage",
         Status::NotReachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Same folder name each time: the constructor clears whatever the previous case left
        // behind.
        FakeRoot root("case");
        for (const auto& interface : c.interfaces) root.add(interface);
        root.write("proc/net/route", c.route);
        // The IPv6 table is written only when given, so most cases also cover a missing ipv6_route
        // file.
        if (!c.ipv6Route.empty()) root.write("proc/net/ipv6_route", c.ipv6Route);
        EXPECT_EQ(SystemReachabilitySource(root.path()).read(), c.expected);
    }
}

TEST(SystemReachabilitySourceTest, MissingTablesReadAsNotReachable) {
    FakeRoot root("empty");
    // Points the source at a subfolder that does not exist, so neither route table can be opened.
    EXPECT_EQ(SystemReachabilitySource(root.path() / "nowhere").read(), Status::NotReachable);
}

}  // namespace
}  // namespace kit
