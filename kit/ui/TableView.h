#pragma once
// A table: rows in sections, plain or grouped, in a vertically scrolling view, filled by a data
// source and steered by a delegate (both held weakly), as on the phone.
//
// - The table asks its data source for counts and cells when it is first laid out and on every
//   reloadData (which also clears the selection); cells exist only for rows in view, and a row
//   that leaves the view puts its cell in the reuse queue of its identifier.
// - Row heights: the delegate's answer, else rowHeight (44). Section headers and footers: the
//   delegate's height, else, when the section has a title or view there, sectionHeaderHeight /
//   sectionFooterHeight (22 plain, 28 grouped), else nothing (plain) or a 10-point gap (grouped).
//   The table's header view comes first, its footer view last, both as wide as the table.
// - Separators (SingleLine, the default): a hairline in separatorColor at the bottom of every
//   cell, 15 points in from the left. Grouped sections are closed by full-width lines above their
//   first and below their last row. A plain table without a footer view goes on ruling the empty
//   space below its last row every rowHeight, as on the phone.
// - A tap on a cell highlights it while the finger is down and selects its row when the finger
//   comes up inside (the previous selection is cleared first), then the delegate's
//   tableView_didSelectRowAtIndexPath runs. A cell whose selection style is None is selected
//   without a highlight. Selection in code tells the delegate nothing.
// - The delegate is the table's scroll-view delegate as well.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ScrollView.h"
#include "kit/ui/TableViewCell.h"

namespace kit {

struct IndexPath {
    int section = 0;
    int row = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellSeparatorStyle { None, SingleLine };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int tableView_numberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                           IndexPath indexPath) = 0;
    virtual std::optional<std::string> tableView_titleForHeaderInSection(TableView&, int) {
        return std::nullopt;
    }
    virtual std::optional<std::string> tableView_titleForFooterInSection(TableView&, int) {
        return std::nullopt;
    }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> tableView_heightForRowAtIndexPath(TableView&, IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<double> tableView_heightForHeaderInSection(TableView&, int) {
        return std::nullopt;
    }
    virtual std::optional<double> tableView_heightForFooterInSection(TableView&, int) {
        return std::nullopt;
    }
    virtual std::shared_ptr<View> tableView_viewForHeaderInSection(TableView&, int) {
        return nullptr;
    }
    virtual std::shared_ptr<View> tableView_viewForFooterInSection(TableView&, int) {
        return nullptr;
    }
    virtual void tableView_willDisplayCell_forRowAtIndexPath(TableView&, TableViewCell&,
                                                             IndexPath) {}
    virtual void tableView_didSelectRowAtIndexPath(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;

    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);

    TableViewStyle style() const { return style_; }

    std::weak_ptr<TableViewDataSource> dataSource() const { return dataSource_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::weak_ptr<TableViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(Color color);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }

    // Fills the table's bounds behind everything, whatever the offset.
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);

    void reloadData();
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;

    // A queued cell of that identifier, or null (the data source then makes one).
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // With a factory registered for the identifier, dequeueing never answers null.
    void registerCell(const std::string& identifier,
                      std::function<std::shared_ptr<TableViewCell>()> factory);

    // The cell of a row in view, else null.
    std::shared_ptr<TableViewCell> cellForRow(IndexPath indexPath) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // The header or footer view shown for a section (a label for a title), or null.
    std::shared_ptr<View> headerViewForSection(int section) const;
    std::shared_ptr<View> footerViewForSection(int section) const;

    // Content coordinates; empty for a row or section that does not exist.
    Rect rectForRow(IndexPath indexPath) const;
    Rect rectForHeaderInSection(int section) const;
    Rect rectForFooterInSection(int section) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects a row (none: clears the selection) without telling the delegate.
    void selectRow(std::optional<IndexPath> indexPath, Animated animated,
                   TableViewScrollPosition position);
    void deselectRow(IndexPath indexPath, Animated animated);
    void scrollToRow(IndexPath indexPath, TableViewScrollPosition position, Animated animated);

    void layoutSubviews() override;

protected:
    void didScroll() override;

private:
    friend class TableViewCell;

    struct Section {
        Rect header;
        Rect footer;
        std::vector<Rect> rows;
        std::shared_ptr<View> headerView;
        std::shared_ptr<View> footerView;
    };

    bool isValid(IndexPath indexPath) const;
    void computeLayout();
    void layoutVisibleCells();
    void placeSeparators(IndexPath indexPath, TableViewCell& cell) const;
    void layoutFillerSeparators();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    std::shared_ptr<View> makeHeaderFooter(int section, bool header);
    // A tap that ended on a cell.
    void userSelected(TableViewCell& cell);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = kDefaultRowHeight;
    double sectionHeaderHeight_;
    double sectionFooterHeight_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::white(0.78);
    bool allowsSelection_ = true;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;

    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuseQueues_;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>()>> factories_;
    std::optional<IndexPath> selected_;
    // The lines ruling the empty space below the rows of a plain table.
    std::vector<std::shared_ptr<View>> fillerSeparators_;
    bool needsReload_ = true;
    bool laying_ = false;
};

}  // namespace kit
