#include "kit/ui/WebView.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "kit/ui/Font.h"

namespace kit {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Where `needle` (lowercase) starts in `text` at or after `from`, ignoring ASCII case; npos when
// it does not.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < needle.size() && same; ++k) same = lower(text[i + k]) == needle[k];
        if (same) return i;
    }
    return std::string_view::npos;
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text of a character reference without its "&" and ";" ("amp", "#20320", "#x4F60"); empty
// when it is not one this view knows.
std::string decodeReference(std::string_view name) {
    struct Named {
        std::string_view name;
        std::uint32_t code;
    };
    static constexpr Named kNamed[] = {
        {"amp", '&'},      {"lt", '<'},         {"gt", '>'},         {"quot", '"'},
        {"apos", '\''},    {"nbsp", 0xA0},      {"copy", 0xA9},      {"reg", 0xAE},
        {"middot", 0xB7},  {"hellip", 0x2026},  {"mdash", 0x2014},   {"ndash", 0x2013},
        {"ldquo", 0x201C}, {"rdquo", 0x201D},   {"lsquo", 0x2018},   {"rsquo", 0x2019},
        {"bull", 0x2022},  {"times", 0xD7},
    };
    std::string out;
    if (!name.empty() && name.front() == '#') {
        std::string_view digits = name.substr(1);
        int base = 10;
        if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
            base = 16;
            digits.remove_prefix(1);
        }
        if (digits.empty() || digits.size() > 8) return out;
        std::uint32_t code = 0;
        for (char c : digits) {
            int value;
            if (c >= '0' && c <= '9') {
                value = c - '0';
            } else if (base == 16 && lower(c) >= 'a' && lower(c) <= 'f') {
                value = lower(c) - 'a' + 10;
            } else {
                return out;
            }
            code = code * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(value);
        }
        appendUtf8(out, code);
        return out;
    }
    for (const auto& entry : kNamed) {
        if (entry.name == name) {
            appendUtf8(out, entry.code);
            break;
        }
    }
    return out;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that start and end a block of text.
