#pragma once
// Driving screens as a person would, for tests and the headless demo, and looking at what they
// show. Every helper first lays out the tree it works on (layoutIfNeeded).
//
// A tap goes through hit testing from the root view (the window) at the point: the view found
// gets touches began and ended, so controls send touch-up inside, cells select their rows and
// text fields take the keyboard. A tap recogniser on the view found or above it takes the tap
// instead (the view gets touches cancelled), unless the view is an enabled control. While an alert
// is up, taps and drags reach only the newest alert: anything else gets nothing.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"

namespace kit {

class Interaction {
public:
    Interaction() = delete;

    // Taps the centre of `view`. Answers whether the tap landed on it or inside it (a view
    // above it, or a hidden or untouchable one, gets nothing or takes the tap).
    static bool tap(const std::shared_ptr<View>& view);
    // Taps a point of `root` (the key window when null); answers the view that got the touch.
    static std::shared_ptr<View> tapAt(Point point, std::shared_ptr<View> root = nullptr);

    // Taps the field (unless it is already being edited), then types the text one character at a
    // time through its delegate. Answers false when the field did not take the keyboard.
    static bool typeText(const std::shared_ptr<TextField>& field, std::string_view text);
    // Deletes everything in the field, one character at a time, while it is edited.
    static bool clearText(const std::shared_ptr<TextField>& field);
    // The return key on the field being edited.
    static bool pressReturn(const std::shared_ptr<TextField>& field);

    // The alert on top (the last shown), or null.
    static std::shared_ptr<AlertView> topAlert();
    // Presses a button of the alert on top by index or by title; false when there is no alert or
    // no such button.
    static bool pressAlertButton(int index);
    static bool pressAlertButton(std::string_view title);

    // Scrolls the row into view and taps its cell.
    static bool pickRow(const std::shared_ptr<TableView>& table, IndexPath indexPath);

    // Drags the content to `offset` and lets go (see ScrollView for what follows). False when the
    // view cannot be scrolled by a finger.
    static bool drag(const std::shared_ptr<ScrollView>& scrollView, Point offset);
    // Drags a horizontally paging view to page `page`.
    static bool dragToPage(const std::shared_ptr<ScrollView>& scrollView, int page);

    // Tree queries, in tree order (a view before its subviews, subviews back to front).
    template <typename T>
    static std::vector<std::shared_ptr<T>> findViews(const std::shared_ptr<View>& root) {
        std::vector<std::shared_ptr<T>> found;
        for (auto& view : allViews(root)) {
            if (auto match = std::dynamic_pointer_cast<T>(view)) found.push_back(match);
        }
        return found;
    }
    static std::vector<std::shared_ptr<View>> allViews(const std::shared_ptr<View>& root);
    // Texts of the labels a person can see (not hidden, not transparent, themselves and their
    // superviews), button titles included.
    static std::vector<std::string> visibleTexts(const std::shared_ptr<View>& root);
    static std::shared_ptr<Label> findLabel(const std::shared_ptr<View>& root,
                                            std::string_view text);
    static std::shared_ptr<Button> findButton(const std::shared_ptr<View>& root,
                                              std::string_view title);
    // Not hidden and not transparent, up to the root.
    static bool isVisible(const View& view);
};

}  // namespace kit
