// Buttons, text fields with the keyboard, scroll views and page controls, driven through the
// interaction helpers as a person would.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "kit/core/NotificationCenter.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/ui/Button.h"
#include "kit/ui/FlipCounter.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Target.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"

namespace {

using kit::ControlEvent;
using kit::ControlState;
using kit::Interaction;
using kit::Rect;

// The task environment drives clock-based behaviour through runFor. Before each test the window is
// made key and visible, so tapped views and first responders sit in a live window.
class ControlsTest : public ::testing::Test {
protected:
    kit::TaskEnvironment env;
    std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>();
    void SetUp() override { window->makeKeyAndVisible(); }
};

TEST(Button, AStateWithoutItsOwnValueFallsBackToTheNearestOne) {
    auto button = std::make_shared<kit::Button>(Rect{0, 0, 100, 40});
    button->setTitle("normal");
    button->setTitle("selected", ControlState::Selected);
    button->setTitleColor(kit::Color::black());
    button->setTitleColor(kit::Color::rgba(1, 0, 0), ControlState::Highlighted);
    struct Case {
        bool selected, highlighted, enabled;
        const char* title;
        kit::Color color;
    };
    // Only normal and selected have titles, and only normal and highlighted have colours. Selected
    // with highlighted takes the selected title and the highlighted red. A disabled button, which
    // has neither value of its own, falls back to normal.
    const Case cases[] = {
        {false, false, true, "normal", kit::Color::black()},
        {true, false, true, "selected", kit::Color::black()},
        {false, true, true, "normal", kit::Color::rgba(1, 0, 0)},
        {true, true, true, "selected", kit::Color::rgba(1, 0, 0)},
        {false, false, false, "normal", kit::Color::black()},
    };
    for (const Case& c : cases) {
        button->setSelected(c.selected);
        button->setHighlighted(c.highlighted);
        button->setEnabled(c.enabled);
        EXPECT_EQ(button->currentTitle(), c.title);
        EXPECT_EQ(button->currentTitleColor(), c.color) << c.title << c.selected << c.highlighted;
        // The label's text is compared in every state, not only after the first setTitle.
        EXPECT_EQ(button->titleLabel()->text(), c.title) << "the title label follows the state";
    }
    // Clearing the selected title with nullopt makes the selected state fall back to the normal
    // title.
    button->setTitle(std::nullopt, ControlState::Selected);
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "normal");
}

TEST(Button, TheTitleLabelsTextIsObservable) {
    auto button = std::make_shared<kit::Button>();
    std::vector<std::pair<std::string, std::string>> changes;
    button->titleLabel()->textObservable().observe(
        [&](const std::string& before, const std::string& after) {
            changes.emplace_back(before, after);
        });
    button->setTitle("A1");
    // Repeating the same title sends no second notification, and the first notification reports a
    // change from the empty string.
    button->setTitle("A1");
    button->setTitle("B2");
    EXPECT_EQ(changes,
              (std::vector<std::pair<std::string, std::string>>{{"", "A1"}, {"A1", "B2"}}));
}

