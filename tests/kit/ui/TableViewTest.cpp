// Tables: rows from a data source, cells made only for rows in view and reused by identifier,
// heights and section headers, selection by a tap.
#include <gtest/gtest.h>

#include "kit/core/TaskEnvironment.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

namespace {

using kit::IndexPath;
using kit::Interaction;
using kit::TableView;

// Two sections of rows "s.r"; counts every cell it had to make.
struct Menu : kit::TableViewDataSource, kit::TableViewDelegate {
    std::vector<int> rows{3, 40};
    int made = 0;
    std::vector<IndexPath> selected;
    std::optional<double> rowHeight;
    bool titles = false;

    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(rows.size()); }
    int tableView_numberOfRowsInSection(TableView&, int section) override {
        return rows[static_cast<std::size_t>(section)];
    }
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(TableView& table,
                                                                        IndexPath ip) override {
        auto cell = table.dequeueReusableCell("cell");
        if (!cell) {
            cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, "cell");
            ++made;
        }
        cell->textLabel()->setText(std::to_string(ip.section) + "." + std::to_string(ip.row));
        cell->setAccessoryType(ip.row == 1 ? kit::TableViewCellAccessoryType::Checkmark
                                           : kit::TableViewCellAccessoryType::None);
        return cell;
    }
    std::optional<std::string> tableView_titleForHeaderInSection(TableView&, int section) override {
        if (!titles) return std::nullopt;
        return "Section " + std::to_string(section);
    }
    std::optional<double> tableView_heightForRowAtIndexPath(TableView&, IndexPath) override {
        return rowHeight;
    }
    void tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) override {
        selected.push_back(ip);
    }
};

class TableViewTest : public ::testing::Test {
protected:
    kit::TaskEnvironment env;
    std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>();
    std::shared_ptr<Menu> menu = std::make_shared<Menu>();
    std::shared_ptr<TableView> table;

    void make(kit::TableViewStyle style = kit::TableViewStyle::Plain) {
        window->makeKeyAndVisible();
        table = std::make_shared<TableView>(kit::Rect{0, 0, 320, 440}, style);
        table->setDataSource(menu);
        table->setDelegate(menu);
        window->addSubview(table);
        window->layoutIfNeeded();
    }

    std::vector<std::string> visibleTexts() const {
        std::vector<std::string> texts;
        for (const auto& ip : table->indexPathsForVisibleRows())
            texts.push_back(table->cellForRow(ip)->textLabel()->text());
        return texts;
    }
};

TEST_F(TableViewTest, OnlyRowsInViewGetCellsAndScrolledOutCellsAreReused) {
    make();
    // 440 points of 44-point rows: ten rows in view.
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 10u);
    EXPECT_EQ(menu->made, 10);
    EXPECT_EQ(table->contentSize().height, 43 * 44);
    EXPECT_EQ(visibleTexts().front(), "0.0");
    EXPECT_EQ(table->cellForRow({0, 1})->accessoryType(),
              kit::TableViewCellAccessoryType::Checkmark);

    table->setContentOffset({0, 44 * 20});
    EXPECT_EQ(visibleTexts().front(), "1.17");
    EXPECT_EQ(visibleTexts().back(), "1.26");
    EXPECT_EQ(menu->made, 10) << "every new row took a queued cell";
    EXPECT_EQ(table->cellForRow({0, 1}), nullptr);
    for (const auto& ip : table->indexPathsForVisibleRows()) {
        EXPECT_EQ(table->cellForRow(ip)->accessoryType(),
                  ip.row == 1 ? kit::TableViewCellAccessoryType::Checkmark
                              : kit::TableViewCellAccessoryType::None)
            << "a reused cell shows only what belongs to its new row";
    }
}

