#pragma once

#include <type_traits>

// Bit-flag operators for scoped enums that opt in with
//   template <> struct kit::IsFlagEnum<MyFlags> : std::true_type {};
namespace kit {

template <typename E>
struct IsFlagEnum : std::false_type {};

template <typename E>
concept FlagEnum = std::is_enum_v<E> && IsFlagEnum<E>::value;

template <FlagEnum E>
constexpr E operator|(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}

// Whether `flags` holds any of the bits of `wanted`.
template <FlagEnum E>
constexpr bool intersects(E flags, E wanted) {
    using U = std::underlying_type_t<E>;
    return (static_cast<U>(flags) & static_cast<U>(wanted)) != 0;
}

template <FlagEnum E>
constexpr bool contains(E flags, E wanted) {
    return intersects(flags, wanted);
}

}  // namespace kit
