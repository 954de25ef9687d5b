// The view tree: subviews and their layers, tags, autoresizing, coordinates and hit testing,
// and view animations on the manual clock.
#include <gtest/gtest.h>

#include <numbers>

#include "kit/core/TaskEnvironment.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace {

using kit::AutoresizingMask;
using kit::Rect;
using kit::View;

// Tests tell views apart only by tag, so every view built here gets one; views that are never
// looked up keep the default 0.
std::shared_ptr<View> makeView(Rect frame, int tag = 0) {
    auto view = std::make_shared<View>(frame);
    view->setTag(tag);
    return view;
}

// Reads the direct subviews in subviews() order. As the bring-to-front check shows, the last entry
// is the frontmost view.
std::vector<int> tagsOf(const View& parent) {
    std::vector<int> tags;
    for (const auto& subview : parent.subviews()) tags.push_back(subview->tag());
    return tags;
}

// Maps each sublayer of the parent's layer to the tag of the view that owns it. A layer with no
// view reads -1, so the result can be compared entry for entry with tagsOf.
std::vector<int> layerTagsOf(const View& parent) {
    std::vector<int> tags;
    for (const auto& layer : parent.layer()->sublayers())
        tags.push_back(layer->view() ? layer->view()->tag() : -1);
    return tags;
}

