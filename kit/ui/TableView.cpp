/*
 * Lays a table out as a vertical stack of rectangles: an optional table header, then for each
 * section a header, its rows and a footer, then an optional table footer. computeLayout builds
 * these from the data source and delegate and stores them in sections_. Only rows whose rectangle
 * meets the bounds get cell views, and layoutVisibleCells makes, reuses or gives back cells after
 * every layout and scroll, using per-identifier reuse queues. Setters that change heights or
 * sources set needsReload_, and the next layoutSubviews, selectRow or scrollToRow runs reloadData.
 * The selection is kept as an index path, so it survives cells being recycled.
 */
#include "kit/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "kit/core/Log.h"

namespace kit {

namespace {

// Any height that is NaN, infinite, zero or negative becomes 0, so a row asked to be -5 high takes
// no space.
double validHeight(double height) { return std::isfinite(height) && height > 0 ? height : 0; }

}  // namespace

TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Plain ? 22 : 28),
      sectionFooterHeight_(style == TableViewStyle::Plain ? 22 : 28) {
    setBackgroundColor(style == TableViewStyle::Plain ? Color::whiteColor() : Color::white(0.94));
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // The reload waits for the next layout pass, so several setters in a row cost one reload.
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    // The same object also becomes the scroll view's delegate, rewrapped as a weak
    // ScrollViewDelegate pointer; if it has already gone, the scroll delegate is cleared.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
    delegate_ = std::move(delegate);
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setRowHeight(double height) {
    rowHeight_ = validHeight(height);
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height) {
    sectionHeaderHeight_ = validHeight(height);
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height) {
    sectionFooterHeight_ = validHeight(height);
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
    separatorStyle_ = style;
    setNeedsLayout();
}

void TableView::setSeparatorColor(Color color) {
    separatorColor_ = color;
    setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_ && backgroundView_->superview().get() == this)
        backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 keeps it behind the cells and section views; layoutVisibleCells keeps its frame
        // equal to the bounds.
        insertSubview(backgroundView_, 0);
    }
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeaderView_ && tableHeaderView_->superview().get() == this)
        tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    // With a reload pending, the new header is laid out then; otherwise the rows are moved now,
    // since the header's height shifts everything below it.
    if (!needsReload_) {
        computeLayout();
        layoutVisibleCells();
    }
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_ && tableFooterView_->superview().get() == this)
        tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    if (!needsReload_) {
        computeLayout();
        layoutVisibleCells();
    }
}

int TableView::numberOfRowsInSection(int section) const {
    // Sections out of range answer 0, as does every section before the first reload.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].rows.size());
}

bool TableView::isValid(IndexPath ip) const {
    return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 &&
           ip.row < numberOfRowsInSection(ip.section);
}

std::shared_ptr<View> TableView::makeHeaderFooter(int section, bool header) {
    auto dataSource = dataSource_.lock();
    auto delegate = delegate_.lock();
    // A view from the delegate wins over a title from the data source. With neither, the section
    // gets no view and, unless the delegate gives a height, only the gap height.
    if (delegate) {
        auto view = header ? delegate->tableView_viewForHeaderInSection(*this, section)
                           : delegate->tableView_viewForFooterInSection(*this, section);
        if (view) return view;
    }
    if (!dataSource) return nullptr;
    auto title = header ? dataSource->tableView_titleForHeaderInSection(*this, section)
                        : dataSource->tableView_titleForFooterInSection(*this, section);
    if (!title) return nullptr;
    auto container = std::make_shared<View>(
        Rect{0, 0, bounds().width(), header ? sectionHeaderHeight_ : sectionFooterHeight_});
    if (style_ == TableViewStyle::Plain) container->setBackgroundColor(Color::white(0.97));
    // The label is inset 15 points on each side, and its width is kept at 0 or more for very
    // narrow tables.
    auto label = std::make_shared<Label>(
        Rect{15, 0, std::max(0.0, container->bounds().width() - 30), container->bounds().height()});
    label->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    label->setFont(style_ == TableViewStyle::Plain ? Font::boldSystemFont(15)
                                                   : Font::systemFont(13));
    label->setTextColor(style_ == TableViewStyle::Plain ? Color::black() : Color::white(0.43));
    label->setText(*title);
    container->addSubview(label);
    return container;
}