TEST_F(ControlsTest, TouchUpInsideOnlyForATapThatEndsOnTheButton) {
    auto button = std::make_shared<kit::Button>(Rect{20, 20, 100, 40});
    window->addSubview(button);
    std::vector<ControlEvent> events;
    // One action per event records which events fired and in what order.
    for (ControlEvent event :
         {ControlEvent::TouchDown, ControlEvent::TouchUpInside, ControlEvent::TouchUpOutside}) {
        button->addAction([&events, event](kit::Control&) { events.push_back(event); }, event);
    }
    // After a full tap, only TouchDown and TouchUpInside are expected, and the highlight is
    // cleared once the touch ends.
    EXPECT_TRUE(Interaction::tap(button));
    EXPECT_EQ(events,
              (std::vector<ControlEvent>{ControlEvent::TouchDown, ControlEvent::TouchUpInside}));
    EXPECT_FALSE(button->isHighlighted());

    events.clear();
    // (30, 30) lies inside the button frame {20, 20, 100, 40}; (300, 300) lies outside it.
    const std::vector<kit::Touch> down{{{30, 30}}}, away{{{300, 300}}};
    button->touchesBegan(down);
    EXPECT_TRUE(button->isHighlighted());
    // Moving outside drops the highlight, and ending outside sends TouchUpOutside instead of
    // TouchUpInside.
    button->touchesMoved(away);
    EXPECT_FALSE(button->isHighlighted());
    button->touchesEnded(away);
    EXPECT_EQ(events,
              (std::vector<ControlEvent>{ControlEvent::TouchDown, ControlEvent::TouchUpOutside}));

    events.clear();
    // A disabled button fires no actions. A hidden one is not reached by tap at all, so tap
    // returns false.
    button->setEnabled(false);
    Interaction::tap(button);
    EXPECT_TRUE(events.empty());
    button->setEnabled(true);
    button->setHidden(true);
    EXPECT_FALSE(Interaction::tap(button));
    EXPECT_TRUE(events.empty());
}

TEST_F(ControlsTest, ATargetThatIsGoneIsNotCalled) {
    struct Screen : std::enable_shared_from_this<Screen> {
        int presses = 0;
        void pressed(kit::Control&) { ++presses; }
    };
    auto screen = std::make_shared<Screen>();
    auto button = std::make_shared<kit::Button>(Rect{0, 0, 50, 50});
    window->addSubview(button);
    // The button is given a weak reference to a Screen owned by screen, together with a member
    // function to call on TouchUpInside.
    button->addTarget(kit::weakSelf(screen.get()), &Screen::pressed, ControlEvent::TouchUpInside);
    Interaction::tap(button);
    EXPECT_EQ(screen->presses, 1);
    screen.reset();
    // After the only owner is reset, the next tap must not call pressed on the destroyed Screen.
    EXPECT_NO_FATAL_FAILURE(Interaction::tap(button));
}

TEST_F(ControlsTest, ButtonLaysOutImageAndTitleByItsAlignmentAndInsets) {
    auto button = std::make_shared<kit::Button>(Rect{0, 0, 200, 40});
    button->setTitle("Go");
    // The title width is measured against an empty size. With the default centred alignment the
    // label's x is (200 - width) / 2.
    const double titleWidth = button->titleLabel()->sizeThatFits({}).width;
    button->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(button->titleLabel()->frame().x(), (200 - titleWidth) / 2);
    button->setContentHorizontalAlignment(kit::ContentHorizontalAlignment::Left);
    // With left alignment the label starts at the left inset, the second of the four values, so x
    // becomes 10.
    button->setContentEdgeInsets({0, 10, 0, 0});
    button->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(button->titleLabel()->frame().x(), 10);
    // A missing picture still gets the button's room, so it can be drawn as a labelled box.
    auto icon = std::make_shared<kit::Button>(Rect{0, 0, 40, 44});
    icon->setImage(kit::Image::named("no-such-picture-for-tests"));
    icon->layoutIfNeeded();
    // The image view is expected to fill the whole 40 by 44 frame even though no picture was
    // found.
    EXPECT_EQ(icon->imageView()->frame(), (Rect{0, 0, 40, 44}));
}

