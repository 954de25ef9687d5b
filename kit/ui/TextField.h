#pragma once
// A one-line text field. A tap makes it first responder (when its delegate lets editing begin),
// which brings up the keyboard (Keyboard.h); typing goes through insertText and deleteBackward,
// which take only what the field's keyboard type can type and ask the delegate first; the return
// key asks textFieldShouldReturn. The delegate is held weakly. Secure entry shows one bullet per
// character.
//
// The field being edited shows a caret where typed text goes (after the last character, or at
// the start of the empty field's line): a thin bar of caretColor, the font's line high, that
// blinks on a run-loop timer, shown and hidden for kCaretBlinkInterval each, and stays shown
// for a full interval after each change of the text. The timer runs only while the field is
// first responder and in a window; it stops when editing ends.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Timer.h"
#include "kit/ui/Control.h"
#include "kit/ui/Font.h"
#include "kit/ui/Label.h"

namespace kit {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // `location` and `length` are byte offsets into the UTF-8 text.
    virtual bool textField_shouldChangeCharactersInRange_replacementString(
        TextField&, std::size_t location, std::size_t length, const std::string& replacement) {
        (void)location, (void)length, (void)replacement;
        return true;
    }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    EmailAddress,
    DecimalPad
};
enum class ReturnKeyType { Default, Go, Next, Search, Send, Done };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

class TextField : public Control {
public:
    static constexpr double kCaretBlinkInterval = 0.5;
    static constexpr double kCaretWidth = 2;
    // Room between the last character and the caret.
    static constexpr double kCaretGap = 1;

    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    const std::string& text() const { return text_; }
    // Sets the text directly (no delegate is asked), as code on the phone does.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    Color placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(Color color);
    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);

    std::weak_ptr<TextFieldDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    bool isEditing() const { return editing_; }

    // Typing, as the keyboard does it: only while first responder, only what the keyboard of
    // the field's keyboard type has keys for (the number pad digits, the decimal pad digits and
    // one decimal point, the phone pad digits and + * #, the ASCII-capable keyboard printable
    // ASCII; the others anything), and only what the delegate allows. What the keyboard has no
    // key for is left out of the text typed (or pasted). Each change sends EditingChanged.
    // Answers whether the text changed.
    bool insertText(const std::string& text);
    bool deleteBackward();
    // The return key: asks the delegate; when it agrees, sends EditingDidEndOnExit, and a field
    // with actions for that event then gives up the keyboard. Answers the delegate's answer
    // (true without a delegate).
    bool pressReturn();

    // What is shown: the text (bullets for secure entry), or the placeholder when it is empty.
    std::string displayText() const;
    bool showsPlaceholder() const { return text_.empty(); }
    // Where the text goes: the bounds less the border's padding.
    Rect textRect() const;
    std::vector<DrawnLine> drawnLines() const;

    // The caret: where it is drawn while the field is edited (none otherwise), whether it shows
    // at this moment of its blink, and whether it blinks (its timer runs).
    std::optional<Rect> caretRect() const;
    bool isCaretShown() const { return editing_ && caretOn_; }
    bool isCaretBlinking() const;
    Color caretColor() const { return caretColor_; }
    void setCaretColor(Color color);

    bool canBecomeFirstResponder() const override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void didMoveToWindow() override;

protected:
    bool shouldBecomeFirstResponder() override;
    void didBecomeFirstResponder() override;
    bool shouldResignFirstResponder() override;
    void didResignFirstResponder() override;
    bool needsKeyboard() const override { return true; }

private:
    bool replace(std::size_t location, std::size_t length, const std::string& replacement);
    // (Re)starts the blink with the caret shown, or stops it, as editing and the window say.
    void restartCaret();
    void stopCaret();

    std::string text_;
    std::string placeholder_;
    Color placeholderColor_ = Color::white(0.7);
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    bool secure_ = false;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
    Color caretColor_ = Color::rgba(0, 122 / 255.0, 1);
    bool caretOn_ = true;
    std::shared_ptr<Timer> caretTimer_;
};

}  // namespace kit