void TableView::computeLayout() {
    auto dataSource = dataSource_.lock();
    auto delegate = delegate_.lock();
    for (auto& section : sections_) {
        // The header and footer views from the last layout are taken out before new ones are made,
        // so the old ones don't stay behind.
        if (section.headerView && section.headerView->superview().get() == this)
            section.headerView->removeFromSuperview();
        if (section.footerView && section.footerView->superview().get() == this)
            section.footerView->removeFromSuperview();
    }
    sections_.clear();
    const double width = bounds().width();
    double y = 0;
    if (tableHeaderView_) {
        // The table header keeps its own height and is stretched to the table's width.
        const double h = tableHeaderView_->frame().height();
        tableHeaderView_->setFrame({0, 0, width, h});
        y += h;
    }
    // Without a data source the table has no sections, and a negative count is taken as 0. The
    // loop runs only when the count is above 0, so the data source is never null inside it.
    const int count = dataSource ? std::max(0, dataSource->numberOfSectionsInTableView(*this)) : 0;
    // Grouped tables put a 10-point gap where a section has no header or footer view; plain tables
    // put none.
    const double gap = style_ == TableViewStyle::Grouped ? 10 : 0;
    for (int s = 0; s < count; ++s) {
        Section section;
        section.headerView = makeHeaderFooter(s, true);
        std::optional<double> headerHeight =
            delegate ? delegate->tableView_heightForHeaderInSection(*this, s) : std::nullopt;
        // A height from the delegate overrides the default even when there is no header view.
        // Example: a plain table with a 44-point table header, one titled section of three rows 44
        // high and no footer gets a section header at y 44 of height 22, rows at 66, 110 and 154,
        // and a content height of 198.
        const double hh =
            validHeight(headerHeight.value_or(section.headerView ? sectionHeaderHeight_ : gap));
        section.header = {0, y, width, hh};
        y += hh;
        const int rows = std::max(0, dataSource->tableView_numberOfRowsInSection(*this, s));
        section.rows.reserve(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            std::optional<double> rowHeight =
                delegate ? delegate->tableView_heightForRowAtIndexPath(*this, {s, r})
                         : std::nullopt;
            const double h = validHeight(rowHeight.value_or(rowHeight_));
            section.rows.push_back({0, y, width, h});
            y += h;
        }
        section.footerView = makeHeaderFooter(s, false);
        std::optional<double> footerHeight =
            delegate ? delegate->tableView_heightForFooterInSection(*this, s) : std::nullopt;
        const double fh =
            validHeight(footerHeight.value_or(section.footerView ? sectionFooterHeight_ : gap));
        section.footer = {0, y, width, fh};
        y += fh;
        // The section views are framed and added only once the whole section is measured;
        // layoutVisibleCells later brings them above the cells.
        for (auto* view : {&section.headerView, &section.footerView}) {
            if (!*view) continue;
            (*view)->setFrame(view == &section.headerView ? section.header : section.footer);
            addSubview(*view);
        }
        sections_.push_back(std::move(section));
    }
    if (tableFooterView_) {
        const double h = tableFooterView_->frame().height();
        tableFooterView_->setFrame({0, y, width, h});
        y += h;
    }
    setContentSize({width, y});
}

void TableView::reloadData() {
    // Keeps the table alive while data source and delegate calls run.
    auto self = shared_from_this();
    needsReload_ = false;
    // A reload clears the selection, since its index path may name another row in the new data.
    if (selected_) {
        if (auto cell = cellForRow(*selected_)) cell->setSelected(false);
        selected_.reset();
    }
    // Every visible cell goes back to the reuse queues before the layout, so the data source can
    // dequeue them for the new rows.
    auto visible = std::move(visible_);
    visible_.clear();
    for (auto& [indexPath, cell] : visible) enqueue(cell);
    computeLayout();
    layoutVisibleCells();
}

void TableView::layoutSubviews() {
    // A width change alone only stretches the stored rectangles; heights and the content height
    // stay as last computed.
    if (needsReload_) {
        reloadData();
    } else {
        const double width = bounds().width();
        for (auto& section : sections_) {
            for (Rect* rect : {&section.header, &section.footer}) rect->size.width = width;
            for (Rect& row : section.rows) row.size.width = width;
            if (section.headerView) section.headerView->setFrame(section.header);
            if (section.footerView) section.footerView->setFrame(section.footer);
        }
        setContentSize({width, contentSize().height});
        layoutVisibleCells();
    }
}

void TableView::didScroll() {
    // While a reload is pending, the coming layout pass places the cells.
    if (!needsReload_) layoutVisibleCells();
}

