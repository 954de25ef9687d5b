#pragma once
// A web view stand-in: it keeps the HTML it was given and the base address, and shows the text
// of the page's body as plain text, block under block, scrolling when it is longer than the
// view. Headings (h1 to h6) are bold, list items start with a bullet, everything else is the
// body font; markup, scripts, styles and comments are left out, character references are
// decoded and blanks collapse as HTML has them. No link is followed and nothing is fetched.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/View.h"

namespace kit {

// One block of a page's text.
struct WebTextBlock {
    enum class Kind { Heading, Paragraph, ListItem };
    Kind kind = Kind::Paragraph;
    // 1 to 6 for headings, 0 otherwise.
    int level = 0;
    std::string text;
    friend bool operator==(const WebTextBlock&, const WebTextBlock&) = default;
};

// The text blocks of an HTML page's body (the whole text when it has no body element).
std::vector<WebTextBlock> webTextBlocks(std::string_view html);

class WebView : public View {
public:
    static constexpr double kMargin = 12;
    static constexpr double kBlockSpacing = 8;
    static constexpr double kBodyFontSize = 14;

    explicit WebView(const Rect& frame = {});

    void loadHTMLString(std::string html, std::string baseURL);
    const std::string& html() const { return html_; }
    const std::string& baseURL() const { return baseURL_; }
    int loadCount() const { return loadCount_; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }

    // What the page shows.
    const std::vector<WebTextBlock>& textBlocks() const { return blocks_; }
    // The scroll view the text lies in, one label per block.
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
    const std::vector<std::shared_ptr<Label>>& blockLabels() const { return labels_; }

    void layoutSubviews() override;

private:
    std::string html_;
    std::string baseURL_;
    int loadCount_ = 0;
    bool scalesPageToFit_ = false;
    std::vector<WebTextBlock> blocks_;
    std::shared_ptr<ScrollView> scrollView_;
    std::vector<std::shared_ptr<Label>> labels_;
};

}  // namespace kit
