/*
 * Swaps in a location source for the object's lifetime; the destructor restores the source
 * installed explicitly before, or uninstalls when there was none.
 */
#include "kit/services/ScopedLocationSource.h"

namespace kit {

ScopedLocationSource::ScopedLocationSource(std::shared_ptr<LocationSource> source) {
    hadInstalled_ = LocationSource::installedExplicitly(previous_);
    LocationSource::install(std::move(source));
}

ScopedLocationSource::~ScopedLocationSource() {
    if (hadInstalled_) {
        LocationSource::install(std::move(previous_));
    } else {
        LocationSource::uninstall();
    }
}

}  // namespace kit
