#pragma once
// A picture in device pixels (32-bit ARGB), the target of a drawing pass and what a rendered view
// tree becomes. It is written to and read from PNG files, and tests read single pixels back.
#include <cstdint>
#include <optional>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class Bitmap {
public:
    // One pixel with straight (not premultiplied) components from 0 to 255.
    struct Pixel {
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
        std::uint8_t alpha = 0;
        friend bool operator==(const Pixel&, const Pixel&) = default;
    };

    // A fully transparent picture; sizes below one pixel are raised to one.
    Bitmap(int pixelWidth, int pixelHeight);
    ~Bitmap();
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // The PNG file at `path`, or none (with a log line) when it cannot be read as one.
    static std::optional<Bitmap> readPNG(const std::string& path);
    // Writes the picture as PNG; answers false (with a log line) when the file cannot be written.
    bool writePNG(const std::string& path) const&;
    // The same for a picture about to go away: the encoder works in the picture's own memory
    // instead of beside it, and the picture is released (an empty bitmap is left).
    bool writePNG(const std::string& path) &&;

    int width() const;
    int height() const;
    // The pixel at column x, row y; a transparent pixel outside the picture.
    Pixel pixel(int x, int y) const;

    cairo_surface_t* surface() const { return surface_; }

private:
    explicit Bitmap(cairo_surface_t* adopted);

    cairo_surface_t* surface_ = nullptr;
};

}  // namespace kit
