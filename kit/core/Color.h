/*
 * A value type for an RGBA colour, with helpers for common shades and alpha checks; the components
 * are plain doubles that nothing here clamps.
 */
#pragma once

// An RGBA colour with components from 0 to 1.
namespace kit {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    // Defaults to opaque, so a default-constructed Color is opaque black.
    double alpha = 1;

    static constexpr Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static constexpr Color white(double w, double a = 1) { return {w, w, w, a}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }

    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }
    // Only alpha decides this, so white(1, 0) counts as clear.
    constexpr bool isClear() const { return alpha == 0; }

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace kit
