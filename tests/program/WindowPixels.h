#pragma once
// Reading a window's pixels back from the X server, kept apart from the kit's headers (Xlib's
// macros clash with their names).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The top-left `width` x `height` pixels of the SDL window `windowId`, as 0xRRGGBB values row by
// row, read from the X server `display`; none when the window is not on X11 or cannot be read.
std::optional<std::vector<std::uint32_t>> readWindowPixels(unsigned int windowId,
                                                           const std::string& display, int width,
                                                           int height);
