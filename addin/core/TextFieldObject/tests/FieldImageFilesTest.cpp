// Image files in legacy text fields, served by nginx on a free loopback port: an image tag naming
// a JPEG shows the file in the field once it arrived, sized as the tag asks or at its own size with
// the text flowing past it, drawn beside cairo's drawing of FFmpeg's decoding of the same file.
// Loads that fail, and images gone before their file arrives, leave the field as it was.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "LegacyRenderingPlayer.h"
#include "core/TextFieldObject/TextFieldObject.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"
#include "platform/PlayerTrace.h"
#include "testpeers/filewait.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace {

constexpr int32_t kQuality = 2;
constexpr int32_t kStageWidth = 400, kStageHeight = 240;
constexpr int32_t kFieldX = 10, kFieldY = 10, kFieldWidth = 380, kFieldHeight = 220;  // pixels
constexpr int32_t kFontPixels = 16;
constexpr uint32_t kColour = 0x202080;
// The image's own space around it, and its place in the field (before version 9: the space in
// from the field's corner).
constexpr int32_t kSpace = 8;
// halves.jpg: 200 x 200 pixels, its left 96 columns one colour, the rest another.
constexpr int32_t kFilePixels = 200;
const char* const kText = "Hello world";

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

// The player's own trace lines while it lives (the player thread is the test's).
struct TraceLines {
    TraceLines() {
        SetPlayerTraceObserver([this](const char* line) { lines.emplace_back(line); });
    }
    ~TraceLines() { SetPlayerTraceObserver(nullptr); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;
    bool Has(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

struct Server {
    Server()
        : www("field-image-files-www"),
          nginx("nginx-field-image-files", www.Path(), "  access_log " + (www.Path() / "access.log").string() + ";\n") {
        std::filesystem::copy_file(std::string(TEXTFIELD_TEST_DATA) + "/halves.jpg", www.Path() / "halves.jpg");
        std::FILE* page = std::fopen((www.Path() / "page.html").c_str(), "w");
        std::fputs("<html>no image</html>", page);
        std::fclose(page);
        // A movie's signature over bytes that do not read as one.
        std::FILE* broken = std::fopen((www.Path() / "broken.dwz").c_str(), "w");
        std::fputs("DWZ\x08\x02", broken);
        std::fclose(broken);
    }
    quenth::testpeers::TempDirectory www;
    quenth::testpeers::NginxFolderServer nginx;
};

// A legacy player whose root movie (an empty one, version 8) is known by its URL on the server.
struct Stage {
    Stage(zvm::GC* gc, const std::string& rootUrl) : player(gc) {
        player.MovieContext().url = rootUrl;
        player.RootMovie()->SetURL(rootUrl.c_str());
        DwzWriter writer(8, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
        writer.SetBackgroundColor(0xFFFFFF);
        writer.ShowFrame();
        ok = LoadMovieOnCanvas(&player, &player.canvas, writer.Finish(false), kStageWidth, kStageHeight, kQuality);
    }
    void Run(const std::string& source) {
        const ActionAssembly a = AssembleActions(source);
        ASSERT_EQ(a.error, "");
        player.Interpreter().DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()), 8, player.RootMovie());
    }
    // A field "c" of the HTML text.
    void MakeField(const std::string& html) {
        Run("push " + std::to_string(kFieldHeight) + " " + std::to_string(kFieldWidth) + " " + std::to_string(kFieldY) +
            " " + std::to_string(kFieldX) +
            " 0 \"c\" 6 \"this\"\ngetVariable\npush \"createTextField\"\ncallMethod\npop\n"
            "push \"c\"\ngetVariable\npush \"html\" true\nsetMember\n"
            "push \"c\"\ngetVariable\npush \"htmlText\" \"" +
            html + "\"\nsetMember\n");
    }
    // The queued requests, then every load to its end (each step waits for network activity).
    // Policy files the requests wait for are read first.
    void RunLoads() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            if (player.PolicyFileLoadsPending()) player.StepPolicyFiles(1000);
            player.DoURLRequests(0);
            if (player.MovieLoadsPending()) player.StepMovieLoads(1000);
        } while ((player.MovieLoadsPending() || player.PolicyFileLoadsPending()) &&
                 std::chrono::steady_clock::now() < until);
        EXPECT_FALSE(player.MovieLoadsPending());
    }
    SObject* Field() { return player.GetDisplayList()->Root()->FindChild(kTextFieldDepthOffset); }
    RichEdit* Edit() { return Field() != nullptr ? EditTextObject::Get(Field()) : nullptr; }
    LegacyRenderingPlayer player;
    bool ok = false;
};