// Records the callbacks the text fields make, in order, so a test can compare the exact sequence.
struct FieldDelegate : kit::TextFieldDelegate {
    bool allowBegin = true;
    std::string refuse;  // characters not accepted
    std::vector<std::string> calls;
    bool textFieldShouldBeginEditing(kit::TextField&) override {
        calls.push_back("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(kit::TextField&) override { calls.push_back("didBegin"); }
    void textFieldDidEndEditing(kit::TextField&) override { calls.push_back("didEnd"); }
    bool textField_shouldChangeCharactersInRange_replacementString(
        kit::TextField&, std::size_t, std::size_t, const std::string& replacement) override {
        // A replacement is refused only when it occurs inside refuse as a substring. An empty
        // replacement, a deletion, is always allowed. With refuse "x", typing "x" is refused and
        // "13" is accepted.
        return refuse.find(replacement) == std::string::npos || replacement.empty();
    }
    bool textFieldShouldReturn(kit::TextField& field) override {
        calls.push_back("shouldReturn");
        // Resigning here ends the editing, so pressing return ends with didEnd and a hide
        // notification.
        field.resignFirstResponder();
        return true;
    }
};

TEST_F(ControlsTest, TypingGoesThroughTheDelegateAndBringsUpTheKeyboard) {
    std::vector<std::pair<std::string, kit::Rect>> keyboard;
    auto& centre = kit::NotificationCenter::defaultCenter();
    // Both observers record each keyboard notification together with its end frame.
    auto show = centre.addObserver(
        kit::Keyboard::willShowNotification, {}, [&](const kit::Notification& n) {
            keyboard.emplace_back(
                "show", kit::Keyboard::frameFromUserInfo(n.userInfo, kit::Keyboard::frameEndKey));
        });
    auto hide = centre.addObserver(
        kit::Keyboard::willHideNotification, {}, [&](const kit::Notification& n) {
            keyboard.emplace_back(
                "hide", kit::Keyboard::frameFromUserInfo(n.userInfo, kit::Keyboard::frameEndKey));
        });

    auto name = std::make_shared<kit::TextField>(Rect{35, 100, 250, 35});
    auto password = std::make_shared<kit::TextField>(Rect{35, 150, 250, 35});
    auto delegate = std::make_shared<FieldDelegate>();
    delegate->refuse = "x";
    name->setDelegate(delegate);
    password->setDelegate(delegate);
    password->setSecureTextEntry(true);
    window->addSubview(name);
    window->addSubview(password);

    // Characters are typed one at a time. The delegate refuses only "x", and the three-byte UTF-8
    // sequence counts as one character and is kept.
    EXPECT_TRUE(Interaction::typeText(name, "13x8\xE4\xB8\xAD"));
    EXPECT_EQ(name->text(), "138\xE4\xB8\xAD") << "the refused character is left out";
    EXPECT_TRUE(name->isEditing());
    EXPECT_TRUE(kit::Keyboard::isVisible());
    EXPECT_TRUE(Interaction::typeText(password, "pw"));
    // Secure entry shows one bullet per character typed.
    EXPECT_EQ(password->displayText(), "\u2022\u2022");
    EXPECT_FALSE(name->isEditing());
    // Moving from name to password asks password to begin, ends name, then begins password, with
    // no hide or second show in between.
    ASSERT_EQ(keyboard.size(), 1u) << "moving between fields keeps the keyboard up";
    EXPECT_EQ(keyboard[0].first, "show");
    // On the 320 by 568 screen the keyboard is 216 tall at the bottom, so its top is 568 - 216 =
    // 352.
    EXPECT_EQ(keyboard[0].second, (Rect{0, 568 - 216, 320, 216}));

    EXPECT_TRUE(Interaction::pressReturn(password));
    EXPECT_FALSE(kit::Keyboard::isVisible());
    ASSERT_EQ(keyboard.size(), 2u);
    EXPECT_EQ(keyboard[1].first, "hide");
    // The hide notification's end frame starts at y 568, just below the screen.
    EXPECT_EQ(keyboard[1].second.y(), 568);
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"shouldBegin", "didBegin", "shouldBegin", "didEnd",
                                        "didBegin", "shouldReturn", "didEnd"}));

    // When the delegate refuses to begin, typeText fails. A direct insertText also fails because
    // the field is not editing.
    delegate->allowBegin = false;
    EXPECT_FALSE(Interaction::typeText(name, "9"));
    EXPECT_EQ(name->text(), "138\xE4\xB8\xAD");
    EXPECT_FALSE(name->insertText("9")) << "no typing without the keyboard";
    centre.removeObserver(show);
    centre.removeObserver(hide);
}