TEST(ViewTree, SubviewsAndTheirLayersKeepTheSameOrder) {
    auto parent = makeView({0, 0, 100, 100});
    auto a = makeView({}, 1), b = makeView({}, 2), c = makeView({}, 3);
    parent->addSubview(a);
    parent->addSubview(b);
    // Index 0 puts c behind the two views added before it, giving 3, 1, 2.
    parent->insertSubview(c, 0);
    EXPECT_EQ(tagsOf(*parent), (std::vector<int>{3, 1, 2}));
    parent->bringSubviewToFront(c.get());
    EXPECT_EQ(tagsOf(*parent), (std::vector<int>{1, 2, 3}));
    // Trace from 1, 2, 3: sending b to the back gives 2, 1, 3. Then a, which is already a subview,
    // is moved to just above c, giving 2, 3, 1. The layer order must follow each of these moves.
    parent->sendSubviewToBack(b.get());
    parent->insertSubviewAbove(a, c.get());
    EXPECT_EQ(tagsOf(*parent), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(layerTagsOf(*parent), tagsOf(*parent));

    // A free layer added directly stays in its place among the subviews' layers.
    auto free = kit::Layer::create();
    parent->layer()->addSublayer(free);
    auto d = makeView({}, 4);
    // d goes directly below a. The free layer was appended last, so among the layers it stays
    // after a's layer and reads -1, while the subview list has no entry for it.
    parent->insertSubviewBelow(d, a.get());
    EXPECT_EQ(tagsOf(*parent), (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ(layerTagsOf(*parent), (std::vector<int>{2, 3, 4, 1, -1}));
}

TEST(ViewTree, MovingAViewTakesItFromItsOldSuperviewAndCyclesAreRefused) {
    auto first = makeView({}, 1), second = makeView({}, 2), child = makeView({}, 3);
    first->addSubview(child);
    // Adding child to a second parent takes it out of the first parent and moves its layer along
    // with it.
    second->addSubview(child);
    EXPECT_TRUE(first->subviews().empty());
    EXPECT_EQ(child->superview(), second);
    EXPECT_EQ(child->layer()->superlayer(), second->layer());

    // Both this call and the next would create a cycle, so both leave the tree as it was.
    child->addSubview(second);  // second is child's ancestor
    EXPECT_TRUE(child->subviews().empty());
    child->addSubview(child);
    EXPECT_TRUE(child->subviews().empty());

    child->removeFromSuperview();
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_EQ(child->layer()->superlayer(), nullptr);

    // A superview that goes away leaves no dangling reference behind.
    auto orphan = makeView({}, 4);
    {
        auto parent = makeView({}, 5);
        parent->addSubview(orphan);
    }
    // Once the scope drops the only pointer the test held to the parent, both superview() and
    // window() on the former child must answer null.
    EXPECT_EQ(orphan->superview(), nullptr);
    EXPECT_EQ(orphan->window(), nullptr);
}

TEST(ViewTree, ViewWithTagSearchesItselfThenDepthFirst) {
    auto root = makeView({}, 0);
    auto branch = makeView({}, 10), deep = makeView({}, 7), later = makeView({}, 7);
    root->addSubview(branch);
    branch->addSubview(deep);
    root->addSubview(later);
    // The receiver is checked first, so the root matches tag 0 itself. For tag 7, deep sits under
    // branch, which was added first, and deep wins over the direct subview later. So the search
    // goes depth first, not breadth first.
    EXPECT_EQ(root->viewWithTag(0), root);
    EXPECT_EQ(root->viewWithTag(7), deep);
    EXPECT_EQ(root->viewWithTag(99), nullptr);
}

TEST(Autoresizing, FlexibleMarginsAndWidthShareTheChangeInProportion) {
    struct Case {
        AutoresizingMask mask;
        Rect start;
        Rect expected;  // after the superview grows from 320 x 44 to 420 x 64
    };
    const auto flexibleAcross = AutoresizingMask::FlexibleLeftMargin |
                                AutoresizingMask::FlexibleWidth |
                                AutoresizingMask::FlexibleRightMargin;
    // In every case the superview grows by 100 in width and 20 in height, and flexible parts share
    // the growth in proportion to their current sizes. Both margins (60 and 60 around a width of
    // 200) get 50 each, so x becomes 110. In the case 40, 240, 40, the parts get 12.5, 75 and
    // 12.5, giving x 52.5 and width 315. In the last case the height of 20 and the bottom margin
    // of 20 split 20, giving a height of 30.
    const Case cases[] = {
        {AutoresizingMask::None, {10, 5, 100, 20}, {10, 5, 100, 20}},
        {AutoresizingMask::FlexibleWidth, {10, 5, 100, 20}, {10, 5, 200, 20}},
        {AutoresizingMask::FlexibleLeftMargin, {10, 5, 100, 20}, {110, 5, 100, 20}},
        {AutoresizingMask::FlexibleLeftMargin | AutoresizingMask::FlexibleRightMargin,
         {60, 0, 200, 44},
         {110, 0, 200, 44}},
        {flexibleAcross,
         {0, 0, 160, 44},
         {0, 0, 210, 44}},  // left margin 0 keeps 0; width and right 160 each
        {flexibleAcross, {40, 0, 240, 44}, {52.5, 0, 315, 44}},
        {AutoresizingMask::FlexibleHeight | AutoresizingMask::FlexibleBottomMargin,
         {0, 4, 10, 20},
         {0, 4, 10, 30}},
    };
    for (const Case& c : cases) {
        auto parent = makeView({0, 0, 320, 44});
        auto child = makeView(c.start);
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame({0, 0, 420, 64});
        // On failure the mask is printed as a number, which shows the failing case.
        EXPECT_EQ(child->frame(), c.expected) << static_cast<unsigned>(c.mask);
    }
    auto parent = makeView({0, 0, 320, 44});
    auto child = makeView({0, 0, 100, 44});
    child->setAutoresizingMask(AutoresizingMask::FlexibleWidth);
    // With the flag cleared on the superview, a child's own FlexibleWidth has no effect.
    parent->setAutoresizesSubviews(false);
    parent->addSubview(child);
    parent->setFrame({0, 0, 640, 44});
    EXPECT_EQ(child->frame().width(), 100) << "autoresizing switched off on the superview";
}

TEST(Geometry, FrameBoundsCentreAndConversionsFollowTheTransform) {
    auto root = makeView({0, 0, 320, 568});
    auto box = makeView({100, 100, 40, 20});
    root->addSubview(box);
    EXPECT_EQ(box->center(), (kit::Point{120, 110}));
    // The quarter turn is about the centre (120, 110). The 40 x 20 box therefore reports a 20 x 40
    // frame with the same centre: x = 120 - 10 = 110 and y = 110 - 20 = 90.
    box->setTransform(kit::Transform::rotation(std::numbers::pi / 2));
    const Rect turned = box->frame();
    EXPECT_NEAR(turned.x(), 110, 1e-9);
    EXPECT_NEAR(turned.y(), 90, 1e-9);
    EXPECT_NEAR(turned.width(), 20, 1e-9);
    EXPECT_NEAR(turned.height(), 40, 1e-9);
    EXPECT_EQ(box->bounds(), (Rect{0, 0, 40, 20})) << "bounds are not turned";
    // The box's top-left corner now lies at the top right of its turned frame.
    const kit::Point corner = box->convertPointTo({0, 0}, nullptr);
    EXPECT_NEAR(corner.x, 130, 1e-9);
    EXPECT_NEAR(corner.y, 90, 1e-9);
    // Converting the point back from root coordinates applies the inverse transform and recovers
    // the bounds origin.
    const kit::Point back = box->convertPointFrom(corner, root.get());
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);

    // A bounds origin (a scroll offset) moves what is inside.
    auto inner = makeView({10, 10, 5, 5});
    root->addSubview(inner);
    root->setBounds({0, 50, 320, 568});
    EXPECT_EQ(inner->convertPointTo({0, 0}, nullptr), (kit::Point{10, 10}));
    auto sibling = makeView({0, 0, 10, 10});
    root->addSubview(sibling);
    // Both views sit in root, so the root's bounds origin shifts them equally. sibling's origin
    // therefore stays 10 left of and 10 above inner's origin.
    EXPECT_EQ(sibling->convertPointTo({0, 0}, inner.get()), (kit::Point{-10, -10}));
}

TEST(HitTesting, FindsTheFrontmostTouchableViewUnderThePoint) {
    auto root = makeView({0, 0, 200, 200}, 1);
    auto back = makeView({0, 0, 100, 100}, 2), front = makeView({50, 50, 100, 100}, 3);
    auto inside = makeView({10, 10, 20, 20}, 4);
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(inside);
    struct Case {
        kit::Point point;
        int expectedTag;
    };
    // Trace for (70, 70): the point is inside front, which spans 50 to 150, and lands at (20, 20)
    // in front's space, which lies in inside's 10 to 30, so the hit is 4. (90, 90) lands at (40,
    // 40), which misses inside, so the hit is front. (180, 20) is covered only by root. (250, 20)
    // is outside root, so the result is null.
    const Case plain[] = {
        {{20, 20}, 2}, {{70, 70}, 4}, {{90, 90}, 3}, {{180, 20}, 1}, {{250, 20}, -1}};
    for (const Case& c : plain) {
        auto hit = root->hitTest(c.point);
        EXPECT_EQ(hit ? hit->tag() : -1, c.expectedTag) << c.point.x << "," << c.point.y;
    }
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({70, 70})->tag(), 2) << "hidden views are passed over";
    front->setHidden(false);
    front->setUserInteractionEnabled(false);
    // A view that refuses interaction also shuts out its subview inside, so the hit falls through
    // to back.
    EXPECT_EQ(root->hitTest({70, 70})->tag(), 2) << "so are untouchable ones, with their subviews";
    front->setUserInteractionEnabled(true);
    front->setAlpha(0);
    EXPECT_EQ(root->hitTest({70, 70})->tag(), 2) << "and transparent ones";
    front->setAlpha(1);
    auto outside = makeView({120, 0, 50, 50}, 5);
    // outside covers root x 180 to 230 and y 60 to 110. (190, 70) lies inside it, but front's
    // bounds stop at x 150, so the search never reaches it and root takes the hit.
    inside->addSubview(outside);  // lies outside its superview's bounds
    EXPECT_EQ(root->hitTest({190, 70})->tag(), 1);
}

TEST(ViewAnimation, ModelChangesAtOnceAndTheCompletionWaitsForTheClock) {
    kit::TaskEnvironment env;
    auto view = makeView({0, 0, 10, 10});
    std::vector<bool> finished;
    // The model alpha changes at once. The completion waits for both times together, 0.3 + 0.2 =
    // 0.5 s, so it has not run at 0.49 s and runs with true after another 0.01 s.
    View::animate(
        0.3, 0.2, [&] { view->setAlpha(0.1); }, [&](bool done) { finished.push_back(done); });
    EXPECT_DOUBLE_EQ(view->alpha(), 0.1);
    EXPECT_TRUE(finished.empty());
    env.runFor(0.49);
    EXPECT_TRUE(finished.empty());
    env.runFor(0.01);
    EXPECT_EQ(finished, std::vector<bool>{true});

    View::animate(
        0, [&] { view->setAlpha(1); }, [&](bool done) { finished.push_back(done); });
    // A zero duration still queues the completion rather than calling it in place. Only running
    // the loop, even for no time, delivers it.
    EXPECT_EQ(finished.size(), 1u) << "even a zero duration completes from the run loop";
    env.runFor(0);
    EXPECT_EQ(finished.size(), 2u);
}

TEST(Window, DidMoveToWindowReachesTheWholeSubtree) {
    // Probe counts its didMoveToWindow calls and records, at each call, whether window() was set.
    struct Probe : View {
        int moves = 0;
        bool inWindow = false;
        void didMoveToWindow() override {
            ++moves;
            inWindow = window() != nullptr;
        }
    };
    auto window = std::make_shared<kit::Window>();
    auto holder = makeView({});
    auto probe = std::make_shared<Probe>();
    holder->addSubview(probe);
    // Joining a superview that has no window does not count as a move.
    EXPECT_EQ(probe->moves, 0);
    window->addSubview(holder);
    EXPECT_TRUE(probe->inWindow);
    EXPECT_EQ(probe->window(), window.get());
    holder->removeFromSuperview();
    EXPECT_FALSE(probe->inWindow);
    // One call on entering the window and one on leaving it, both reaching the probe through
    // holder.
    EXPECT_EQ(probe->moves, 2);
}

TEST(GestureRecognizer, ATapOnAPlainViewFiresButAControlKeepsItsTap) {
    kit::TaskEnvironment env;
    auto root = makeView({0, 0, 320, 568});
    int taps = 0;
    // The recogniser sits on the root, so taps on subviews reach it only if nothing below takes
    // them first.
    root->addGestureRecognizer(
        std::make_shared<kit::TapGestureRecognizer>([&](kit::TapGestureRecognizer&) { ++taps; }));
    auto plain = makeView({0, 0, 100, 100});
    root->addSubview(plain);
    auto button = std::make_shared<kit::Button>(Rect{0, 200, 100, 40});
    int presses = 0;
    button->addAction([&](kit::Control&) { ++presses; }, kit::ControlEvent::TouchUpInside);
    root->addSubview(button);

    EXPECT_TRUE(kit::Interaction::tap(plain));
    EXPECT_EQ(taps, 1);
    // An enabled button answers the tap with its TouchUpInside action, and the root's recogniser
    // does not fire.
    EXPECT_TRUE(kit::Interaction::tap(button));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(presses, 1);
    button->setEnabled(false);
    kit::Interaction::tap(button);
    EXPECT_EQ(taps, 2) << "a disabled control leaves the tap to the recogniser";
    EXPECT_EQ(presses, 1);
}

}  // namespace
