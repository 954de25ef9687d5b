#pragma once
// Storyboards as registries of screen factories by identifier: app code registers its scenes
// ("Main", "pay"), screens instantiate them by name:
//     kit::Storyboard::named("Main").instantiate("UserGuideVC")
// Registering an identifier again replaces its factory. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui/ViewController.h"

namespace kit {

class Storyboard {
public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;

    // The storyboard of that name, made empty on first use.
    static Storyboard& named(std::string_view name);

    const std::string& name() const { return name_; }
    void registerScene(std::string identifier, Factory factory);
    bool hasScene(std::string_view identifier) const;
    std::vector<std::string> sceneIdentifiers() const;
    // A new screen from the scene's factory; null (logged) for an unknown identifier.
    std::shared_ptr<ViewController> instantiate(std::string_view identifier) const;
    template <typename T>
    std::shared_ptr<T> instantiateAs(std::string_view identifier) const {
        return std::dynamic_pointer_cast<T>(instantiate(identifier));
    }

    // The scene the storyboard starts with.
    void setInitialScene(std::string identifier) { initial_ = std::move(identifier); }
    std::shared_ptr<ViewController> instantiateInitial() const;

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
    std::map<std::string, Factory, std::less<>> factories_;
    std::string initial_;
};

}  // namespace kit
