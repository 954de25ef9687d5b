/*
 * Keeps one registry of scene factories per name for the life of the program. named creates a
 * board on first request, and instantiate calls the factory stored under an identifier, logging
 * and answering null when there is none.
 */
#include "kit/ui/Storyboard.h"

#include "kit/core/Log.h"

namespace kit {

Storyboard& Storyboard::named(std::string_view name) {
    // The std::less<> comparator lets a string_view be looked up without building a string. Boards
    // are never removed, so the returned references stay valid.
    static std::map<std::string, std::unique_ptr<Storyboard>, std::less<>> boards;
    auto it = boards.find(name);
    if (it == boards.end())
        it = boards.emplace(std::string(name), std::make_unique<Storyboard>(std::string(name)))
                 .first;
    return *it->second;
}

void Storyboard::registerScene(std::string identifier, Factory factory) {
    factories_[std::move(identifier)] = std::move(factory);
}

bool Storyboard::hasScene(std::string_view identifier) const {
    return factories_.find(identifier) != factories_.end();
}

std::vector<std::string> Storyboard::sceneIdentifiers() const {
    std::vector<std::string> identifiers;
    for (const auto& [identifier, factory] : factories_) identifiers.push_back(identifier);
    return identifiers;
}

std::shared_ptr<ViewController> Storyboard::instantiate(std::string_view identifier) const {
    auto it = factories_.find(identifier);
    // An identifier registered with an empty factory counts as unknown.
    if (it == factories_.end() || !it->second) {
        // The %.*s form is used because a string_view need not end in a null character.
        kit::logf("Storyboard %s: no scene \"%.*s\"", name_.c_str(),
                  static_cast<int>(identifier.size()), identifier.data());
        return nullptr;
    }
    return it->second();
}

std::shared_ptr<ViewController> Storyboard::instantiateInitial() const {
    if (initial_.empty()) {
        kit::logf("Storyboard %s: no initial scene", name_.c_str());
        return nullptr;
    }
    return instantiate(initial_);
}

}  // namespace kit
