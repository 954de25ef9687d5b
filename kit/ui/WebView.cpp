#include "kit/ui/WebView.h"

#include <algorithm>
#include <cstdint>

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

// Elements whose content is never shown.
bool isHidden(std::string_view name) {
    return isOneOf(name, {"script", "style", "head", "title", "noscript", "template"});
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

}  // namespace

std::vector<WebTextBlock> webTextBlocks(std::string_view html) {
    // The body's content when there is a body element.
    if (const auto body = findNoCase(html, "<body"); body != std::string_view::npos) {
        const auto open = html.find('>', body);
        html = open == std::string_view::npos ? std::string_view() : html.substr(open + 1);
        if (const auto close = findNoCase(html, "</body"); close != std::string_view::npos)
            html = html.substr(0, close);
    }

    BlockBuilder builder;
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '&') {
            const auto semicolon = html.find(';', i);
            if (semicolon != std::string_view::npos && semicolon - i <= 10) {
                const std::string decoded = decodeReference(html.substr(i + 1, semicolon - i - 1));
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
            continue;
        }
        if (c != '<') {
            const auto next = html.find_first_of("<&", i);
            const auto end = next == std::string_view::npos ? html.size() : next;
            builder.text(html.substr(i, end - i));
            i = end;
            continue;
        }
        // A "<" opens markup only before a letter, "/", "!" or "?" ("a < b", "PM2.5 <35" are text).
        if (!opensMarkup(html, i)) {
            builder.text("<");
            ++i;
            continue;
        }
        if (html.substr(i, 4) == "<!--") {
            const auto end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        // A tag: its name, then everything up to its ">" (quoted values may hold one).
        std::size_t k = i + 1;
        const bool closing = k < html.size() && html[k] == '/';
        if (closing) ++k;
        std::string name;
        while (k < html.size() && !isSpace(html[k]) && html[k] != '>' && html[k] != '/') {
            name += lower(html[k]);
            ++k;
        }
        char quote = 0;
        while (k < html.size() && (quote || html[k] != '>')) {
            if (quote && html[k] == quote) {
                quote = 0;
            } else if (!quote && (html[k] == '"' || html[k] == '\'')) {
                quote = html[k];
            }
            ++k;
        }
        i = k < html.size() ? k + 1 : html.size();
        if (name.empty() || name.front() == '!' || name.front() == '?') continue;

        if (!closing && isHidden(name)) {
            const auto end = findNoCase(html, "</" + name, i);
            if (end == std::string_view::npos) break;
            const auto close = html.find('>', end);
            i = close == std::string_view::npos ? html.size() : close + 1;
            continue;
        }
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
