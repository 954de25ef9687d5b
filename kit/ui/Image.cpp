#include "kit/ui/Image.h"

#include <cairo.h>

#include <map>
#include <mutex>
#include <optional>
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

}  // namespace

Image::Image(std::string name, cairo_surface_t* surface, double scale)
    : name_(std::move(name)), surface_(surface), scale_(scale > 0 ? scale : 1) {}

Image::~Image() {
    if (surface_) cairo_surface_destroy(surface_);
}

cairo_surface_t* Image::decodePng(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        kit::logf("Image: %s could not be decoded as PNG", path.filename().c_str());
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

std::shared_ptr<Image> Image::named(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Image>, std::less<>> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;

    cairo_surface_t* surface = nullptr;
    double scale = 1;
    if (!name.empty()) {
        const auto& root = Bundle::main().root();
        for (const Candidate& candidate : candidatesFor(name)) {
            surface = decodePng(root / std::filesystem::path(candidate.file));
            if (surface) {
                scale = candidate.scale;
                break;
            }
        }
    }
    if (!surface)
        kit::logf("Image: no picture named \"%.*s\" in the application package",
                  static_cast<int>(name.size()), name.data());
    std::shared_ptr<Image> image(new Image(std::string(name), surface, scale));
    cache.emplace(std::string(name), image);
    return image;
}

std::shared_ptr<Image> Image::fromFile(const std::filesystem::path& path, double scale) {
    return std::shared_ptr<Image>(new Image(path.string(), decodePng(path), scale));
}

int Image::pixelWidth() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }

int Image::pixelHeight() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

Size Image::size() const {
    return {static_cast<double>(pixelWidth()) / scale_,
            static_cast<double>(pixelHeight()) / scale_};
}

}  // namespace kit