void TableView::layoutVisibleCells() {
    // Guards against re-entry, since adding subviews, setting frames and delegate calls can lead
    // back here.
    if (laying_) return;
    laying_ = true;
    auto self = shared_from_this();
    if (backgroundView_) backgroundView_->setFrame(bounds());
    auto dataSource = dataSource_.lock();
    auto delegate = delegate_.lock();
    const Rect visibleRect = bounds();
    std::vector<std::pair<IndexPath, Rect>> wanted;
    // Every row of every section is tested against the bounds, so the cost grows with the row
    // count.
    for (int s = 0; s < numberOfSections(); ++s) {
        const auto& rows = sections_[static_cast<std::size_t>(s)].rows;
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const Rect rect = rows[static_cast<std::size_t>(r)];
            if (rect.intersects(visibleRect)) wanted.push_back({{s, r}, rect});
        }
    }
    // Rows that left the view give up their cells first, so the rows coming in can reuse them.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> keep;
    for (const auto& entry : visible_) {
        const IndexPath ip = entry.first;
        const bool stays =
            std::any_of(wanted.begin(), wanted.end(), [ip](const auto& w) { return w.first == ip; });
        if (stays)
            keep[ip] = entry.second;
        else
            enqueue(entry.second);
    }
    for (const auto& [ip, rect] : wanted) {
        std::shared_ptr<TableViewCell> cell;
        // A row that stays keeps its cell without asking the data source again or telling the
        // delegate.
        if (auto it = keep.find(ip); it != keep.end()) {
            cell = it->second;
        } else {
            if (dataSource) cell = dataSource->tableView_cellForRowAtIndexPath(*this, ip);
            if (!cell) {
                kit::logf("TableView: the data source gave no cell for section %d row %d",
                          ip.section, ip.row);
                // A placeholder cell keeps the row filled when the data source gives none.
                cell = std::make_shared<TableViewCell>();
            }
            if (cell->superview().get() != this) addSubview(cell);
            // Newly shown cells take their selected state from selected_, so a selection that is
            // scrolled away and back shows again.
            cell->setSelected(selected_ == ip);
            if (delegate) delegate->tableView_willDisplayCell_forRowAtIndexPath(*this, *cell, ip);
        }
        // Frames and separators are refreshed for kept cells too, since a width change or a reload
        // may have moved them.
        cell->setFrame(rect);
        placeSeparators(ip, *cell);
        keep[ip] = cell;
    }
    // visible_ is ordered by index path, which is the order in which visibleCells and
    // indexPathsForVisibleRows report.
    visible_ = std::move(keep);
    layoutFillerSeparators();
    // The scroll-independent views stay on top of the rows they belong to.
    for (auto& section : sections_) {
        if (section.headerView) bringSubviewToFront(section.headerView.get());
        if (section.footerView) bringSubviewToFront(section.footerView.get());
    }
    laying_ = false;
}

void TableView::placeSeparators(IndexPath ip, TableViewCell& cell) const {
    if (separatorStyle_ == TableViewCellSeparatorStyle::None) {
        cell.setSeparators(TableViewCellSeparator::None, false, separatorColor_);
        return;
    }
    if (style_ == TableViewStyle::Plain) {
        cell.setSeparators(TableViewCellSeparator::Inset, false, separatorColor_);
        return;
    }
    // Grouped sections draw a top line on their first row and a full-width line under their last;
    // the rest are inset. Example: in a three-row section, row 0 is inset with a top line, row 1
    // is inset, and row 2 is full width.
    const bool last = ip.row == numberOfRowsInSection(ip.section) - 1;
    cell.setSeparators(last ? TableViewCellSeparator::FullWidth : TableViewCellSeparator::Inset,
                       ip.row == 0, separatorColor_);
}