// A field takes only what its keyboard has keys for, typed one character at a time or pasted
// at once; the delegate is asked only about what is left.
TEST_F(ControlsTest, AFieldTakesOnlyWhatItsKeyboardTypeCanType) {
    using kit::KeyboardType;
    struct Case {
        KeyboardType type;
        const char* typed;
        const char* text;
    };
    // Each case gives the input and what should remain. NumberPad keeps ASCII digits only and
    // drops the trailing multibyte characters. DecimalPad keeps the first decimal point and drops
    // the later point and the comma. PhonePad keeps digits, +, * and #, but not spaces,
    // parentheses or x. ASCIICapable drops non-ASCII characters and the tab but keeps the space
    // and "!". The last four types keep every character given.
    const Case cases[] = {
        {KeyboardType::NumberPad, "138abc-0013 8\xE4\xB8\xAD\xEF\xBC\x91", "13800138"},
        {KeyboardType::DecimalPad, "a12.5.0,7", "12.507"},
        {KeyboardType::PhonePad, "+86 (138) *#1x", "+86138*#1"},
        {KeyboardType::ASCIICapable, "ab c\xE4\xB8\xAD!\t", "ab c!"},
        {KeyboardType::Default, "ab c\xE4\xB8\xAD" "1.2.3", "ab c\xE4\xB8\xAD" "1.2.3"},
        {KeyboardType::NumbersAndPunctuation, "HK-2016/03", "HK-2016/03"},
        {KeyboardType::URL, "https://nubrisa.example/a b", "https://nubrisa.example/a b"},
        {KeyboardType::EmailAddress, "user@nubrisa.example", "user@nubrisa.example"},
    };
    auto delegate = std::make_shared<FieldDelegate>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto typed = std::make_shared<kit::TextField>(Rect{35, 100, 250, 35});
        auto pasted = std::make_shared<kit::TextField>(Rect{35, 150, 250, 35});
        // Each case fills one field by typing and the other by pasting the whole text in a single
        // insertText. Both must end with the same text.
        for (const auto& field : {typed, pasted}) {
            field->setKeyboardType(c.type);
            field->setDelegate(delegate);
            window->addSubview(field);
        }
        EXPECT_TRUE(Interaction::typeText(typed, c.typed));
        EXPECT_EQ(typed->text(), c.text);
        // The tap makes the pasted field the one being edited, which insertText needs.
        ASSERT_TRUE(Interaction::tap(pasted));
        EXPECT_TRUE(pasted->insertText(c.typed));
        EXPECT_EQ(pasted->text(), c.text);
        // Both fields leave the window so the next case starts with only its own fields.
        typed->removeFromSuperview();
        pasted->removeFromSuperview();
    }

    // Nothing left: the text does not change and the delegate is not asked.
    auto phone = std::make_shared<kit::TextField>(Rect{35, 100, 250, 35});
    phone->setKeyboardType(KeyboardType::NumberPad);
    delegate->refuse = "9";
    phone->setDelegate(delegate);
    window->addSubview(phone);
    // The field starts with "12" before the EditingChanged action is added, so only the later
    // inserts are counted.
    ASSERT_TRUE(Interaction::typeText(phone, "12"));
    int changes = 0;
    phone->addAction([&changes](kit::Control&) { ++changes; }, ControlEvent::EditingChanged);
    // "demo" holds nothing a number pad keeps, so the delegate is not asked. "9" survives the
    // filter but the delegate refuses it. "a3" is cut to "3" and accepted, giving "123" and
    // exactly one change.
    EXPECT_FALSE(phone->insertText("demo"));
    EXPECT_FALSE(phone->insertText("9")) << "the delegate refuses what is left";
    EXPECT_TRUE(phone->insertText("a3"));
    EXPECT_EQ(phone->text(), "123");
    EXPECT_EQ(changes, 1);
}