bool isBlock(std::string_view name) {
    return isOneOf(name, {"p",       "div",    "h1",     "h2",     "h3",   "h4",      "h5",
                          "h6",      "li",     "ul",     "ol",     "dl",   "dt",      "dd",
                          "table",   "tr",     "td",     "th",     "pre",  "hr",      "section",
                          "article", "header", "footer", "nav",    "main", "aside",   "address",
                          "blockquote", "figure", "figcaption", "form", "body", "html"});
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the "<" at `at` starts a tag, an end tag, a comment or declaration, or a processing
// instruction, as an HTML parser reads it; any other "<" is a character of the text. "</" with
// no letter after it is markup only when something other than the page's end follows.
bool opensMarkup(std::string_view html, std::size_t at) {
    if (at + 1 >= html.size()) return false;
    const char next = html[at + 1];
    if (isLetter(next) || next == '!' || next == '?') return true;
    if (next != '/') return false;
    return at + 2 < html.size();
}

class BlockBuilder {
public:
    // Text of the page: blanks collapse to one, none at the start of a line.
    void text(std::string_view chunk) {
        for (char c : chunk) {
            if (isSpace(c)) {
                if (!current_.empty() && current_.back() != ' ' && current_.back() != '\n')
                    current_ += ' ';
            } else {
                current_ += c;
            }
        }
    }
    void raw(std::string_view decoded) { current_ += decoded; }
    void lineBreak() {
        trimEnd();
        if (!current_.empty()) current_ += '\n';
    }
    // Ends the block under way and starts one of `kind`.
    void start(WebTextBlock::Kind kind, int level) {
        flush();
        kind_ = kind;
        level_ = level;
    }
    void flush() {
        trimEnd();
        if (!current_.empty()) blocks_.push_back({kind_, level_, current_});
        current_.clear();
        kind_ = WebTextBlock::Kind::Paragraph;
        level_ = 0;
    }
    std::vector<WebTextBlock> take() {
        flush();
        return std::move(blocks_);
    }

private:
    void trimEnd() {
        while (!current_.empty() && (current_.back() == ' ' || current_.back() == '\n'))
            current_.pop_back();
    }

    std::vector<WebTextBlock> blocks_;
    std::string current_;
    WebTextBlock::Kind kind_ = WebTextBlock::Kind::Paragraph;
    int level_ = 0;
};

// Elements whose content is text to the end of their own end tag, never markup.
bool isRawText(std::string_view name) { return isOneOf(name, {"script", "style", "title", "textarea"}); }

// Elements hidden with all they hold, markup included.
bool isHiddenContainer(std::string_view name) {
    return isOneOf(name, {"head", "noscript", "template"});
}

// One piece of a page as an HTML parser reads it.
struct Token {
    enum class Kind { Text, RawText, StartTag, EndTag };
    Kind kind = Kind::Text;
    // The text of Text and RawText tokens.
    std::string_view text;
    // Lowercase; for RawText, the element that holds it.
    std::string name;
    // Where the token starts and where it ends (one past its last character) in the page.
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Reads a page as text, tags and raw text. Comments, declarations ("<!DOCTYPE html>") and
// processing instructions are passed over; a tag's attribute values, quoted or not, are part of
// the tag, so a ">" inside one does not end it; the content of script, style, title and textarea
// is raw text up to their own end tag. A tag that the page ends inside of is dropped.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view html) : html_(html) {}

    std::optional<Token> next() {
        while (at_ < html_.size()) {
            if (!rawTextOf_.empty()) {
                const std::size_t end = rawTextEnd();
                Token token{Token::Kind::RawText, {}, std::move(rawTextOf_), at_, end};
                rawTextOf_.clear();
                token.text = html_.substr(token.begin, token.end - token.begin);
                at_ = token.end;
                if (!token.text.empty()) return token;
                continue;
            }
            if (html_[at_] != '<' || !opensMarkup(html_, at_)) return textRun();
            if (auto tag = markup()) return tag;
        }
        return std::nullopt;
    }

private:
    // Text up to the next "<" that opens markup.
    Token textRun() {
        std::size_t end = at_;
        do {
            end = html_.find('<', end + 1);
        } while (end != std::string_view::npos && !opensMarkup(html_, end));
        if (end == std::string_view::npos) end = html_.size();
        Token token{Token::Kind::Text, html_.substr(at_, end - at_), {}, at_, end};
        at_ = end;
        return token;
    }

    // The markup at `at_`: a tag, or nothing for what is passed over.
    std::optional<Token> markup() {
        const std::size_t begin = at_;
        if (html_.substr(at_, 4) == "<!--") {
            // "<!-->" and "<!--->" are whole (empty) comments.
            std::size_t close = std::string_view::npos;
            if (html_.substr(at_ + 4, 1) == ">") {
                close = at_ + 5;
            } else if (html_.substr(at_ + 4, 2) == "->") {
                close = at_ + 6;
            } else {
                // It ends at the first "-->" or "--!>", whichever comes first.
                const auto arrow = html_.find("-->", at_ + 4);
                const auto bang = html_.find("--!>", at_ + 4);
                if (arrow < bang) {
                    close = arrow + 3;
                } else if (bang != std::string_view::npos) {
                    close = bang + 4;
                }
            }
            at_ = close == std::string_view::npos ? html_.size() : close;
            return std::nullopt;
        }
        const char next = html_[at_ + 1];
        const bool closing = next == '/';
        if (next == '!' || next == '?' || (closing && !isLetter(html_[at_ + 2]))) {
            // A declaration, a processing instruction, or "</" that starts no end tag: up to the
            // next ">".
            const auto close = html_.find('>', at_ + 2);
            at_ = close == std::string_view::npos ? html_.size() : close + 1;
            return std::nullopt;
        }
        std::size_t k = at_ + (closing ? 2 : 1);
        std::string name;
        while (k < html_.size() && !isSpace(html_[k]) && html_[k] != '>' && html_[k] != '/') {
            name += lower(html_[k]);
            ++k;
        }
        const std::size_t close = tagEnd(k);
        if (close == std::string_view::npos) {
            at_ = html_.size();
            return std::nullopt;
        }
        at_ = close + 1;
        if (!closing && isRawText(name)) rawTextOf_ = name;
        return Token{closing ? Token::Kind::EndTag : Token::Kind::StartTag, {}, std::move(name), begin, at_};
    }

    // Where the ">" that ends a tag's attributes starting at `k` is; npos when the page ends first.
    std::size_t tagEnd(std::size_t k) const {
        const std::size_t size = html_.size();
        while (k < size) {
            const char c = html_[k];
            if (c == '>') return k;
            if (isSpace(c) || c == '/') {
                ++k;
                continue;
            }
            // An attribute's name (which may begin with "="), then its value if it has one.
            ++k;
            while (k < size && !isSpace(html_[k]) && html_[k] != '/' && html_[k] != '>' && html_[k] != '=')
                ++k;
            while (k < size && isSpace(html_[k])) ++k;
            if (k >= size || html_[k] != '=') continue;
            ++k;
            while (k < size && isSpace(html_[k])) ++k;
            if (k < size && (html_[k] == '"' || html_[k] == '\'')) {
                const auto quote = html_.find(html_[k], k + 1);
                if (quote == std::string_view::npos) return quote;
                k = quote + 1;
            } else {
                while (k < size && !isSpace(html_[k]) && html_[k] != '>') ++k;
            }
        }
        return std::string_view::npos;
    }

    // Where the raw text under way ends: at its element's end tag ("</" and the name, then a
    // blank, "/" or ">"), else at the page's end.
    std::size_t rawTextEnd() const {
        const std::string endTag = "</" + rawTextOf_;
        for (auto end = findNoCase(html_, endTag, at_); end != std::string_view::npos;
             end = findNoCase(html_, endTag, end + 1)) {
            const std::size_t after = end + endTag.size();
            if (after < html_.size() && (isSpace(html_[after]) || html_[after] == '/' || html_[after] == '>'))
                return end;
        }
        return html_.size();
    }

    std::string_view html_;
    std::size_t at_ = 0;
    // The element whose raw text comes next; empty for none.
    std::string rawTextOf_;
};

// The text of a run of a page's text, its character references decoded.
void appendText(BlockBuilder& builder, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            const auto next = text.find('&', i);
            const auto end = next == std::string_view::npos ? text.size() : next;
            builder.text(text.substr(i, end - i));
            i = end;
            continue;
        }
        const auto semicolon = text.find(';', i);
        if (semicolon != std::string_view::npos && semicolon - i <= 10) {
            const std::string decoded = decodeReference(text.substr(i + 1, semicolon - i - 1));
            if (!decoded.empty()) {
                // A blank written as a reference is still a blank and collapses like one.
                if (decoded.size() == 1 && isSpace(decoded[0]))
                    builder.text(decoded);
                else
                    builder.raw(decoded);
                i = semicolon + 1;
                continue;
            }
        }
        builder.text("&");
        ++i;
    }
}