void TableView::layoutFillerSeparators() {
    std::size_t used = 0;
    // The filler lines are spaced by the default row height, not by any height the delegate gives.
    const double height = rowHeight_;
    if (style_ == TableViewStyle::Plain &&
        separatorStyle_ == TableViewCellSeparatorStyle::SingleLine && !tableFooterView_ &&
        height >= 1) {
        const Rect visibleRect = bounds();
        const double end = contentSize().height;
        // Only the lines in view are made, and never more than a screenful of thin rows.
        const double first = std::max(1.0, std::ceil((visibleRect.minY() - end) / height));
        constexpr std::size_t kMaxFillers = 200;
        for (double k = first; used < kMaxFillers; ++k) {
            const double y = end + k * height - TableViewCell::kSeparatorThickness;
            // A non-finite position also stops the loop.
            if (!std::isfinite(y) || y >= visibleRect.maxY()) break;
            // Line views are pooled in fillerSeparators_, and a new one is made only when the pool
            // runs out.
            if (used == fillerSeparators_.size()) {
                auto line = std::make_shared<View>();
                line->setUserInteractionEnabled(false);
                fillerSeparators_.push_back(line);
            }
            const auto& line = fillerSeparators_[used++];
            line->setBackgroundColor(separatorColor_);
            line->setFrame({TableViewCell::kSeparatorInset, y,
                            std::max(0.0, bounds().width() - TableViewCell::kSeparatorInset),
                            TableViewCell::kSeparatorThickness});
            if (line->superview().get() != this) addSubview(line);
        }
    }
    // Pool entries not used this time are taken out of the view and dropped.
    for (std::size_t i = used; i < fillerSeparators_.size(); ++i) {
        if (fillerSeparators_[i]->superview().get() == this)
            fillerSeparators_[i]->removeFromSuperview();
    }
    fillerSeparators_.resize(used);
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    if (cell->superview().get() == this) cell->removeFromSuperview();
    // Cells with an empty reuse identifier are only removed from the table, never queued.
    if (!cell->reuseIdentifier().empty()) reuseQueues_[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = reuseQueues_.find(identifier);
    if (it != reuseQueues_.end() && !it->second.empty()) {
        // The most recently queued cell is handed out first and reset with prepareForReuse. With
        // an empty queue, a registered factory makes a new cell; otherwise the answer is null.
        auto cell = it->second.back();
        it->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    if (auto factory = factories_.find(identifier); factory != factories_.end() && factory->second)
        return factory->second();
    return nullptr;
}

void TableView::registerCell(const std::string& identifier,
                             std::function<std::shared_ptr<TableViewCell>()> factory) {
    // Registering an identifier again replaces its factory.
    factories_[identifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath indexPath) const {
    auto it = visible_.find(indexPath);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const auto& [ip, cell] : visible_) cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (const auto& [ip, cell] : visible_) paths.push_back(ip);
    return paths;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    // Only visible cells are searched, so a cell that has scrolled away has no index path.
    for (const auto& [ip, visible] : visible_) {
        if (visible.get() == cell) return ip;
    }
    return std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return nullptr;
    return sections_[static_cast<std::size_t>(section)].headerView;
}

std::shared_ptr<View> TableView::footerViewForSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return nullptr;
    return sections_[static_cast<std::size_t>(section)].footerView;
}

Rect TableView::rectForRow(IndexPath ip) const {
    // Invalid paths, including any asked for before the first reload, give an empty rect.
    if (!isValid(ip)) return {};
    return sections_[static_cast<std::size_t>(ip.section)].rows[static_cast<std::size_t>(ip.row)];
}

Rect TableView::rectForHeaderInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    return sections_[static_cast<std::size_t>(section)].header;
}

Rect TableView::rectForFooterInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    return sections_[static_cast<std::size_t>(section)].footer;
}

void TableView::selectRow(std::optional<IndexPath> indexPath, Animated animated,
                          TableViewScrollPosition position) {
    // A pending reload runs first, so the path is checked against the current data.
    if (needsReload_) reloadData();
    // The old selection is cleared even when the new path is null or invalid, so a null path
    // simply deselects.
    if (selected_) {
        if (auto cell = cellForRow(*selected_)) cell->setSelected(false, animated);
        selected_.reset();
    }
    if (!indexPath || !isValid(*indexPath)) return;
    // Set before scrolling, so a cell that the scroll brings into view is shown selected; the call
    // below covers a cell that was already in view.
    selected_ = indexPath;
    if (position != TableViewScrollPosition::None) scrollToRow(*indexPath, position, animated);
    if (auto cell = cellForRow(*indexPath)) cell->setSelected(true, animated);
}

void TableView::deselectRow(IndexPath indexPath, Animated animated) {
    // Only the selected path can be deselected; any other path is ignored.
    if (selected_ != indexPath) return;
    selected_.reset();
    if (auto cell = cellForRow(indexPath)) cell->setSelected(false, animated);
}

void TableView::scrollToRow(IndexPath indexPath, TableViewScrollPosition position,
                            Animated animated) {
    if (needsReload_) reloadData();
    // Read before the check; for an invalid path the empty rect is never used, since the check
    // below returns.
    const Rect rect = rectForRow(indexPath);
    if (!isValid(indexPath)) return;
    const double height = bounds().height();
    Point offset = contentOffset();
    switch (position) {
        case TableViewScrollPosition::None:
            scrollRectToVisible(rect, animated);
            return;
        case TableViewScrollPosition::Top:
            offset.y = rect.minY();
            break;
        case TableViewScrollPosition::Middle:
            // Example: a row from 300 to 344 in a view 568 high centres at offset 322 - 284 = 38,
            // and the offset is then clamped into the content.
            offset.y = rect.midY() - height / 2;
            break;
        case TableViewScrollPosition::Bottom:
            offset.y = rect.maxY() - height;
            break;
    }
    setContentOffset(clampedOffset(offset), animated);
}

void TableView::userSelected(TableViewCell& cell) {
    // A tap while selection is not allowed leaves the selection and the delegate untouched.
    if (!allowsSelection_) return;
    auto self = shared_from_this();
    auto ip = indexPathForCell(&cell);
    if (!ip) return;
    // Selecting the same row again keeps it selected and still tells the delegate.
    if (selected_ && *selected_ != *ip) {
        if (auto previous = cellForRow(*selected_)) previous->setSelected(false);
    }
    selected_ = ip;
    cell.setSelected(true);
    if (auto delegate = delegate_.lock()) delegate->tableView_didSelectRowAtIndexPath(*this, *ip);
}

}  // namespace kit
