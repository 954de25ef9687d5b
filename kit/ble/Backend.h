#pragma once
// The radio behind central managers. One backend serves every central made on it; the process
// has a current backend that CentralManager::create uses when none is given. The only backend
// here is the simulated radio (simulated/SimulatedRadio.h).
//
// The calls a central makes of its backend are declared below; a backend reports events to a
// central through the central's shared side (CentralShared), which posts them on the central's
// queue.
#include <memory>

namespace kit::ble {

class Backend {
public:
    virtual ~Backend() = default;

    // The backend that new centrals use by default; a fresh simulated radio (powered on, no
    // peripherals) is made on first use.
    static std::shared_ptr<Backend> current();
    static void setCurrent(std::shared_ptr<Backend> backend);

    // The calls of the central side are declared by the implementation.
};

}  // namespace kit::ble