// The part of the page that is the body's content: from the end of the first body start tag to
// the start of the first body end tag after it (or the page's end); the whole page when it has no
// body element.
std::string_view bodyContent(std::string_view html) {
    Tokenizer tokens(html);
    std::optional<std::size_t> begin;
    while (auto token = tokens.next()) {
        if (token->name != "body") continue;
        if (!begin && token->kind == Token::Kind::StartTag) {
            begin = token->end;
        } else if (begin && token->kind == Token::Kind::EndTag) {
            return html.substr(*begin, token->begin - *begin);
        }
    }
    return begin ? html.substr(*begin) : html;
}

}  // namespace

std::vector<WebTextBlock> webTextBlocks(std::string_view html) {
    BlockBuilder builder;
    // The hidden containers open at this point, innermost last.
    std::vector<std::string> hidden;
    Tokenizer tokens(bodyContent(html));
    while (auto token = tokens.next()) {
        const std::string& name = token->name;
        switch (token->kind) {
        case Token::Kind::Text:
            if (hidden.empty()) appendText(builder, token->text);
            break;
        case Token::Kind::RawText:
            // A text area's text is shown (its references decoded); scripts, styles and the
            // title are not.
            if (hidden.empty() && name == "textarea") appendText(builder, token->text);
            break;
        case Token::Kind::StartTag:
        case Token::Kind::EndTag: {
            const bool closing = token->kind == Token::Kind::EndTag;
            if (isHiddenContainer(name)) {
                if (!closing) {
                    hidden.push_back(name);
                } else if (auto open = std::find(hidden.rbegin(), hidden.rend(), name); open != hidden.rend()) {
                    hidden.erase(std::prev(open.base()), hidden.end());
                }
                break;
            }
            if (!hidden.empty()) break;
            if (name == "br") {
                builder.lineBreak();
            } else if (isBlock(name)) {
                if (closing) {
                    builder.flush();
                } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
                    builder.start(WebTextBlock::Kind::Heading, name[1] - '0');
                } else if (name == "li") {
                    builder.start(WebTextBlock::Kind::ListItem, 0);
                } else {
                    builder.start(WebTextBlock::Kind::Paragraph, 0);
                }
            }
            break;
        }
        }
    }
    return builder.take();
}

