/*
 * Simulates taps, typing, alert presses and drags on a view tree, and searches that tree. Each tap
 * runs through tapAt: lay out, hit-test, check alert blocking, then deliver touches or fire a
 * recogniser. The other actions are built from tap or from a control's own methods. The searches
 * all rest on allViews, a preorder walk.
 */
#include "kit/ui/Interaction.h"

#include "kit/ui/Window.h"

namespace kit {

namespace {

// An enabled control keeps the tap for itself. Otherwise the first enabled recogniser wins,
// looking at the hit view first and then each superview, in the order each view lists them.
std::shared_ptr<TapGestureRecognizer> recognizerFor(const std::shared_ptr<View>& hit) {
    if (auto* control = dynamic_cast<Control*>(hit.get()); control && control->isEnabled())
        return nullptr;
    for (auto view = hit; view; view = view->superview()) {
        for (const auto& recognizer : view->gestureRecognizers()) {
            if (recognizer->isEnabled()) return recognizer;
        }
    }
    return nullptr;
}

// Alerts are modal: while one is up, a touch on anything but the newest alert reaches nothing.
bool blockedByAlert(const View& view) {
    auto alert = Interaction::topAlert();
    return alert && &view != alert.get() && !view.isDescendantOf(alert.get());
}

// Groups each lead byte with the UTF-8 continuation bytes (10xxxxxx) after it, so "é!" (C3 A9 21)
// becomes "é" and "!".
std::vector<std::string> splitCharacters(std::string_view text) {
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        while (i + length < text.size() &&
               (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        characters.emplace_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

}  // namespace

std::shared_ptr<View> Interaction::tapAt(Point point, std::shared_ptr<View> root) {
    if (!root) root = Window::keyWindow();
    if (!root) return nullptr;
    root->layoutIfNeeded();
    auto hit = root->hitTest(point);
    if (!hit || blockedByAlert(*hit)) return nullptr;
    const std::vector<Touch> touches{Touch{point, 1}};
    auto recognizer = recognizerFor(hit);
    // touchesBegan is always delivered first, so the view sees a touch start even when a
    // recogniser then takes it.
    hit->touchesBegan(touches);
    if (recognizer) {
        hit->touchesCancelled(touches);
        recognizer->fire();
    } else {
        hit->touchesEnded(touches);
    }
    // The hit view is returned even when a recogniser took the tap.
    return hit;
}

bool Interaction::tap(const std::shared_ptr<View>& view) {
    if (!view) return false;
    auto root = view->rootView();
    root->layoutIfNeeded();
    // The centre of the view's bounds is converted out of the view's own coordinates and
    // hit-tested from the view's root.
    const Point centre = view->convertPointTo(view->bounds().center(), nullptr);
    auto hit = tapAt(centre, root);
    // A hit on a subview counts, for example the label inside a button.
    return hit && (hit == view || hit->isDescendantOf(view.get()));
}

bool Interaction::typeText(const std::shared_ptr<TextField>& field, std::string_view text) {
    if (!field) return false;
    // The field may refuse to become first responder (disabled, hidden or covered), so this is
    // checked again after the tap.
    if (!field->isFirstResponder()) tap(field);
    if (!field->isFirstResponder()) return false;
    for (const std::string& character : splitCharacters(text)) field->insertText(character);
    return true;
}

bool Interaction::clearText(const std::shared_ptr<TextField>& field) {
    if (!field) return false;
    if (!field->isFirstResponder()) tap(field);
    if (!field->isFirstResponder()) return false;
    while (!field->text().empty()) {
        // Stopping when a deletion fails keeps a field that will not delete from looping forever.
        if (!field->deleteBackward()) return false;
    }
    return true;
}

bool Interaction::pressReturn(const std::shared_ptr<TextField>& field) {
    // Unlike typeText, this never taps; the field must already be the one being edited.
    return field && field->isFirstResponder() && field->pressReturn();
}

std::shared_ptr<AlertView> Interaction::topAlert() {
    auto alerts = AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
}

bool Interaction::pressAlertButton(int index) {
    auto alert = topAlert();
    if (!alert || index < 0 || index >= alert->numberOfButtons()) return false;
    alert->pressButton(index);
    return true;
}

bool Interaction::pressAlertButton(std::string_view title) {
    auto alert = topAlert();
    // Whatever index comes back goes through the index overload's range check, so an unknown title
    // gives false.
    return alert && pressAlertButton(alert->indexOfButton(title));
}

bool Interaction::pickRow(const std::shared_ptr<TableView>& table, IndexPath indexPath) {
    if (!table) return false;
    table->rootView()->layoutIfNeeded();
    // Scrolling without animation makes the cell exist and sit in place before the table is laid
    // out and the cell is looked up.
    table->scrollToRow(indexPath, TableViewScrollPosition::None, Animated::No);
    table->layoutIfNeeded();
    auto cell = table->cellForRow(indexPath);
    return cell && tap(cell);
}

bool Interaction::drag(const std::shared_ptr<ScrollView>& scrollView, Point offset) {
    if (!scrollView || !isVisible(*scrollView) || blockedByAlert(*scrollView)) return false;
    // A finger cannot drag a scroll view when it, or any of its superviews, ignores touches.
    for (auto view = std::static_pointer_cast<View>(scrollView); view; view = view->superview()) {
        if (!view->isUserInteractionEnabled()) return false;
    }
    scrollView->rootView()->layoutIfNeeded();
    if (!scrollView->beginDragging()) return false;
    scrollView->dragTo(offset);
    scrollView->endDragging();
    return true;
}

bool Interaction::dragToPage(const std::shared_ptr<ScrollView>& scrollView, int page) {
    if (!scrollView) return false;
    // Only x changes: page 2 of a view 320 points wide drags to x 640.
    return drag(scrollView, {page * scrollView->bounds().width(), scrollView->contentOffset().y});
}

std::vector<std::shared_ptr<View>> Interaction::allViews(const std::shared_ptr<View>& root) {
    std::vector<std::shared_ptr<View>> views;
    if (!root) return views;
    std::vector<std::shared_ptr<View>> stack{root};
    while (!stack.empty()) {
        auto view = stack.back();
        stack.pop_back();
        // Preorder walk; the subviews are pushed in reverse, so the first subview is popped first.
        views.push_back(view);
        for (auto it = view->subviews().rbegin(); it != view->subviews().rend(); ++it)
            stack.push_back(*it);
    }
    return views;
}

bool Interaction::isVisible(const View& view) {
    for (const View* v = &view; v; v = v->superview().get()) {
        // An alpha of zero or less counts as invisible.
        if (v->isHidden() || v->alpha() <= 0) return false;
    }
    return true;
}

std::vector<std::string> Interaction::visibleTexts(const std::shared_ptr<View>& root) {
    std::vector<std::string> texts;
    for (auto& label : findViews<Label>(root)) {
        if (!label->text().empty() && isVisible(*label)) texts.push_back(label->text());
    }
    return texts;
}

std::shared_ptr<Label> Interaction::findLabel(const std::shared_ptr<View>& root,
                                              std::string_view text) {
    for (auto& label : findViews<Label>(root)) {
        if (label->text() == text) return label;
    }
    return nullptr;
}

std::shared_ptr<Button> Interaction::findButton(const std::shared_ptr<View>& root,
                                                std::string_view title) {
    for (auto& button : findViews<Button>(root)) {
        if (button->currentTitle() == title) return button;
    }
    return nullptr;
}

}  // namespace kit