std::string Html(const std::string& sizes) {
    return "<img src='halves.jpg'" + sizes + "><font face='DejaVu Sans' size='" + std::to_string(kFontPixels) +
           "' color='#202080'>" + kText + "</font>";
}

// The stage as cairo draws it: the field's text at the field's own pens, and FFmpeg's decoding of
// the file scaled into the image's box at its place in the field.
cairo_surface_t* DrawScene(RichEdit* field, double boxWidth, double boxHeight) {
    const TextPens pens = FieldTextPens(field, kFieldX, kFieldY);
    const CairoTextScene scene{kStageWidth, kStageHeight, kFieldX,     kFieldY, kFieldWidth, kFieldHeight,
                               false,       kText,        kFontPixels, kColour, &pens};
    cairo_surface_t* surface = DrawCairoTextScene(scene);
    cairo_surface_t* file =
        cairo_image_surface_create_from_png((std::string(TEXTFIELD_TEST_DATA) + "/halves-decoded.png").c_str());
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, kFieldX + kSpace, kFieldY + kSpace);
    cairo_scale(cr, boxWidth / kFilePixels, boxHeight / kFilePixels);
    cairo_set_source_surface(cr, file, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(file);
    cairo_surface_flush(surface);
    return surface;
}

class FieldImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        EditTextObject::Install(&host);
        InstallTextClasses();
        InstallTextFieldMembers();
    }
    void TearDown() override {
        EditTextObject::Uninstall();
        ActionInterpreter::s_hooks.childMember = nullptr;
    }
    TestCollector collector;
    DeviceFieldHost host;
};

