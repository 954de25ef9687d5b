/*
 * Finds a package picture's file and its pixel size from the PNG header alone, then decodes its
 * pixels on demand under one shared byte budget. Image::named turns a name into candidate files,
 * loads the first whose header reads as a PNG, and caches the result, missing pictures included.
 * Image::surface hands off to DecodedImages, which decodes the file, keeps a most-recently-drawn
 * list of the images holding pixels, and frees the least recently drawn past the budget. An
 * Image's destructor removes it from that list, so the list never points at a destroyed image.
 */
#include "kit/ui/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "kit/core/Log.h"
#include "kit/store/Bundle.h"

namespace kit {

namespace {

struct Candidate {
    std::string file;
    double scale;
};

std::vector<Candidate> candidatesFor(std::string_view name) {
    std::vector<Candidate> out;
    std::string base(name);
    std::string extension;
    const auto dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0 && base.find('/', dot) == std::string::npos) {
        extension = base.substr(dot);
        base.resize(dot);
    }
    if (extension.empty()) {
        out.push_back({base + "@2x.png", 2});
        out.push_back({base + ".png", 1});
        out.push_back({base, 1});
    } else {
        out.push_back({base + "@2x" + extension, 2});
        out.push_back({base + extension, 1});
    }
    return out;
}

// The size a PNG file's header gives (its signature, then the IHDR chunk's width and height);
// none when the file cannot be read or is no PNG a picture can be made of.
std::optional<std::pair<int, int>> pngSize(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    // Bytes 0–7 hold the signature, 12–15 the "IHDR" chunk type, 16–19 the width and 20–23 the
    // height, both big-endian.
    unsigned char header[24];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0 ||
        std::memcmp(header + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    auto bigEndian = [&header](int at) {
        return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 |
               std::uint32_t{header[at + 2]} << 8 | std::uint32_t{header[at + 3]};
    };
    const std::uint32_t width = bigEndian(16), height = bigEndian(20);
    // Cairo's image surfaces end at 32767 pixels a side.
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return std::nullopt;
    return std::make_pair(static_cast<int>(width), static_cast<int>(height));
}

}  // namespace

// The images whose pixels are decoded, the most recently drawn first, and the bytes they hold.
// Past the budget the longest undrawn give their pixels back, before the next one is decoded;
// the one just drawn always keeps its own.
class DecodedImages {
public:
    // 4 MiB is 4194304 bytes, exactly one 1024×1024 ARGB32 picture (stride 4096 × 1024 rows).
    static constexpr std::size_t kBudget = 4 << 20;

    static DecodedImages& shared() {
        // The instance is never destroyed, so Image destructors that run during exit can still
        // call forget on it.
        static DecodedImages* decoded = new DecodedImages();
        return *decoded;
    }

    cairo_surface_t* surfaceOf(const Image& image) {
        std::lock_guard lock(mutex_);
        if (image.surface_) {
            // A linear search; moving the image to the front makes it the last to be evicted.
            auto it = std::find(order_.begin(), order_.end(), &image);
            if (it != order_.begin() && it != order_.end()) {
                order_.splice(order_.begin(), order_, it);
            }
            return image.surface_;
        }
        if (image.file_.empty()) return nullptr;
        // Room is made before decoding, from the size the file's header gave, so that the pixels
        // given back and the new ones are never held at the same time.
        const std::size_t incoming = static_cast<std::size_t>(cairo_format_stride_for_width(
                                         CAIRO_FORMAT_ARGB32, image.pixelWidth_)) *
                                     static_cast<std::size_t>(image.pixelHeight_);
        // The header's size stands in for the decoded size, since both formats Cairo decodes a PNG
        // into use four bytes per pixel.
        while (!order_.empty() && bytes_ + incoming > kBudget) {
            dropLocked(*order_.back());
            order_.pop_back();
        }
        cairo_surface_t* surface = cairo_image_surface_create_from_png(image.file_.c_str());
        // On failure the image is not added to order_, so the next draw tries to decode it again.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            kit::logf("Image: %s could not be decoded as PNG", image.file_.filename().c_str());
            cairo_surface_destroy(surface);
            return nullptr;
        }
        image.surface_ = surface;
        order_.push_front(&image);
        bytes_ += bytesOf(surface);
        // The one just drawn stays even when it alone exceeds the budget, so a too-large picture
        // still gets drawn.
        while (bytes_ > kBudget && order_.size() > 1) {
            dropLocked(*order_.back());
            order_.pop_back();
        }
        return surface;
    }

