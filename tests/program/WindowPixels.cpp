/*
 * Reads an SDL window's pixels back from an X server: SDL supplies the window's X11 handle and its
 * own connection, which is synced first, then a separate connection to `display` grabs the image
 * and copies it row by row.
 */
#include "tests/program/WindowPixels.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

std::optional<std::vector<std::uint32_t>> readWindowPixels(unsigned int windowId,
                                                           const std::string& display, int width,
                                                           int height) {
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // None when the id names no window, SDL cannot report its handle, or it is not on X11.
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    // What SDL sent must have reached the server before it is read back.
    XSync(info.info.x11.display, False);
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    // On a null image, nullopt is returned, but the connection is still closed.
    XImage* image = XGetImage(x, info.info.x11.window, 0, 0, width, height, AllPlanes, ZPixmap);
    std::optional<std::vector<std::uint32_t>> pixels;
    if (image) {
        pixels.emplace();
        pixels->reserve(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int px = 0; px < width; ++px) {
                // Only the low 24 bits are kept, stored at index y * width + px.
                pixels->push_back(static_cast<std::uint32_t>(XGetPixel(image, px, y) & 0xffffff));
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(x);
    return pixels;
}
