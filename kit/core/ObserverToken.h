#pragma once
// The handle an observer registry answers when an observer is added; the registry alone can
// make a valid one, and takes it back to remove that observer.
#include <cstdint>

namespace kit {

template <typename Registry>
class ObserverToken {
public:
    ObserverToken() = default;
    bool isValid() const { return id_ != 0; }
    bool operator==(const ObserverToken&) const = default;

private:
    friend Registry;
    explicit ObserverToken(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

}  // namespace kit
