#pragma once
// The PNG encoder behind Bitmap::writePNG: libpng with one fixed row filter and compression level,
// chosen by measurement on the app's screens (flat colour, text and a few pictures), instead of
// the adaptive filters of a general writer, which try every filter on every row.
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace kit::png {

struct Settings {
    // libpng's PNG_FILTER_* value for every row.
    int filter;
    // zlib's level (1-9) and strategy (Z_DEFAULT_STRATEGY, Z_RLE ...).
    int level;
    int strategy;
};

// What writePNG uses.
Settings defaultSettings();

// Writes the picture of an image surface at `path` with straight (not premultiplied) RGBA
// components, or RGB for a surface without alpha or a picture that is opaque everywhere. False, with `error` telling why, when the
// surface is not an image surface or the file cannot be written; a file cut short is removed.
bool write(cairo_surface_t* surface, const std::string& path, std::string& error,
           const Settings& settings = defaultSettings());

}  // namespace kit::png
