// Tables: rows from a data source, cells made only for rows in view and reused by identifier,
// heights and section headers, selection by a tap, separators and the standard accessories.
#include <gtest/gtest.h>

#include "kit/core/TaskEnvironment.h"
#include "kit/render/ViewRenderer.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

namespace {

using kit::IndexPath;
using kit::Interaction;
using kit::TableView;

// Two sections of rows "s.r"; counts every cell it had to make.
struct Menu : kit::TableViewDataSource, kit::TableViewDelegate {
    // Rows per section: 3 and 40, so 43 rows in all.
    std::vector<int> rows{3, 40};
    // Counts only cells built because no queued cell was available.
    int made = 0;
    std::vector<IndexPath> selected;
    // Empty means the table's own row height is used, which the tests expect to be 44.
    std::optional<double> rowHeight;
    // When false, sections have no header titles.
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
        // The accessory is set for every row, including back to None. A reused checkmark cell
        // therefore never carries its mark to another row.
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

    // The 320×440 table is added to a visible window and laid out at once, so cells for the rows
    // in view exist before any check.
    void make(kit::TableViewStyle style = kit::TableViewStyle::Plain) {
        window->makeKeyAndVisible();
        table = std::make_shared<TableView>(kit::Rect{0, 0, 320, 440}, style);
        table->setDataSource(menu);
        table->setDelegate(menu);
        window->addSubview(table);
        window->layoutIfNeeded();
    }

    // Texts in the order that indexPathsForVisibleRows gives.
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
    // 43 rows of 44 points: 1892. A plain table without titles adds no header height.
    EXPECT_EQ(table->contentSize().height, 43 * 44);
    EXPECT_EQ(visibleTexts().front(), "0.0");
    EXPECT_EQ(table->cellForRow({0, 1})->accessoryType(),
              kit::TableViewCellAccessoryType::Checkmark);

    // An offset of 880 points moves 20 rows down. Section 0 holds 3 rows, so overall row 20 is row
    // 17 of section 1, and the ten rows in view run 1.17 to 1.26.
    table->setContentOffset({0, 44 * 20});
    EXPECT_EQ(visibleTexts().front(), "1.17");
    EXPECT_EQ(visibleTexts().back(), "1.26");
    EXPECT_EQ(menu->made, 10) << "every new row took a queued cell";
    // Row 0.1 has scrolled out, so it has no cell.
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
    // One section with a single row.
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
    // Row 1.30 starts at (3 + 30) × 44 = 1452, far below the 440 points in view, so picking it has
    // to scroll it in first.
    ASSERT_TRUE(Interaction::pickRow(table, {1, 30}));
    EXPECT_EQ(menu->selected, std::vector<IndexPath>{(IndexPath{1, 30})});
    EXPECT_LE(table->rectForRow({1, 30}).minY(), table->contentOffset().y + 440)
        << "scrolled into view";
    ASSERT_TRUE(Interaction::pickRow(table, {0, 0}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 0}));
    table->deselectRow({0, 0}, kit::Animated::Yes);
    EXPECT_FALSE(table->cellForRow({0, 0})->isSelected());
    EXPECT_EQ(menu->selected.size(), 2u);

    // Selecting in code changes the selection but does not call didSelectRowAtIndexPath.
    table->selectRow(IndexPath{0, 1}, kit::Animated::No, kit::TableViewScrollPosition::None);
    EXPECT_EQ(menu->selected.size(), 2u) << "selection in code tells nobody";
    // A path outside the table ends with no selection, even though row 0.1 was selected just
    // before.
    table->selectRow(IndexPath{9, 9}, kit::Animated::No, kit::TableViewScrollPosition::None);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);

    table->setAllowsSelection(false);
    // With selection turned off the pick changes nothing. Its result is left unchecked.
    Interaction::pickRow(table, {0, 2});
    EXPECT_EQ(menu->selected.size(), 2u);
}

TEST_F(TableViewTest, AControlInACellKeepsItsTapFromTheRow) {
    make();
    auto cell = table->cellForRow({0, 0});
    // The button covers the whole 320×44 row, so the row's tap lands on it.
    auto button = std::make_shared<kit::Button>(kit::Rect{0, 0, 320, 44});
    int presses = 0;
    button->addAction([&](kit::Control&) { ++presses; }, kit::ControlEvent::TouchUpInside);
    cell->contentView()->addSubview(button);
    Interaction::pickRow(table, {0, 0});
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(menu->selected.empty());
}

// Grouped layout with 50-point rows: header 0–28, row 0.0 at 28–78, row 0.1 at 78–128, footer
// 128–138, then section 1's header, so row 1.0 starts at 166.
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
    // The header view is stretched to the table's width while keeping its 220-point height. Every
    // row moves down by 220, so row 0.0 starts at 248.
    table->setTableHeaderView(banner);
    EXPECT_EQ(banner->frame(), (kit::Rect{0, 0, 320, 220})) << "as wide as the table";
    EXPECT_EQ(table->rectForRow({0, 0}).y(), 220 + 28);
    // A section that does not exist gives an empty rect.
    EXPECT_EQ(table->rectForRow({7, 0}), kit::Rect{});
}

