#pragma once
// A web view stand-in: it keeps the HTML it was given and the base address, and renders nothing.
#include <string>

#include "kit/ui/View.h"

namespace kit {

class WebView : public View {
public:
    explicit WebView(const Rect& frame = {}) : View(frame) {}

    void loadHTMLString(std::string html, std::string baseURL) {
        html_ = std::move(html);
        baseURL_ = std::move(baseURL);
        ++loadCount_;
    }
    const std::string& html() const { return html_; }
    const std::string& baseURL() const { return baseURL_; }
    int loadCount() const { return loadCount_; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }

private:
    std::string html_;
    std::string baseURL_;
    int loadCount_ = 0;
    bool scalesPageToFit_ = false;
};

}  // namespace kit