TEST_F(ControlsTest, AFormCanKeepItsFieldClearOfTheKeyboard) {
    // A form that moves out of the keyboard's way needs, when the keyboard is about to show, the
    // field being edited (told to its delegate) and the keyboard's frame in the screen's view.
    struct Form : kit::TextFieldDelegate {
        std::shared_ptr<kit::TextField> editing;
        void textFieldDidBeginEditing(kit::TextField& field) override {
            // Keeps a strong pointer to the field being edited, taken from the field's own shared
            // owner.
            editing = std::static_pointer_cast<kit::TextField>(field.shared_from_this());
        }
    };
    // The screen view sits 64 below the window's top. The scroller is scrolled down by 30, and the
    // block sits 150 down inside the scrolled content.
    auto screenView = std::make_shared<kit::View>(Rect{0, 64, 320, 504});
    auto scroller = std::make_shared<kit::ScrollView>(Rect{0, 0, 320, 504});
    scroller->setContentSize({320, 1000});
    scroller->setContentOffset({0, 30});
    auto block = std::make_shared<kit::View>(Rect{0, 150, 320, 100});
    auto field = std::make_shared<kit::TextField>(Rect{35, 10, 250, 35});
    auto form = std::make_shared<Form>();
    field->setDelegate(form);
    block->addSubview(field);
    scroller->addSubview(block);
    screenView->addSubview(scroller);
    window->addSubview(screenView);

    std::shared_ptr<kit::TextField> knownAtShow;
    Rect inScreen, inBlock;
    auto token = kit::NotificationCenter::defaultCenter().addObserver(
        kit::Keyboard::willShowNotification, {}, [&](const kit::Notification& n) {
            knownAtShow = form->editing;
            const Rect end =
                kit::Keyboard::frameFromUserInfo(n.userInfo, kit::Keyboard::frameEndKey);
            // Converting from nullptr gives window coordinates here: the keyboard's top at 352,
            // less the view's 64, is 288.
            inScreen = screenView->convertRectFrom(end, nullptr);
            inBlock = block->convertRectFrom(end, window.get());
        });
    ASSERT_TRUE(Interaction::tap(field));
    EXPECT_EQ(knownAtShow, field) << "the delegate hears of the editing before the keyboard shows";
    EXPECT_EQ(inScreen, (Rect{0, 568 - 216 - 64, 320, 216}));
    // Into the block: 352 - 64 - 150 gives 138, and the scroll offset of 30 is added back, giving
    // 168.
    EXPECT_EQ(inBlock, (Rect{0, 568 - 216 - 64 - 150 + 30, 320, 216}))
        << "through the scrolled content";
    // Converting the block-space frame back to nullptr must return exactly the keyboard's shown
    // frame.
    EXPECT_EQ(block->convertRectTo(inBlock, nullptr), kit::Keyboard::shownFrame());
    kit::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ControlsTest, TheDesktopsKeyboardTakesNoRoomOnTheScreen) {
    std::vector<Rect> frames;
    auto& centre = kit::NotificationCenter::defaultCenter();
    auto record = [&](const kit::Notification& n) {
        frames.push_back(kit::Keyboard::frameFromUserInfo(n.userInfo, kit::Keyboard::frameBeginKey));
        frames.push_back(kit::Keyboard::frameFromUserInfo(n.userInfo, kit::Keyboard::frameEndKey));
    };
    auto show = centre.addObserver(kit::Keyboard::willShowNotification, {}, record);
    auto hide = centre.addObserver(kit::Keyboard::willHideNotification, {}, record);
    // The phone's keyboard again when the test ends, however it ends.
    struct DesktopKeyboard {
        DesktopKeyboard() { kit::Keyboard::setPlacement(kit::KeyboardPlacement::Desktop); }
        ~DesktopKeyboard() { kit::Keyboard::setPlacement(kit::KeyboardPlacement::OnScreen); }
    };
    // Built in place at once so that reset() can bring back the phone keyboard before the final
    // checks. Its destructor still does so if an ASSERT returns early.
    std::optional<DesktopKeyboard> desktop(std::in_place);
    auto field = std::make_shared<kit::TextField>(Rect{35, 400, 250, 35});
    window->addSubview(field);
    ASSERT_TRUE(Interaction::tap(field));
    EXPECT_TRUE(kit::Keyboard::isVisible()) << "typing still goes to the field";
    EXPECT_TRUE(Interaction::typeText(field, "12"));
    EXPECT_TRUE(field->resignFirstResponder());
    desktop.reset();
    // Four records are expected: the begin and end frames of both the show and the hide
    // notification, each an empty Rect.
    EXPECT_EQ(frames, std::vector<Rect>(4, Rect{})) << "both notifications, every frame empty";
    EXPECT_EQ(field->text(), "12");
    // With on-screen placement restored, the shown frame is again the phone keyboard at y 352.
    EXPECT_EQ(kit::Keyboard::shownFrame(), (Rect{0, 568 - 216, 320, 216})) << "the phone's again";
    centre.removeObserver(show);
    centre.removeObserver(hide);
}

