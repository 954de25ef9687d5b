#pragma once
// The PNG encoder behind Bitmap::writePNG: the rows with the filter None, compressed in one piece
// by libdeflate and written as the chunks of a PNG file. Chosen by measurement on the app's
// screens (flat colour, text and a few pictures): libpng with zlib spent twice the instructions,
// its fastest level and strategy included, for a larger file.
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace kit::png {

struct Settings {
    // libdeflate's compression level (1-12).
    int level;
};

// What writePNG uses.
Settings defaultSettings();

// What becomes of the surface's pixels. A surface that is thrown away after writing lends its own
// memory to the encoder, which then holds no copy of the picture's rows beside it (for an opaque
// picture, whose rows of RGB bytes are shorter than the surface's).
enum class Pixels { Kept, MayBeOverwritten };

// Writes the picture of an image surface at `path` with straight (not premultiplied) RGBA
// components, or RGB for a surface without alpha or a picture that is opaque everywhere. False,
// with `error` telling why, when the surface is not an image surface or the file cannot be
// written; a file cut short is removed.
bool write(cairo_surface_t* surface, const std::string& path, std::string& error,
           const Settings& settings = defaultSettings(), Pixels pixels = Pixels::Kept);

}  // namespace kit::png
