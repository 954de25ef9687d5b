#pragma once
// Opens links in the desktop's browser: through the OpenURI portal
// (org.freedesktop.portal.Desktop on the session bus) when there is one, else, or when the portal
// answers an error or nothing within the bound, by starting xdg-open with the address as its one
// argument (no shell; nobody waits for it on the main thread).
//
// Only https addresses are opened (Application::isOpenableURL); anything else is refused with a
// log line. Main thread; the work runs after open() returns.
#include <memory>
#include <string>

#include "kit/core/WeakPtr.h"
#include "kit/services/Application.h"

namespace sdbus {
class IProxy;
}

namespace kit::dbus {
class Bus;
}

namespace kit {

class DesktopURLOpener : public URLOpener {
public:
    struct Options {
        // The program started when the portal cannot open a link: a name looked up in PATH, or
        // a path.
        std::string fallbackProgram = "xdg-open";
        // Bound on the call to the portal.
        double timeoutSeconds = 10;
    };

    // `sessionBus` may be null: links then go straight to the fallback program.
    DesktopURLOpener(std::shared_ptr<dbus::Bus> sessionBus, Options options);
    ~DesktopURLOpener() override;
    DesktopURLOpener(const DesktopURLOpener&) = delete;
    DesktopURLOpener& operator=(const DesktopURLOpener&) = delete;

    void open(const std::string& url) override;

private:
    void openWithPortal(const std::string& url);
    void openWithProgram(const std::string& url);

    std::shared_ptr<dbus::Bus> bus_;
    Options options_;
    std::unique_ptr<sdbus::IProxy> portal_;
    WeakPtrFactory<DesktopURLOpener> weakFactory_{this};
};

}  // namespace kit
