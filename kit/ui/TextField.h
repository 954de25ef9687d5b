#pragma once
// A one-line text field. A tap makes it first responder (when its delegate lets editing begin),
// which brings up the keyboard (Keyboard.h); typing goes through insertText and deleteBackward,
// which ask the delegate first; the return key asks textFieldShouldReturn. The delegate is held
// weakly. Secure entry shows one bullet per character.
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    explicit TextField(const Rect& frame = {});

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

    // Typing, as the keyboard does it: only while first responder, and only what the delegate
    // allows. Each change sends EditingChanged. Answers whether the text changed.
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

    bool canBecomeFirstResponder() const override;
    void touchesEnded(const std::vector<Touch>& touches) override;

protected:
    bool shouldBecomeFirstResponder() override;
    void didBecomeFirstResponder() override;
    bool shouldResignFirstResponder() override;
    void didResignFirstResponder() override;
    bool needsKeyboard() const override { return true; }

private:
    bool replace(std::size_t location, std::size_t length, const std::string& replacement);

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
};

}  // namespace kit
