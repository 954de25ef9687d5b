#pragma once
// A look at property-list bytes before libplist reads them. libplist builds and frees its
// trees recursively, asserts on a dictionary key holding a NUL character and copies an
// object once for every reference to it, so a small hostile file could overflow the stack,
// abort the process or exhaust the memory while it is read. The bytes are measured here
// first, without building anything, and such a file is refused.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kit {

// Why the property list in `bytes` must not be handed to libplist (nesting deeper than
// `maxNesting` arrays and dictionaries, a text or key holding a NUL character, a binary
// object that refers to itself, more than `maxElements` elements once shared binary objects
// are counted at each use, or a binary structure that does not hold together); nullopt when
// it may be. Bytes that pass may still be refused by libplist.
std::optional<std::string> propertyListShapeFault(std::span<const std::uint8_t> bytes,
                                                  int maxNesting, std::uint64_t maxElements);

}  // namespace kit