// A tag of 100 x 50 shows the 200 x 200 file at 50 % by 25 %; a tag of no size shows it at its
// own size and the text moves past it. Before the file arrives the field shows an empty clip and
// the text stands past the image's space alone.
TEST_F(FieldImageFilesTest, AJpegFileShowsInTheFieldAsCairoDrawsIt) {
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    struct Case {
        const char* name;
        std::string sizes;
        double boxWidth, boxHeight;
        const char* clipName;  // the start of it
    };
    const Case cases[] = {
        {"sized by its tag", " width='100' height='50'", 100, 50, "instance"},
        {"its own size", "", kFilePixels, kFilePixels, "instance"},
        {"named by its id", " id='pic' width='100' height='50'", 100, 50, "pic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s(collector.gc(), server.nginx.url("/root.dwz"));
        ASSERT_TRUE(s.ok);
        s.MakeField(Html(c.sizes));
        ASSERT_NE(s.Edit(), nullptr);
        SObject* clip = s.Field()->FindChild(0);
        ASSERT_NE(clip, nullptr) << "an empty clip stands for the image while its file is on its way";
        ASSERT_NE(clip->m_name, nullptr);
        EXPECT_EQ(std::string(clip->m_name).rfind(c.clipName, 0), 0u) << clip->m_name;
        EXPECT_EQ(clip->FindChild(1), nullptr);
        const double waitingX = FieldTextPens(s.Edit(), kFieldX, kFieldY).xs.at(0);

        s.RunLoads();
        ASSERT_NE(clip->FindChild(1), nullptr) << "the file's content shows in the clip";
        EXPECT_NEAR(clip->m_matrix.a / 65536.0, c.boxWidth / kFilePixels, 1e-3);
        EXPECT_NEAR(clip->m_matrix.d / 65536.0, c.boxHeight / kFilePixels, 1e-3);
        const double textX = FieldTextPens(s.Edit(), kFieldX, kFieldY).xs.at(0);
        EXPECT_GE(textX, kFieldX + c.boxWidth + 2 * kSpace);
        if (c.sizes.empty()) EXPECT_GT(textX, waitingX + kFilePixels - 1) << "the text flowed past the file's size";

        ASSERT_TRUE(s.player.renderer.UpdateScreen(&s.player.canvas, 0xFFFFFF));
        cairo_surface_t* expected = DrawScene(s.Edit(), c.boxWidth, c.boxHeight);
        ASSERT_NE(expected, nullptr);
        const FrameComparison cmp = CompareWithCairo(s.player.canvas, expected);
        const std::string stem =
            std::string(TEXTFIELD_TEST_OUTPUT) + "/field-image-file-" + (c.sizes.empty() ? "own" : c.clipName);
        WriteCanvasPng(s.player.canvas, stem + "-rendered.png");
        cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
        cairo_surface_destroy(expected);
        std::printf("%s: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", c.name, cmp.psnr, cmp.closeShare * 100);
        EXPECT_GE(cmp.psnr, 35);
        EXPECT_GE(cmp.closeShare, 0.98);
    }
}

// A movie file shows at its stage size with its own frames, the text flowing past it.
TEST_F(FieldImageFilesTest, AMovieFileShowsAtItsStageSizeAndPlays) {
    constexpr int32_t kMovieWidth = 60, kMovieHeight = 40;  // pixels
    constexpr uint32_t kBoxColour = 0x20C040;
    Server server;
    DwzWriter movie(8, SRECT{0, kMovieWidth * 20, 0, kMovieHeight * 20}, 12 << 8);
    movie.DefineSolidBox(1, kMovieWidth * 20, kMovieHeight * 20, 0xFF000000u | kBoxColour);
    movie.PlaceObject2(1, 1, nullptr, nullptr, nullptr);
    movie.ShowFrame();
    movie.ShowFrame();
    const std::vector<uint8_t> bytes = movie.Finish(false);
    std::FILE* file = std::fopen((server.www.Path() / "box.dwz").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    QUENTH_START_PEER(server.nginx.Start());
    Stage s(collector.gc(), server.nginx.url("/root.dwz"));
    ASSERT_TRUE(s.ok);
    s.MakeField(std::string("<img src='box.dwz'>") + kText);
    s.RunLoads();
    ASSERT_NE(s.Edit(), nullptr);
    EXPECT_GE(FieldTextPens(s.Edit(), kFieldX, kFieldY).xs.at(0), kFieldX + kMovieWidth + 2 * kSpace);
    s.player.RootMovie()->AdvanceFrame();
    ASSERT_TRUE(s.player.renderer.UpdateScreen(&s.player.canvas, 0xFFFFFF));
    const int32_t x = kFieldX + kSpace + kMovieWidth / 2, y = kFieldY + kSpace + kMovieHeight / 2;
    EXPECT_EQ(s.player.canvas.Pixel(x, y) & 0xFFFFFFu, kBoxColour);
    EXPECT_EQ(s.player.canvas.Pixel(kFieldX + kSpace + kMovieWidth + 2, y) & 0xFFFFFFu, 0xFFFFFFu);
}

// A file that is missing or no image leaves the empty clip and the text where it stood; an image
// whose placeholder went before its file arrived leaves nothing behind.
TEST_F(FieldImageFilesTest, FailedAndAbandonedLoadsLeaveTheFieldAsItWas) {
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    struct Case {
        const char* name;
        std::string source;
        bool removed;
        const char* trace;
    };
    const Case cases[] = {
        {"missing", "missing.jpg", false, "failed: no content at the URL"},
        {"not an image", "page.html?.jpg", false, "not shown: the content is not a movie or an image"},
        {"a damaged movie", "broken.dwz", false, "not shown: the movie is damaged"},
        {"placeholder gone", "halves.jpg", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceLines lines;
        Stage s(collector.gc(), server.nginx.url("/root.dwz"));
        ASSERT_TRUE(s.ok);
        s.MakeField("<img src='" + c.source + "'>" + kText);
        ASSERT_NE(s.Edit(), nullptr);
        ASSERT_NE(s.Field()->FindChild(0), nullptr);
        const double waitingX = FieldTextPens(s.Edit(), kFieldX, kFieldY).xs.at(0);
        if (c.removed) s.Run("push \"c\"\ngetVariable\npush \"htmlText\" \"plain\"\nsetMember\n");
        s.RunLoads();
        EXPECT_FALSE(s.player.abortStatus());
        if (c.removed) {
            EXPECT_EQ(s.Field()->FindChild(0), nullptr);
            EXPECT_EQ(s.Edit()->GetText(0, s.Edit()->textLength()), "plain");
        } else {
            ASSERT_NE(s.Field()->FindChild(0), nullptr);
            EXPECT_EQ(s.Field()->FindChild(0)->FindChild(1), nullptr);
            EXPECT_EQ(FieldTextPens(s.Edit(), kFieldX, kFieldY).xs.at(0), waitingX);
            EXPECT_TRUE(lines.Has(c.trace));
        }
        ASSERT_TRUE(s.player.renderer.UpdateScreen(&s.player.canvas, 0xFFFFFF));
    }
}

// An image of another origin (the same server by another host name) asking for its server's
// policy file loads once that file was read; one not asking loads without it. Either shows.
TEST_F(FieldImageFilesTest, APolicyFileIsReadBeforeTheFileOfAnImageAskingForIt) {
    for (const bool check : {true, false}) {
        SCOPED_TRACE(check ? "checkPolicyFile" : "no check");
        Server server;
        std::FILE* policy = std::fopen((server.www.Path() / "crossdomain.xml").c_str(), "w");
        std::fputs("<?xml version=\"1.0\"?>\n<cross-domain-policy>\n  <allow-access-from domain=\"127.0.0.1\"/>\n"
                   "</cross-domain-policy>\n",
                   policy);
        std::fclose(policy);
        QUENTH_START_PEER(server.nginx.Start());
        const std::string origin = server.nginx.url("");
        const std::string other = "http://localhost" + origin.substr(std::string("http://127.0.0.1").size());
        Stage s(collector.gc(), server.nginx.url("/root.dwz"));
        ASSERT_TRUE(s.ok);
        s.MakeField("<img src='" + other + "/halves.jpg' checkPolicyFile='" + (check ? "true" : "false") + "'>" +
                    kText);
        s.RunLoads();
        ASSERT_NE(s.Field()->FindChild(0), nullptr);
        EXPECT_NE(s.Field()->FindChild(0)->FindChild(1), nullptr) << "the file shows";
        // nginx logs a request once it answered it: wait for the image's line.
        const std::filesystem::path logFile = server.www.Path() / "access.log";
        ASSERT_TRUE(quenth::testpeers::WaitForFileText(logFile, "\"GET /halves.jpg ", std::chrono::seconds(30)));
        std::string log;
        if (std::FILE* f = std::fopen((server.www.Path() / "access.log").c_str(), "r")) {
            for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) log += static_cast<char>(c);
            std::fclose(f);
        }
        const size_t policyAt = log.find("\"GET /crossdomain.xml "), imageAt = log.find("\"GET /halves.jpg ");
        ASSERT_NE(imageAt, std::string::npos) << log;
        if (check) {
            ASSERT_NE(policyAt, std::string::npos) << log;
            EXPECT_LT(policyAt, imageAt);
        } else {
            EXPECT_EQ(policyAt, std::string::npos) << log;
        }
    }
}

}  // namespace
