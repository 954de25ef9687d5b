/*
 * Checks that writeJPEG turns a bitmap into a JPEG file of the right size and colours, and that it
 * honours quality and reports failures. The fixture gives each test process its own scratch folder
 * under the system temporary directory and deletes it afterwards, so the directory listings in the
 * tests see only what the test itself wrote. The tests read files back with DecodedJpeg to check
 * pixels, and check permissions and leftover files with std::filesystem.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "kit/core/Log.h"
#include "kit/render/Bitmap.h"
#include "kit/render/GraphicsContext.h"
#include "kit/render/Jpeg.h"
#include "tests/support/DecodedJpeg.h"

namespace {

using nbtest::DecodedJpeg;

class JpegTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps test processes running side by side from writing
        // into the same folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("kit_jpeg_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    // remove_all also deletes anything a failed test left behind, so the next test's count of
    // folder entries starts from zero.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(JpegTest, WritesThePictureOverWhite) {
    // Left half opaque red, right half transparent.
    kit::Bitmap bitmap(32, 16);
    {
        kit::GraphicsContext cg(bitmap, 1);
        cg.setFillColor(kit::Color::rgba(1, 0, 0));
        cg.fillRect({0, 0, 16, 16});
    }
    auto path = dir_ / "thumb.jpg";
    ASSERT_TRUE(kit::writeJPEG(bitmap, path.string(), 0.9));
    DecodedJpeg d = DecodedJpeg::read(path);
    EXPECT_EQ(d.width, 32);
    EXPECT_EQ(d.height, 16);
    // JPEG is lossy, so each colour is checked against a threshold rather than an exact value; (4,
    // 8) lies in the red left half.
    EXPECT_GT(d.at(4, 8)[0], 230);
    EXPECT_LT(d.at(4, 8)[1], 30);
    // Pixel (28, 8) lies in the transparent right half, so all three channels must be near 255.
    for (int c = 0; c < 3; ++c) EXPECT_GT(d.at(28, 8)[c], 230) << "transparent comes out white";
    // The picture is the app's private data: owner-only, and nothing left beside it.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Exactly one entry means the JPEG alone: no temporary or side file was left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(JpegTest, QualityChangesTheSizeAndOutOfRangeValuesAreClamped) {
    // A noisy picture, so quality makes a difference.
    kit::Bitmap bitmap(64, 64);
    {
        kit::GraphicsContext cg(bitmap, 1);
        for (int y = 0; y < 64; y += 2)
            for (int x = 0; x < 64; x += 2) {
                cg.setFillColor(kit::Color::rgba((x * 7 % 64) / 64.0, (y * 5 % 64) / 64.0,
                                                 ((x + y) % 64) / 64.0));
                cg.fillRect({double(x), double(y), 2, 2});
            }
    }
    auto sizeAt = [&](double quality) {
        // Every call writes to the same path, overwriting the last file, and reads the size
        // straight after.
        auto path = dir_ / "q.jpg";
        EXPECT_TRUE(kit::writeJPEG(bitmap, path.string(), quality));
        return std::filesystem::file_size(path);
    };
    EXPECT_LT(sizeAt(0.1), sizeAt(1.0));
    // Quality -3 must give exactly the bytes of quality 0, and 7 exactly those of 1.0, so
    // out-of-range values are clamped to 0 to 1.
    EXPECT_EQ(sizeAt(-3), sizeAt(0.0));
    EXPECT_EQ(sizeAt(7), sizeAt(1.0));
}

TEST_F(JpegTest, FailedWriteKeepsTheOldFile) {
    kit::Bitmap bitmap(8, 8);
    kit::LogCapture log;
    // The parent folder "missing" does not exist, so the write must fail and log the failure.
    EXPECT_FALSE(kit::writeJPEG(bitmap, (dir_ / "missing" / "a.jpg").string(), 0.5));
    EXPECT_TRUE(log.contains("cannot write"));

    // A target that is a folder cannot be replaced: it stays, and no partial file is left.
    std::filesystem::create_directory(dir_ / "taken.jpg");
    EXPECT_FALSE(kit::writeJPEG(bitmap, (dir_ / "taken.jpg").string(), 0.5));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken.jpg"));
    // The one entry is the "taken.jpg" folder itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
