/*
 * Implements the one-line text field. The keyboard-type filter and the UTF-8 helpers feed
 * insertText and deleteBackward, and both of these go through replace, where the first-responder
 * check, the delegate's veto, the caret restart and EditingChanged happen. The first-responder
 * hooks switch editing_ on and off. editing_ and the window together decide whether the blink
 * timer runs and whether caretRect answers anything. displayText, textRect and drawnLines work out
 * what is drawn and where, and caretRect reads the last drawn line to put the caret just after it.
 */
#include "kit/ui/TextField.h"

#include <algorithm>

namespace kit {

namespace {

// Byte length of the last UTF-8 character of `text`.
std::size_t lastCharacterLength(const std::string& text) {
    // Walks back over continuation bytes (10xxxxxx), stopping at four, the longest UTF-8
    // character. For "é" (C3 A9) the last byte A9 is a continuation and C3 is not, so the answer
    // is 2; an ASCII last character answers 1.
    std::size_t length = 1;
    while (length < text.size() && length < 4 &&
           (static_cast<unsigned char>(text[text.size() - length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What the keyboard of `type` can type of `text` (whole UTF-8 characters), typed at the end of
// `current`. The pads have keys for digits and a few signs only: the number pad digits, the
// decimal pad digits and one decimal point in the field, the phone pad digits and + * #; the
// ASCII-capable keyboard has no characters beyond printable ASCII. The other keyboards reach any
// character (their keys switch to letters, other languages and symbols).
std::string typeable(KeyboardType type, const std::string& text, const std::string& current) {
    std::string kept;
    // A point already in the field blocks any typed point on the decimal pad. For example, with
    // current "12" and typed "3.4.5", the first point is kept and sets the flag, so the result is
    // "3.45".
    bool hasPoint = current.find('.') != std::string::npos;
    for (const char c : text) {
        bool allowed = true;
        switch (type) {
            case KeyboardType::NumberPad:
                allowed = isDigit(c);
                break;
            case KeyboardType::DecimalPad:
                allowed = isDigit(c) || (c == '.' && !hasPoint);
                if (c == '.' && allowed) hasPoint = true;
                break;
            case KeyboardType::PhonePad:
                allowed = isDigit(c) || c == '+' || c == '*' || c == '#';
                break;
            case KeyboardType::ASCIICapable:
                allowed = c >= 0x20 && c < 0x7f;
                break;
            case KeyboardType::Default:
            case KeyboardType::NumbersAndPunctuation:
            case KeyboardType::URL:
            case KeyboardType::EmailAddress:
                break;
        }
        // Every byte of a character beyond ASCII is refused by the keyboards that filter, so
        // characters are kept or dropped whole.
        if (allowed) kept += c;
    }
    return kept;
}

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
    setContentVerticalAlignment(ContentVerticalAlignment::Center);
}

// Invalidates the blink timer so it stops firing once the field is destroyed.
TextField::~TextField() { stopCaret(); }

void TextField::setCaretColor(Color color) {
    caretColor_ = color;
    // The caret is drawn only while editing, so a colour change needs no redraw otherwise.
    if (editing_) setNeedsDisplay();
}

bool TextField::isCaretBlinking() const { return caretTimer_ && caretTimer_->isValid(); }

void TextField::stopCaret() {
    if (caretTimer_) caretTimer_->invalidate();
    caretTimer_.reset();
}

void TextField::restartCaret() {
    // Stopping first keeps a single timer running. Setting caretOn_ shows the caret for a full
    // interval after each change.
    stopCaret();
    caretOn_ = true;
    setNeedsDisplay();
    if (!editing_ || !window()) return;
    caretTimer_ = Timer::scheduleRepeating(
        kCaretBlinkInterval, [weak = std::weak_ptr<View>(shared_from_this())](Timer& timer) {
            auto self = std::static_pointer_cast<TextField>(weak.lock());
            if (!self) {
                timer.invalidate();
                return;
            }
            self->caretOn_ = !self->caretOn_;
            self->setNeedsDisplay();
        });
}

void TextField::didMoveToWindow() {
    Control::didMoveToWindow();
    if (window() && editing_)
        restartCaret();
    else
        stopCaret();
}

std::optional<Rect> TextField::caretRect() const {
    if (!editing_) return std::nullopt;
    const Rect box = textRect();
    // Never taller than the text box, and never negative. For example, with line height 20 in a
    // box 30 high, the caret is 20 high at midY - 10.
    const double height = std::min(font_.lineHeight(), std::max(0.0, box.height()));
    double x = box.x();
    // With no text, the caret sits at the aligned start of the empty line: box.x() for Left,
    // centred for Center, flush right for Right.
    if (text_.empty()) {
        if (alignment_ == TextAlignment::Center) x = box.midX() - kCaretWidth / 2;
        if (alignment_ == TextAlignment::Right) x = box.maxX() - kCaretWidth;
    } else {
        const std::vector<DrawnLine> lines = drawnLines();
        if (!lines.empty()) x = lines.back().rect.maxX() + kCaretGap;
    }
    // Text wider than the field runs past its edge; the caret stays at the edge, in sight.
    x = std::clamp(x, box.x(), std::max(box.x(), box.maxX() - kCaretWidth));
    double y = box.midY() - height / 2;
    if (contentVerticalAlignment() == ContentVerticalAlignment::Top) y = box.y();
    if (contentVerticalAlignment() == ContentVerticalAlignment::Bottom) y = box.maxY() - height;
    return Rect{x, y, kCaretWidth, height};
}

void TextField::setText(std::string text) {
    text_ = sanitizedUtf8(text);
    if (editing_)
        restartCaret();
    else
        setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setPlaceholderColor(Color color) {
    placeholderColor_ = color;
    setNeedsDisplay();
}

void TextField::setFont(Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void TextField::setTextColor(Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    borderStyle_ = style;
    setNeedsDisplay();
}

bool TextField::replace(std::size_t location, std::size_t length, const std::string& replacement) {
    if (!isFirstResponder()) return false;
    // A delegate that no longer exists vetoes nothing. location and length are byte offsets into
    // text_.
    if (auto delegate = delegate_.lock()) {
        if (!delegate->textField_shouldChangeCharactersInRange_replacementString(
                *this, location, length, replacement))
            return false;
    }
    text_.replace(location, length, replacement);
    // The caret holds still while typing goes on.
    restartCaret();
    sendActions(ControlEvent::EditingChanged);
    return true;
}

bool TextField::insertText(const std::string& text) {
    const std::string typed = typeable(keyboardType_, sanitizedUtf8(text), text_);
    // Nothing the keyboard could type means nothing is sent. Text is always appended, because the
    // caret is always at the end.
    if (typed.empty()) return false;
    return replace(text_.size(), 0, typed);
}

bool TextField::deleteBackward() {
    if (text_.empty()) return false;
    // Removes the whole last character, not just its last byte.
    const std::size_t length = lastCharacterLength(text_);
    return replace(text_.size() - length, length, "");
}

bool TextField::pressReturn() {
    if (!isFirstResponder()) return false;
    // Holds the field alive while the delegate and the actions run, since they may remove it.
    auto self = shared_from_this();
    bool shouldReturn = true;
    if (auto delegate = delegate_.lock()) shouldReturn = delegate->textFieldShouldReturn(*this);
    if (!shouldReturn) return false;
    sendActions(ControlEvent::EditingDidEndOnExit);
    // Only a field that has actions for this event gives up the keyboard. The answer is true
    // either way once the delegate agrees.
    if (hasActions(ControlEvent::EditingDidEndOnExit)) resignFirstResponder();
    return true;
}

std::string TextField::displayText() const {
    if (text_.empty()) return placeholder_;
    if (!secure_) return text_;
    std::string bullets;
    for (unsigned char c : text_) {
        // Counts only lead bytes, so each character gives one bullet. For example, "aé" (3 bytes)
        // shows 2 bullets.
        if ((c & 0xC0) != 0x80) bullets += "\u2022";
    }
    return bullets;
}

Rect TextField::textRect() const {
    const Rect b = bounds();
    switch (borderStyle_) {
        case TextBorderStyle::None:
            return b;
        case TextBorderStyle::Line:
        case TextBorderStyle::Bezel:
            return b.insetBy(2, 2);
        case TextBorderStyle::RoundedRect:
            return b.insetBy(7, 0);
    }
    // Reached only for a value outside the enum.
    return b;
}

std::vector<DrawnLine> TextField::drawnLines() const {
    const std::string shown = displayText();
    if (shown.empty()) return {};
    const Rect box = textRect();
    // A single clipped line. Text wider than the box is cut off, not wrapped.
    const TextLayout layout = font_.layout(shown, box.width(), LineBreakMode::Clip, 1);
    std::vector<DrawnLine> lines = placeLines(layout, font_, box, alignment_);
    for (DrawnLine& line : lines) {
        switch (contentVerticalAlignment()) {
            case ContentVerticalAlignment::Top:
                line.rect.origin.y = box.y();
                break;
            case ContentVerticalAlignment::Bottom:
                line.rect.origin.y = box.maxY() - line.rect.height();
                break;
            // Center keeps the y that placeLines gave.
            default:
                break;
        }
    }
    return lines;
}

bool TextField::canBecomeFirstResponder() const {
    return isEnabled() && isUserInteractionEnabled();
}

void TextField::touchesEnded(const std::vector<Touch>& touches) {
    // Both values are read before the base handler runs the end of the touch and its actions. self
    // keeps the field alive through those actions.
    const bool inside = !touches.empty() && bounds().contains(touches.front().locationIn(*this));
    const bool wasTracking = isTracking();
    auto self = shared_from_this();
    Control::touchesEnded(touches);
    if (wasTracking && inside) becomeFirstResponder();
}

bool TextField::shouldBecomeFirstResponder() {
    auto delegate = delegate_.lock();
    return !delegate || delegate->textFieldShouldBeginEditing(*this);
}

void TextField::didBecomeFirstResponder() {
    // Set before restartCaret, which starts no timer while editing_ is false.
    editing_ = true;
    restartCaret();
    if (auto delegate = delegate_.lock()) delegate->textFieldDidBeginEditing(*this);
    sendActions(ControlEvent::EditingDidBegin);
}

bool TextField::shouldResignFirstResponder() {
    auto delegate = delegate_.lock();
    return !delegate || delegate->textFieldShouldEndEditing(*this);
}

void TextField::didResignFirstResponder() {
    // Cleared before the redraw so that caretRect answers nothing and no caret is drawn.
    editing_ = false;
    stopCaret();
    setNeedsDisplay();
    if (auto delegate = delegate_.lock()) delegate->textFieldDidEndEditing(*this);
    sendActions(ControlEvent::EditingDidEnd);
}

}  // namespace kit
