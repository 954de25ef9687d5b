#pragma once
// A unit of work for a run loop or a queue: a move-only callable taking no arguments.
//
// A Task is run at most once by whoever it is handed to, then destroyed; it may therefore
// capture move-only state (a std::unique_ptr, another Task). Destroying a Task that never
// ran simply releases what it captured.
#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace kit {

class Task {
public:
    Task() = default;

    template <typename F>
        requires(!std::same_as<std::remove_cvref_t<F>, Task> && std::invocable<std::decay_t<F>&>)
    Task(F&& function)  // NOLINT: implicit, so that a lambda can be passed where a Task is taken.
        : callable_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(function))) {}

    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    explicit operator bool() const { return callable_ != nullptr; }

    // Runs the work; an empty Task does nothing.
    void operator()() {
        if (callable_) callable_->call();
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void call() = 0;
    };
    template <typename F>
    struct Model final : Concept {
        explicit Model(F&& f) : function(std::move(f)) {}
        explicit Model(const F& f) : function(f) {}
        void call() override { function(); }
        F function;
    };

    std::unique_ptr<Concept> callable_;
};

}  // namespace kit