TEST_F(TableViewTest, PlainTablesHaveNoHeadersWithoutTitlesAndAMissingCellIsReplaced) {
    // A data source that returns no cell for either of its two rows.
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
    // Both rows still get cells even though the data source handed back nullptr.
    EXPECT_EQ(table->visibleCells().size(), 2u);
    // Dropping the only shared owner shows that the table does not keep its data source alive.
    broken.reset();
    EXPECT_NO_FATAL_FAILURE(table->reloadData());
    EXPECT_EQ(table->numberOfSections(), 0) << "a data source that is gone shows nothing";
}

// Rows with each standard accessory, for pictures of a table.
struct Accessories : kit::TableViewDataSource {
    // One row per standard accessory. The grouped test cuts this to the first two.
    std::vector<kit::TableViewCellAccessoryType> types{
        kit::TableViewCellAccessoryType::None, kit::TableViewCellAccessoryType::Checkmark,
        kit::TableViewCellAccessoryType::DisclosureIndicator,
        kit::TableViewCellAccessoryType::DetailDisclosureButton};
    int sections = 1;

    int numberOfSectionsInTableView(TableView&) override { return sections; }
    int tableView_numberOfRowsInSection(TableView&, int) override {
        return static_cast<int>(types.size());
    }
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(TableView& table,
                                                                        IndexPath ip) override {
        auto cell = table.dequeueReusableCell("cell");
        if (!cell) cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, "cell");
        // Rows 0 and 1 have their own labels; every later row shares the third.
        cell->textLabel()->setText(ip.row == 0 ? "1-2人" : ip.row == 1 ? "3-5人" : "舒适模式");
        cell->setAccessoryType(types[static_cast<std::size_t>(ip.row)]);
        return cell;
    }
};

using Pixel = kit::Bitmap::Pixel;

// The separator grey, the tint blue and the chevron grey (blue a shade above red and green).
bool isSeparator(Pixel p) {
    // Mid grey from 186 to 214, with green and blue each within 8 of red.
    return p.red > 185 && p.red < 215 && std::abs(p.blue - p.red) <= 8 &&
           std::abs(p.green - p.red) <= 8;
}
// Strong blue, low red and mid green.
bool isTint(Pixel p) { return p.blue > 200 && p.red < 120 && p.green > 60 && p.green < 180; }
bool isChevron(Pixel p) {
    // Light grey whose blue is equal to red or at most 6 above it.
    return p.red > 150 && p.red < 245 && p.blue >= p.red && p.blue - p.red <= 6;
}

// Counts the pixels (at scale 2) inside a rectangle given in points.
template <typename Test>
int countIn(const kit::Bitmap& bitmap, const kit::Rect& points, Test test) {
    // Point edges are doubled and truncated to pixels. For example, {16, 43.5, 300, 0.5} covers
    // pixel row 87 only, and x from 32 to 631: 600 pixels, so a count above 500 means most of the
    // line.
    int n = 0;
    for (int y = static_cast<int>(points.minY() * 2); y < static_cast<int>(points.maxY() * 2); ++y)
        for (int x = static_cast<int>(points.minX() * 2); x < static_cast<int>(points.maxX() * 2); ++x)
            if (test(bitmap.pixel(x, y))) ++n;
    return n;
}

class TableDrawingTest : public ::testing::Test {
protected:
    kit::TaskEnvironment env;
    std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>();
    std::shared_ptr<Accessories> rows = std::make_shared<Accessories>();

    std::shared_ptr<TableView> make(kit::TableViewStyle style) {
        window->makeKeyAndVisible();
        // Four 44-point rows fill 176 of the 300 points; the rest is empty table.
        auto table = std::make_shared<TableView>(kit::Rect{0, 0, 320, 300}, style);
        table->setDataSource(rows);
        window->addSubview(table);
        return table;
    }

    kit::Bitmap draw(const std::shared_ptr<TableView>& table, const std::string& name) {
        // Each draw writes a PNG into the test output directory, then renders the table again at
        // scale 2 for the checks.
        kit::ViewRenderer::writePNG(*table, 2, NB_TEST_OUTPUT_DIR "/" + name + ".png");
        return kit::ViewRenderer::render(*table, 2);
    }
};