TEST_F(ControlsTest, TheFieldBeingEditedShowsABlinkingCaretWhereTextGoes) {
    auto name = std::make_shared<kit::TextField>(Rect{35, 100, 250, 35});
    auto other = std::make_shared<kit::TextField>(Rect{35, 150, 250, 35});
    window->addSubview(name);
    window->addSubview(other);
    EXPECT_FALSE(name->caretRect()) << "no caret before editing";
    EXPECT_FALSE(name->isCaretBlinking());

    ASSERT_TRUE(Interaction::tap(name));
    ASSERT_TRUE(name->caretRect());
    EXPECT_TRUE(name->isCaretShown());
    EXPECT_TRUE(name->isCaretBlinking());
    // In an empty field the caret sits at the left of the text rect and is centred on it
    // vertically.
    EXPECT_NEAR(name->caretRect()->x(), name->textRect().x(), 1e-9) << "an empty field: at the start";
    EXPECT_NEAR(name->caretRect()->midY(), name->textRect().midY(), 1e-9);
    EXPECT_GT(name->caretRect()->height(), 10);

    // It blinks on the clock, half a second on, half a second off.
    env.runFor(kit::TextField::kCaretBlinkInterval);
    // Each interval on the clock flips the caret between shown and hidden.
    EXPECT_FALSE(name->isCaretShown());
    env.runFor(kit::TextField::kCaretBlinkInterval);
    EXPECT_TRUE(name->isCaretShown());
    env.runFor(kit::TextField::kCaretBlinkInterval);
    EXPECT_FALSE(name->isCaretShown());

    // Typing shows it at once, after the last character, and holds it for a whole interval.
    EXPECT_TRUE(Interaction::typeText(name, "138"));
    EXPECT_TRUE(name->isCaretShown());
    // The caret sits one kCaretGap to the right of the last drawn line's right edge.
    EXPECT_NEAR(name->caretRect()->x(),
                name->drawnLines().back().rect.maxX() + kit::TextField::kCaretGap, 1e-9);
    // Typing restarts the blink phase, so 0.9 of an interval later the caret is still shown.
    env.runFor(kit::TextField::kCaretBlinkInterval * 0.9);
    EXPECT_TRUE(name->isCaretShown());

    // Text wider than the field: the caret stays at its edge.
    name->setText(std::string(200, 'W'));
    EXPECT_LE(name->caretRect()->maxX(), name->textRect().maxX() + 1e-9);

    // Moving to another field moves the caret; ending the editing stops it.
    ASSERT_TRUE(Interaction::tap(other));
    // Tapping the other field ends editing in name, which removes its caret and stops its
    // blinking.
    EXPECT_FALSE(name->caretRect());
    EXPECT_FALSE(name->isCaretBlinking());
    EXPECT_TRUE(other->isCaretBlinking());
    other->resignFirstResponder();
    EXPECT_FALSE(other->isCaretBlinking());
    EXPECT_FALSE(other->caretRect());

    // A field taken out of the window while edited stops blinking too.
    ASSERT_TRUE(Interaction::tap(other));
    other->removeFromSuperview();
    // Removing the edited field from its superview stops the blinking just as resigning does.
    EXPECT_FALSE(other->isCaretBlinking());
}