TEST_F(TableViewTest, AReloadAsksAgainAndClearsTheSelection) {
    make();
    ASSERT_TRUE(Interaction::pickRow(table, {0, 2}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
    menu->rows = {1};
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(visibleTexts(), std::vector<std::string>{"0.0"});
    for (const auto& cell : table->visibleCells()) EXPECT_FALSE(cell->isSelected());
}

TEST_F(TableViewTest, ATapSelectsTheRowAndTellsTheDelegate) {
    make();
    ASSERT_TRUE(Interaction::pickRow(table, {1, 30}));
    EXPECT_EQ(menu->selected, std::vector<IndexPath>{(IndexPath{1, 30})});
    EXPECT_LE(table->rectForRow({1, 30}).minY(), table->contentOffset().y + 440)
        << "scrolled into view";
    ASSERT_TRUE(Interaction::pickRow(table, {0, 0}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 0}));
    table->deselectRow({0, 0}, kit::Animated::Yes);
    EXPECT_FALSE(table->cellForRow({0, 0})->isSelected());
    EXPECT_EQ(menu->selected.size(), 2u);

    table->selectRow(IndexPath{0, 1}, kit::Animated::No, kit::TableViewScrollPosition::None);
    EXPECT_EQ(menu->selected.size(), 2u) << "selection in code tells nobody";
    table->selectRow(IndexPath{9, 9}, kit::Animated::No, kit::TableViewScrollPosition::None);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);

    table->setAllowsSelection(false);
    Interaction::pickRow(table, {0, 2});
    EXPECT_EQ(menu->selected.size(), 2u);
}

TEST_F(TableViewTest, AControlInACellKeepsItsTapFromTheRow) {
    make();
    auto cell = table->cellForRow({0, 0});
    auto button = std::make_shared<kit::Button>(kit::Rect{0, 0, 320, 44});
    int presses = 0;
    button->addAction([&](kit::Control&) { ++presses; }, kit::ControlEvent::TouchUpInside);
    cell->contentView()->addSubview(button);
    Interaction::pickRow(table, {0, 0});
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(menu->selected.empty());
}

TEST_F(TableViewTest, HeightsComeFromTheDelegateThenTheTableAndHeadersFromTitles) {
    menu->rows = {2, 1};
    menu->rowHeight = 50;
    menu->titles = true;
    make(kit::TableViewStyle::Grouped);
    // Grouped: header 28 (titled), rows, footer gap 10.
    EXPECT_EQ(table->rectForHeaderInSection(0), (kit::Rect{0, 0, 320, 28}));
    EXPECT_EQ(table->rectForRow({0, 1}), (kit::Rect{0, 78, 320, 50}));
    EXPECT_EQ(table->rectForFooterInSection(0), (kit::Rect{0, 128, 320, 10}));
    EXPECT_EQ(table->rectForRow({1, 0}).y(), 128 + 10 + 28);
    auto header = table->headerViewForSection(1);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(Interaction::visibleTexts(header), std::vector<std::string>{"Section 1"});

    auto banner = std::make_shared<kit::View>(kit::Rect{0, 0, 10, 220});
    table->setTableHeaderView(banner);
    EXPECT_EQ(banner->frame(), (kit::Rect{0, 0, 320, 220})) << "as wide as the table";
    EXPECT_EQ(table->rectForRow({0, 0}).y(), 220 + 28);
    EXPECT_EQ(table->rectForRow({7, 0}), kit::Rect{});
}

TEST_F(TableViewTest, PlainTablesHaveNoHeadersWithoutTitlesAndAMissingCellIsReplaced) {
    struct Broken : kit::TableViewDataSource {
        int tableView_numberOfRowsInSection(TableView&, int) override { return 2; }
        std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(TableView&,
                                                                            IndexPath) override {
            return nullptr;
        }
    };
    auto broken = std::make_shared<Broken>();
    window->makeKeyAndVisible();
    table = std::make_shared<TableView>(kit::Rect{0, 0, 320, 440});
    table->setDataSource(broken);
    window->addSubview(table);
    window->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow({0, 0}).y(), 0);
    EXPECT_EQ(table->visibleCells().size(), 2u);
    broken.reset();
    EXPECT_NO_FATAL_FAILURE(table->reloadData());
    EXPECT_EQ(table->numberOfSections(), 0) << "a data source that is gone shows nothing";
}

}  // namespace
