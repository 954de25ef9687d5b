#pragma once
// The machine's own network state, read from Linux's /proc and /sys.
//
// The network counts as reachable when some interface is up and carries a default route (IPv4 or
// IPv6). Such an interface counts as mobile data (ReachableViaWWAN) when it is a mobile-broadband
// link: its name starts with "ww" (wwan0, wwp0s20f0u6) or its link type is PPP or raw IP, the
// links that modems give. Any other interface, wired or wireless, counts as ReachableViaWiFi, and
// one of those wins over mobile data, as on the phone. Missing or unreadable files read as no
// route and no interface.
#include <filesystem>

#include "kit/net/ReachabilitySource.h"

namespace kit {

class SystemReachabilitySource final : public ReachabilitySource {
public:
    // `root` is "/" for the machine itself; tests give a folder laid out like it.
    explicit SystemReachabilitySource(std::filesystem::path root = "/");

    Reachability::Status read() override;

private:
    std::filesystem::path root_;
};

}  // namespace kit
