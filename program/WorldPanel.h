#pragma once
// The panel of the embedded world that the window shows on F1: one switch per row, each showing
// the state it is in and flipping it when tapped (the purifiers in and out of range, the phone's
// Bluetooth, the server failing, the next payment cancelled). A panel for the window's overlay,
// outside the app's screens.
// Main thread only; the world must outlive the panel's use.
#include <memory>

#include "sim/world/World.h"

namespace kit {
class View;
}

std::shared_ptr<kit::View> makeWorldPanel(sim::World& world);