WebView::WebView(const Rect& frame) : View(frame) {
    scrollView_ = std::make_shared<ScrollView>(Rect{0, 0, frame.width(), frame.height()});
    scrollView_->setBackgroundColor(Color::clear());
    scrollView_->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                     AutoresizingMask::FlexibleHeight);
    addSubview(scrollView_);
}

void WebView::loadHTMLString(std::string html, std::string baseURL) {
    html_ = std::move(html);
    baseURL_ = std::move(baseURL);
    ++loadCount_;

    blocks_ = webTextBlocks(html_);
    for (auto& label : labels_) label->removeFromSuperview();
    labels_.clear();
    for (const auto& block : blocks_) {
        auto label = std::make_shared<Label>();
        label->setNumberOfLines(0);
        label->setLineBreakMode(LineBreakMode::WordWrap);
        label->setTextColor(Color::white(0.2));
        switch (block.kind) {
        case WebTextBlock::Kind::Heading:
            label->setFont(Font::boldSystemFont(block.level <= 1   ? 20
                                                : block.level == 2 ? 17
                                                                   : 15));
            label->setText(block.text);
            break;
        case WebTextBlock::Kind::ListItem:
            label->setFont(Font::systemFont(kBodyFontSize));
            label->setText("\u2022 " + block.text);
            break;
        case WebTextBlock::Kind::Paragraph:
            label->setFont(Font::systemFont(kBodyFontSize));
            label->setText(block.text);
            break;
        }
        scrollView_->addSubview(label);
        labels_.push_back(std::move(label));
    }
    scrollView_->setContentOffset({0, 0});
    setNeedsLayout();
}

void WebView::layoutSubviews() {
    const double width = std::max(0.0, bounds().width() - 2 * kMargin);
    double y = kMargin;
    for (const auto& label : labels_) {
        const Size size = label->sizeThatFits({width, 0});
        label->setFrame({kMargin, y, width, size.height});
        y += size.height + kBlockSpacing;
    }
    scrollView_->setContentSize({bounds().width(), labels_.empty() ? 0 : y - kBlockSpacing + kMargin});
}

}  // namespace kit