TEST_F(ControlsTest, AFieldLeavingTheWindowGivesUpTheKeyboard) {
    int hides = 0;
    auto& centre = kit::NotificationCenter::defaultCenter();
    auto token = centre.addObserver(kit::Keyboard::willHideNotification, {},
                                    [&](const kit::Notification&) { ++hides; });
    auto field = std::make_shared<kit::TextField>(Rect{0, 0, 100, 30});
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Removing the first responder from the window resigns it and sends exactly one will-hide
    // notification.
    field->removeFromSuperview();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(hides, 1);
    centre.removeObserver(token);
}

TEST_F(ControlsTest, EndEditingAndTheDeleteKey) {
    auto form = std::make_shared<kit::View>(Rect{0, 0, 320, 200});
    auto field = std::make_shared<kit::TextField>(Rect{0, 0, 100, 30});
    form->addSubview(field);
    window->addSubview(form);
    Interaction::typeText(field, "ab\xE4\xB8\xAD");
    // Deleting backward removes the whole three-byte character, not just its last byte.
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "ab") << "a whole character goes";
    EXPECT_TRUE(Interaction::clearText(field));
    EXPECT_EQ(field->text(), "");
    field->setPlaceholder("phone");
    // The placeholder is what shows while the text is empty.
    EXPECT_EQ(field->displayText(), "phone");
    // Calling endEditing on an ancestor view resigns the field inside it and reports success.
    EXPECT_TRUE(form->endEditing(false));
    EXPECT_FALSE(field->isFirstResponder());
}

// Logs each delegate call in order, with scroll entries carrying the horizontal offset cut to an
// int.
struct ScrollRecorder : kit::ScrollViewDelegate {
    std::vector<std::string> calls;
    void scrollViewDidScroll(kit::ScrollView& view) override {
        calls.push_back("scroll " + std::to_string(static_cast<int>(view.contentOffset().x)));
    }
    void scrollViewWillBeginDragging(kit::ScrollView&) override { calls.push_back("beginDrag"); }
    void scrollViewDidEndDragging_willDecelerate(kit::ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "endDrag decelerating" : "endDrag");
    }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override {
        calls.push_back("endDecelerating");
    }
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override {
        calls.push_back("endAnimation");
    }
};

TEST_F(ControlsTest, APagingScrollViewSettlesOnTheNearestPage) {
    auto scroll = std::make_shared<kit::ScrollView>(Rect{0, 0, 320, 568});
    // There are five pages of 320 each. Bouncing is off, so offsets must stay between 0 and 1280.
    scroll->setContentSize({5 * 320, 0});
    scroll->setPagingEnabled(true);
    scroll->setBounces(false);
    auto recorder = std::make_shared<ScrollRecorder>();
    scroll->setDelegate(recorder);
    window->addSubview(scroll);

    // The drag leaves the offset at 500, and then it decelerates to the nearest page. 500 / 320 is
    // about 1.56, so it settles on page 2 at 640.
    EXPECT_TRUE(Interaction::drag(scroll, {500, 0}));
    EXPECT_EQ(scroll->contentOffset(), (kit::Point{640, 0}));
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"beginDrag", "scroll 500", "endDrag decelerating",
                                        "scroll 640", "endDecelerating"}));
    recorder->calls.clear();
    // Asking for page 9 stops at the last page, index 4, which is offset 1280.
    EXPECT_TRUE(Interaction::dragToPage(scroll, 9));
    EXPECT_EQ(scroll->contentOffset().x, 1280) << "not beyond the last page";
    EXPECT_TRUE(Interaction::drag(scroll, {-100, 0}));
    // With bounces off, the offset cannot end below zero.
    EXPECT_EQ(scroll->contentOffset().x, 0);

    scroll->setScrollEnabled(false);
    recorder->calls.clear();
    // With scrolling disabled, a drag is refused and the delegate hears nothing.
    EXPECT_FALSE(Interaction::drag(scroll, {320, 0}));
    EXPECT_TRUE(recorder->calls.empty());
    scroll->setContentOffset({320, 0}, kit::Animated::Yes);
    EXPECT_EQ(scroll->contentOffset().x, 320) << "code can still scroll it";
    // An animated set reports one scroll at once, and the animation ends only after 0.3 seconds
    // pass on the clock.
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"scroll 320"});
    env.runFor(0.3);
    EXPECT_EQ(recorder->calls.back(), "endAnimation");
}

