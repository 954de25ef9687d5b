#pragma once
// For tests: installs a location source (or none: services off) for the life of the object and
// puts back what was installed before.
#include <memory>

#include "kit/services/LocationSource.h"

namespace kit {

class ScopedLocationSource {
public:
    explicit ScopedLocationSource(std::shared_ptr<LocationSource> source);
    ~ScopedLocationSource();
    ScopedLocationSource(const ScopedLocationSource&) = delete;
    ScopedLocationSource& operator=(const ScopedLocationSource&) = delete;

private:
    bool hadInstalled_ = false;
    std::shared_ptr<LocationSource> previous_;
};

}  // namespace kit
