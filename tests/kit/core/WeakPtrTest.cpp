/*
 * Tests WeakPtr and WeakPtrFactory through the pattern a screen uses to get a reply: a weak
 * pointer is taken on the main thread, rides a background queue and then a delayed main-loop task,
 * and the reply is delivered only if the screen still exists. The factory lives inside Screen, so
 * destroying the screen or calling invalidateWeakPtrs makes the earlier pointers yield null.
 */
#include "kit/core/WeakPtr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/core/Queue.h"
#include "kit/core/RunLoop.h"
#include "kit/core/TaskEnvironment.h"

namespace kit {
namespace {

struct Delegate {
    virtual ~Delegate() = default;
    virtual void replied(const std::string& text) = 0;
};

class Screen : public Delegate {
public:
    explicit Screen(std::vector<std::string>& shown) : shown_(shown) {}

    void replied(const std::string& text) override { shown_.push_back(text); }

    // Asks a background queue for a text; the reply comes back on the main queue.
    void request(Queue& queue) {
        // Only the weak pointer is captured, so the queued tasks never keep the screen alive.
        queue.async([weak = weakFactory_.getWeakPtr()] {
            RunLoop::postAfter(1.0, [weak] {
                if (auto self = weak.lock()) self->replied("reply");
            });
        });
    }

    WeakPtr<Screen> weak() { return weakFactory_.getWeakPtr(); }
    void invalidate() { weakFactory_.invalidateWeakPtrs(); }

private:
    std::vector<std::string>& shown_;
    // Built with this, so every pointer it hands out refers to this screen.
    WeakPtrFactory<Screen> weakFactory_{this};
};

class WeakPtrTest : public testing::Test {
protected:
    TaskEnvironment env;
    Queue queue{"test.weak"};
    std::vector<std::string> shown;
};

TEST_F(WeakPtrTest, ReplyReachesAScreenThatIsStillThere) {
    Screen screen(shown);
    screen.request(queue);
    env.runFor(1.0);
    EXPECT_EQ(shown, (std::vector<std::string>{"reply"}));
}

TEST_F(WeakPtrTest, ReplyForAScreenThatIsGoneIsDropped) {
    auto screen = std::make_unique<Screen>(shown);
    screen->request(queue);
    // The screen is destroyed at 0.5 s, before the reply posted for 1.0 s runs.
    env.runFor(0.5);
    screen.reset();
    env.runFor(1.0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(WeakPtrTest, InvalidationAndConversionToAnInterface) {
    Screen screen(shown);
    // A WeakPtr to Screen converts to one to its Delegate base.
    WeakPtr<Delegate> delegate = screen.weak();
    ASSERT_TRUE(delegate);
    delegate->replied("via interface");
    EXPECT_EQ(shown, (std::vector<std::string>{"via interface"}));

    screen.invalidate();
    EXPECT_EQ(delegate.get(), nullptr);
    // Invalidation affects only the pointers made before it.
    EXPECT_TRUE(screen.weak()) << "pointers made after the invalidation work";

    WeakPtr<Screen> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.lock(), nullptr);
}

}  // namespace
}  // namespace kit
