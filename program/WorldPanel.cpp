/*
 * Builds the simulated world's panel. A list of switches pairs a text read from the world with a
 * flip that toggles one of its states. The list is laid out as a titled column of buttons, and
 * each tap flips the state and then rereads the text for the button's title.
 */
#include "program/WorldPanel.h"

#include <functional>
#include <string>
#include <vector>

#include "kit/ui/Button.h"
#include "kit/ui/Font.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace {

// The text is read again after each flip, so the title shows the world's current state rather than
// a remembered one.
struct Switch {
    // The row's text for the current state.
    std::function<std::string()> text;
    std::function<void()> flip;
};

constexpr double kWidth = 280;
constexpr double kRowHeight = 44;
constexpr double kTop = 48;

}  // namespace

std::shared_ptr<kit::View> makeWorldPanel(sim::World& world) {
    // The lambdas capture a raw pointer, so the world must outlive the panel's buttons.
    sim::World* w = &world;
    const std::vector<Switch> switches = {
        {[w] { return std::string("Purifiers: ") + (w->arePurifiersInRange() ? "in range" : "out of range"); },
         [w] { w->setPurifiersInRange(!w->arePurifiersInRange()); }},
        {[w] { return std::string("Bluetooth: ") + (w->isBluetoothOn() ? "on" : "off"); },
         [w] { w->setBluetoothOn(!w->isBluetoothOn()); }},
        {[w] { return std::string("Server: ") + (w->isServerFailing() ? "failing (HTTP 500)" : "working"); },
         [w] { w->setServerFailing(!w->isServerFailing()); }},
        {[w] { return std::string("Next payment: ") + (w->isNextPaymentCancelled() ? "cancelled" : "completes"); },
         [w] { w->setNextPaymentCancelled(!w->isNextPaymentCancelled()); }},
    };

    // This is the title band, one row per switch, and 36 points for the hint. With four switches:
    // 48 + 4 × 44 + 36 = 260.
    const double height = kTop + switches.size() * kRowHeight + 36;
    auto panel = std::make_shared<kit::View>(kit::Rect{20, 120, kWidth, height});
    panel->setBackgroundColor(kit::Color::white(0.96, 0.97));
    panel->layer()->setCornerRadius(8);
    panel->layer()->setMasksToBounds(true);

    auto title = std::make_shared<kit::Label>(kit::Rect{12, 10, kWidth - 24, 28});
    title->setText("Simulated world");
    title->setFont(kit::Font::boldSystemFont(17));
    title->setTextColor(kit::Color::black());
    panel->addSubview(title);

    double y = kTop;
    for (const auto& row : switches) {
        // Each button is 6 points shorter than its row, which leaves a gap between rows.
        auto button = std::make_shared<kit::Button>(kit::Rect{12, y, kWidth - 24, kRowHeight - 6});
        button->setBackgroundColor(kit::Color::rgba(0.33, 0.44, 0.71));
        button->layer()->setCornerRadius(6);
        button->setTitleColor(kit::Color::whiteColor());
        button->titleLabel()->setFont(kit::Font::systemFont(15));
        button->setTitle(row.text());
        // The action holds the button only weakly; a strong capture would make the button own
        // itself through its own action.
        std::weak_ptr<kit::Button> weak = button;
        button->addAction(
            [row, weak](kit::Control&) {
                row.flip();
                if (auto self = weak.lock()) self->setTitle(row.text());
            },
            kit::ControlEvent::TouchUpInside);
        panel->addSubview(button);
        y += kRowHeight;
    }

    auto hint = std::make_shared<kit::Label>(kit::Rect{12, y + 4, kWidth - 24, 24});
    hint->setText("F1 or Esc closes this panel");
    hint->setFont(kit::Font::systemFont(13));
    hint->setTextColor(kit::Color::white(0.35));
    panel->addSubview(hint);
    return panel;
}