TEST_F(TableDrawingTest, RowsAreRuledInsetAndThePlainTableGoesOnRulingBelowItsRows) {
    auto table = make(kit::TableViewStyle::Plain);
    const kit::Bitmap picture = draw(table, "table-plain");
    for (int line = 1; line <= 6; ++line) {  // four rows, then the empty space below them
        SCOPED_TRACE(line);
        const double y = 44.0 * line - 0.5;
        EXPECT_GT(countIn(picture, {16, y, 300, 0.5}, isSeparator), 500) << "a line across";
        EXPECT_EQ(countIn(picture, {0, y, 14, 0.5}, isSeparator), 0) << "15 points in";
        // The three pixel rows just above each line must hold no separator grey, so the line is
        // one pixel thick.
        EXPECT_EQ(countIn(picture, {16, y - 2, 300, 1.5}, isSeparator), 0) << "a hairline";
    }

    table->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
    const kit::Bitmap none = draw(table, "table-plain-no-separators");
    for (int line = 1; line <= 6; ++line)
        EXPECT_EQ(countIn(none, {0, 44.0 * line - 0.5, 320, 0.5}, isSeparator), 0) << line;

    // A footer view ends the table: no lines below the rows then.
    table->setSeparatorStyle(kit::TableViewCellSeparatorStyle::SingleLine);
    // With a footer view, the line under row 4 at 175.5 stays, and nothing below 177 is ruled.
    table->setTableFooterView(std::make_shared<kit::View>(kit::Rect{0, 0, 320, 10}));
    const kit::Bitmap footed = draw(table, "table-plain-footer");
    EXPECT_GT(countIn(footed, {16, 4 * 44 - 0.5, 300, 0.5}, isSeparator), 500);
    EXPECT_EQ(countIn(footed, {0, 4 * 44 + 1, 320, 300 - 4 * 44 - 1}, isSeparator), 0);
}

TEST_F(TableDrawingTest, StandardAccessoriesAreDrawnAtTheRightOfTheirRows) {
    auto table = make(kit::TableViewStyle::Plain);
    const kit::Bitmap picture = draw(table, "table-accessories");
    struct Case {
        int row;
        bool tint, chevron;
    };
    // Checkmark gives only tint, the disclosure indicator only the chevron, and the detail
    // disclosure button both.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        auto cell = table->cellForRow({0, c.row});
        ASSERT_TRUE(cell);
        // The right 70 points of the row, 2 points in from its top and bottom.
        const kit::Rect right{320 - 70, 44.0 * c.row + 2, 70, 38};
        EXPECT_EQ(countIn(picture, right, isTint) > 20, c.tint);
        EXPECT_EQ(countIn(picture, right, isChevron) > 20, c.chevron);
        EXPECT_EQ(countIn(picture, {100, 44.0 * c.row + 2, 140, 38}, isTint), 0)
            << "nothing drawn over the row's middle";
        if (c.row > 0) {
            // The accessory rect is converted to table coordinates. The content view has to end at
            // or before it.
            const kit::Rect accessory = cell->convertRectTo(cell->accessoryRect(), table.get());
            EXPECT_LE(cell->contentView()->frame().maxX(), accessory.minX());
            EXPECT_GE(accessory.minX(), 320 - 70);
        }
    }

    // A row handed out again without its accessory draws none.
    rows->types[1] = kit::TableViewCellAccessoryType::None;
    rows->types[2] = kit::TableViewCellAccessoryType::Checkmark;
    table->reloadData();
    const kit::Bitmap moved = draw(table, "table-accessories-moved");
    // Row 1's right side, from y 46, has no tint.
    EXPECT_EQ(countIn(moved, {250, 46, 70, 38}, isTint), 0);
    // Row 2's right side, from y 90, now has tint and no chevron.
    EXPECT_GT(countIn(moved, {250, 90, 70, 38}, isTint), 20);
    EXPECT_EQ(countIn(moved, {250, 90, 70, 38}, isChevron), 0);
}

TEST_F(TableDrawingTest, GroupedSectionsAreClosedByFullWidthLines) {
    // Two sections, each of two rows: None and Checkmark.
    rows->sections = 2;
    rows->types.resize(2);
    auto table = make(kit::TableViewStyle::Grouped);
    const kit::Bitmap picture = draw(table, "table-grouped");
    for (int section = 0; section < 2; ++section) {
        SCOPED_TRACE(section);
        const kit::Rect first = table->rectForRow({section, 0});
        const kit::Rect last = table->rectForRow({section, 1});
        // The first row of each section is topped by a line reaching the left edge.
        EXPECT_GT(countIn(picture, {0, first.minY(), 14, 0.5}, isSeparator), 20) << "top, full";
        // The line between the two rows is inset, like in a plain table.
        EXPECT_EQ(countIn(picture, {0, first.maxY() - 0.5, 14, 0.5}, isSeparator), 0) << "inset";
        EXPECT_GT(countIn(picture, {16, first.maxY() - 0.5, 300, 0.5}, isSeparator), 500);
        EXPECT_GT(countIn(picture, {0, last.maxY() - 0.5, 14, 0.5}, isSeparator), 20)
            << "bottom, full";
    }
    // The 50 points below the last row, from 1 point past its bottom, stay unruled.
    EXPECT_EQ(countIn(picture, {0, table->rectForRow({1, 1}).maxY() + 1, 320, 50}, isSeparator), 0)
        << "grouped tables do not rule the space below";
}

}  // namespace