    // Called from every destructor; an image without pixels was never added to order_, so there is
    // nothing to remove.
    void forget(const Image& image) {
        std::lock_guard lock(mutex_);
        if (!image.surface_) return;
        order_.remove(&image);
        dropLocked(image);
    }

private:
    static std::size_t bytesOf(cairo_surface_t* surface) {
        return static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
               static_cast<std::size_t>(cairo_image_surface_get_height(surface));
    }

    // The caller must already hold mutex_ and remove the image from order_ itself.
    void dropLocked(const Image& image) {
        bytes_ -= bytesOf(image.surface_);
        cairo_surface_destroy(image.surface_);
        image.surface_ = nullptr;
    }

    std::mutex mutex_;
    std::list<const Image*> order_;
    std::size_t bytes_ = 0;
};

Image::Image(std::string name, std::filesystem::path file, int pixelWidth, int pixelHeight,
             double scale)
    : name_(std::move(name)),
      file_(std::move(file)),
      pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      scale_(scale > 0 ? scale : 1) {}

Image::~Image() { DecodedImages::shared().forget(*this); }

std::shared_ptr<Image> Image::load(std::string name, const std::filesystem::path& file,
                                   double scale) {
    const auto size = pngSize(file);
    // Null when the header does not read as a usable PNG, which lets named try the next candidate.
    if (!size) return nullptr;
    return std::shared_ptr<Image>(new Image(std::move(name), file, size->first, size->second, scale));
}

cairo_surface_t* Image::surface() const { return DecodedImages::shared().surfaceOf(*this); }

std::shared_ptr<Image> Image::named(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Image>, std::less<>> cache;
    std::lock_guard lock(mutex);
    // Missing pictures are cached as well, so a name that is not found is searched for and logged
    // only once.
    if (auto it = cache.find(name); it != cache.end()) return it->second;

    std::shared_ptr<Image> image;
    if (!name.empty()) {
        const auto& root = Bundle::main().root();
        for (const Candidate& candidate : candidatesFor(name)) {
            image = load(std::string(name), root / std::filesystem::path(candidate.file),
                         candidate.scale);
            if (image) break;
        }
    }
    if (!image) {
        kit::logf("Image: no picture named \"%.*s\" in the application package",
                  static_cast<int>(name.size()), name.data());
        // A missing image has an empty file, zero size and scale 1.
        image.reset(new Image(std::string(name), {}, 0, 0, 1));
    }
    cache.emplace(std::string(name), image);
    return image;
}

std::shared_ptr<Image> Image::fromFile(const std::filesystem::path& path, double scale) {
    // fromFile results are not cached; each call reads the header again.
    if (auto image = load(path.string(), path, scale)) return image;
    std::error_code error;
    // The log line is written only when the file exists but is not a usable PNG; a file that is
    // simply absent is not logged.
    if (std::filesystem::is_regular_file(path, error)) {
        kit::logf("Image: %s could not be decoded as PNG", path.filename().c_str());
    }
    return std::shared_ptr<Image>(new Image(path.string(), {}, 0, 0, scale));
}

int Image::pixelWidth() const { return pixelWidth_; }

int Image::pixelHeight() const { return pixelHeight_; }

Size Image::size() const {
    // For example, 200×100 pixels at scale 2 give 100×50 points.
    return {static_cast<double>(pixelWidth()) / scale_,
            static_cast<double>(pixelHeight()) / scale_};
}

}  // namespace kit
