// Stage snapshots: the PNG files pngcheck accepts and cairo reads back as the canvas's pixels,
// with the checksum of what was captured; which bases are kept; when each capture mode writes.
#include <gtest/gtest.h>

#include <cairo.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/raster/MemoryCanvas.h"
#include "platformplayer/automation/StageCapture.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using quenth::testpeers::RunProgram;

// An opaque canvas with a different colour in every pixel (bytes B, G, R, A).
void Paint(MemoryCanvas* canvas, int32_t width, int32_t height, uint8_t shift) {
    ASSERT_TRUE(canvas->Allocate(width, height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = canvas->Bits() + static_cast<size_t>(y) * static_cast<size_t>(canvas->RowBytes());
        for (int32_t x = 0; x < width; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(x * 7 + shift);
            row[x * 4 + 1] = static_cast<uint8_t>(y * 11);
            row[x * 4 + 2] = static_cast<uint8_t>(x ^ y);
            row[x * 4 + 3] = 0xFF;
        }
    }
}

// The checksum of a PNG file's pixels as a canvas holds them (B, G, R, A rows), read by cairo.
uint32_t ChecksumOfFile(const std::string& path, const MemoryCanvas& canvas, int64_t* differing) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), canvas.Width());
    EXPECT_EQ(cairo_image_surface_get_height(image), canvas.Height());
    cairo_surface_flush(image);
    const uint8_t* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    uLong sum = adler32(0, nullptr, 0);
    *differing = 0;
    for (int32_t y = 0; y < canvas.Height() && data != nullptr; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        std::vector<uint8_t> bytes;
        for (int32_t x = 0; x < canvas.Width(); ++x) {
            const uint32_t argb = row[x];
            bytes.insert(bytes.end(), {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                                       static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24)});
            if (argb != canvas.Pixel(x, y)) ++*differing;
        }
        sum = adler32(sum, bytes.data(), static_cast<uInt>(bytes.size()));
    }
    cairo_surface_destroy(image);
    return static_cast<uint32_t>(sum);
}

TEST(StageCapture, FilesPassPngcheckAndReadBackAsTheCanvasWithItsChecksum) {
    quenth::testpeers::TempDirectory folder("stagecapture");
    // Sizes whose rows need padding in the canvas and a single pixel.
    for (const auto& [width, height] : std::vector<std::pair<int32_t, int32_t>>{{37, 21}, {1, 1}, {640, 3}}) {
        MemoryCanvas canvas;
        Paint(&canvas, width, height, 3);
        StageCapture capture;
        capture.SetOutputFolder((folder.Path() / "shots").string());
        ASSERT_TRUE(capture.SetFileNameBase("size " + std::to_string(width)));
        capture.Capture("current");
        StageCapture::Shot shot;
        ASSERT_TRUE(capture.OnFrameDrawn(canvas, &shot));
        ASSERT_EQ(shot.path, (folder.Path() / "shots" / ("size " + std::to_string(width) + "_0.png")).string());
        EXPECT_EQ(shot.checksum, StageCapture::Checksum(canvas));
        const auto check = RunProgram({"/usr/bin/pngcheck", shot.path}, std::chrono::seconds(30));
        EXPECT_EQ(check.exit_code, 0) << check.Describe();
        int64_t differing = -1;
        EXPECT_EQ(ChecksumOfFile(shot.path, canvas, &differing), shot.checksum);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(std::filesystem::status(shot.path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

TEST(StageCapture, BasesOutsideTheNameCharactersAreRefusedAndWriteNoFile) {
    struct Case {
        const char* base;
        bool kept;
    };
    for (const Case& c : {Case{"shot", true}, Case{"my shot-1.v_2", true}, Case{"../shot", false}, Case{"a..b", false},
                          Case{"dir/shot", false}, Case{"", false}, Case{"caf\xC3\xA9", false}}) {
        StageCapture capture;
        EXPECT_EQ(capture.SetFileNameBase(c.base), c.kept) << c.base;
        EXPECT_EQ(capture.FileNameBase(), c.kept ? c.base : "") << c.base;
    }
    // A refused base still reports the checksum, without a file.
    quenth::testpeers::TempDirectory folder("stagecapture");
    MemoryCanvas canvas;
    Paint(&canvas, 4, 4, 0);
    StageCapture capture;
    capture.SetOutputFolder(folder.Path().string());
    (void)capture.SetFileNameBase("../escape");
    capture.Capture("next");
    StageCapture::Shot shot;
    ASSERT_TRUE(capture.OnFrameDrawn(canvas, &shot));
    EXPECT_EQ(shot.path, "");
    EXPECT_EQ(shot.checksum, StageCapture::Checksum(canvas));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(StageCapture, NextWaitsForAChangeCurrentWritesAtOnceMultipleNumbersEachChange) {
    quenth::testpeers::TempDirectory folder("stagecapture");
    MemoryCanvas a;
    MemoryCanvas b;
    Paint(&a, 8, 8, 0);
    Paint(&b, 8, 8, 1);
    StageCapture capture;
    capture.SetOutputFolder(folder.Path().string());
    ASSERT_TRUE(capture.SetFileNameBase("shot"));
    StageCapture::Shot shot;
    // Nothing asked: nothing taken.
    EXPECT_FALSE(capture.OnFrameDrawn(a, &shot));
    capture.Capture("next");
    ASSERT_TRUE(capture.OnFrameDrawn(a, &shot));
    EXPECT_FALSE(capture.IsWaiting());
    // "next" on an unchanged stage waits for the change.
    capture.Capture("next");
    EXPECT_FALSE(capture.OnFrameDrawn(a, &shot));
    EXPECT_TRUE(capture.IsWaiting());
    ASSERT_TRUE(capture.OnFrameDrawn(b, &shot));
    // "current" takes the unchanged stage.
    capture.Capture("current");
    ASSERT_TRUE(capture.OnFrameDrawn(b, &shot));
    EXPECT_EQ(capture.Count(), 3);
    // "multiple" from a new base: each change, numbered from 0, until cancelled.
    ASSERT_TRUE(capture.SetFileNameBase("run"));
    capture.Capture("multiple");
    std::vector<std::string> names;
    for (const MemoryCanvas* frame : {&a, &a, &b, &a}) {
        if (capture.OnFrameDrawn(*frame, &shot)) names.push_back(std::filesystem::path(shot.path).filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"run_0.png", "run_1.png", "run_2.png"}));
    capture.Cancel();
    EXPECT_FALSE(capture.OnFrameDrawn(b, &shot));
    capture.Capture("doubleClick");
    EXPECT_FALSE(capture.IsWaiting());
}

}  // namespace
