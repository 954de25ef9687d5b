#pragma once
// JPEG output for pictures (Cairo writes PNG only), through the system's libjpeg.
#include <string>

namespace kit {

class Bitmap;

// Writes `bitmap` as a baseline JPEG to `path`. `quality` runs from 0 (smallest file) to 1 (best
// picture), as the platform's JPEG representation takes it; values outside are clamped.
// Transparent parts come out over white, since JPEG has no alpha. Answers false, with a log
// line, when encoding or writing fails; the file at `path` is then left as it was.
bool writeJPEG(const Bitmap& bitmap, const std::string& path, double quality);

}  // namespace kit