TEST_F(ControlsTest, ABouncingDragMayOvershootButComesBack) {
    auto scroll = std::make_shared<kit::ScrollView>(Rect{0, 0, 320, 400});
    scroll->setContentSize({320, 1000});
    window->addSubview(scroll);
    ASSERT_TRUE(scroll->beginDragging());
    scroll->dragTo({0, -50});
    // Bouncing is on by default, so the offset may go past the top while dragging and returns to 0
    // when the drag ends.
    EXPECT_EQ(scroll->contentOffset().y, -50);
    scroll->endDragging();
    EXPECT_EQ(scroll->contentOffset().y, 0);
    Interaction::drag(scroll, {0, 5000});
    // A long drag stops at the content height less the view height: 1000 - 400 = 600.
    EXPECT_EQ(scroll->contentOffset().y, 600);
}

TEST_F(ControlsTest, PageControlTapsStepOnePageAndStayInRange) {
    auto pages = std::make_shared<kit::PageControl>(Rect{0, 500, 320, 20});
    pages->setNumberOfPages(2);
    window->addSubview(pages);
    int changes = 0;
    pages->addAction([&](kit::Control&) { ++changes; }, ControlEvent::ValueChanged);
    // A tap at x 300, on the right side, steps forward one page. A second tap there is already on
    // the last page and changes nothing. A tap at x 10, on the left side, steps back one page.
    Interaction::tapAt({300, 510});
    EXPECT_EQ(pages->currentPage(), 1);
    Interaction::tapAt({300, 510});
    EXPECT_EQ(pages->currentPage(), 1);
    Interaction::tapAt({10, 510});
    EXPECT_EQ(pages->currentPage(), 0);
    // Only the two taps that moved the page fire ValueChanged.
    EXPECT_EQ(changes, 2);
    pages->setCurrentPage(7);
    // A page beyond the range is clamped to the last page, and dotRects gives one rect per page.
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(pages->dotRects().size(), 2u);
}

// The desktop window draws again only when the display change count moves: every setter of
// what a view shows must move it, or the change stays off screen until something else draws.
TEST_F(ControlsTest, EverySetterOfWhatADotsOrFlipViewShowsCountsAsAChange) {
    auto pages = std::make_shared<kit::PageControl>(Rect{0, 500, 320, 20});
    auto counter = std::make_shared<kit::FlipCounter>(Rect{0, 0, 90, 40});
    auto countdown = std::make_shared<kit::FlipCountdown>(Rect{0, 50, 200, 40});
    const kit::Color red = kit::Color::rgba(1, 0, 0);
    // Each entry names a setter so a failing expectation can say which one did not count as a
    // change.
    const struct {
        const char* name;
        std::function<void()> set;
    } setters[] = {
        {"page dots' colour", [&] { pages->setPageIndicatorTintColor(red); }},
        {"current page dot's colour", [&] { pages->setCurrentPageIndicatorTintColor(red); }},
        {"hides for a single page", [&] { pages->setHidesForSinglePage(!pages->hidesForSinglePage()); }},
        {"counter's text colour", [&] { counter->setTextColor(red); }},
        {"counter's tile colour", [&] { counter->setTileColor(red); }},
        {"countdown's text colour", [&] { countdown->setTextColor(red); }},
        {"countdown's tile colour", [&] { countdown->setTileColor(red); }},
    };
    for (const auto& setter : setters) {
        // Every setter must raise the display change count above what it was just before that
        // call.
        const auto before = kit::displayChangeCount();
        setter.set();
        EXPECT_GT(kit::displayChangeCount(), before) << setter.name;
    }
}

}  // namespace
