// The annotation tools' cursors (script kinds 15 to 22) on a private Xvfb: each kind shows the
// image of its cursor file in the program's bundle, pixel for pixel with its hot spot, read back
// with XFixes; the window keeps what it made. A damaged or missing file leaves the arrow and one
// trace of the reason, however often the kind is asked for.
#include <gtest/gtest.h>

// After gtest: X11's macros (None) would change its names.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "desktop/X11Connection.h"
#include "desktop/testing/XvfbServer.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/MacBundle.h"
#include "platformplayer/cursors/CursorFile.h"
#include "platformplayer/player/PlatformPlayerBase.h"
#include "platformplayer/window/ZV_ZVWindow.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPatience = 30s;
constexpr int32_t kSide = 64;
constexpr int32_t kFirstKind = 15;
const char* const kFiles[] = {"Arrow.cur", "cross.cur", "Ellipse.cur",   "Highlighter.cur",
                              "Line.cur",  "Pen.cur",   "Rectangle.cur", "Text.cur"};

// What the server shows of the cursor now.
struct Shown {
    std::string name;
    int32_t width = 0, height = 0, hotSpotX = 0, hotSpotY = 0;
    std::vector<uint32_t> pixels;
};

Shown ShownCursor(Display* display) {
    Shown shown;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr) return shown;
    shown.name = image->name != nullptr ? image->name : "";
    shown.width = image->width;
    shown.height = image->height;
    shown.hotSpotX = image->xhot;
    shown.hotSpotY = image->yhot;
    for (size_t i = 0; i < static_cast<size_t>(image->width) * image->height; ++i)
        shown.pixels.push_back(static_cast<uint32_t>(image->pixels[i] & 0xFFFFFFFFul));
    XFree(image);
    return shown;
}

class AnnotationCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_connection = desktop::CX11Connection::open(m_server.displayName().c_str());
        ASSERT_NE(m_connection, nullptr);
        display = m_connection->display();
        int event = 0, failure = 0;
        ASSERT_TRUE(XFixesQueryExtension(display, &event, &failure));
        window = std::make_unique<ZV_ZVWindow>(display, m_connection->screen(), kSide, kSide, "cursors");
        ASSERT_NE(window->GetWindow(), 0u);
        window->Show();
        while (!window->IsMapped()) {
            XEvent next;
            XNextEvent(display, &next);
            window->HandleEvent(next);
        }
        XWarpPointer(display, 0, window->GetWindow(), 0, 0, 0, 0, kSide / 2, kSide / 2);
        XSync(display, False);
        player = std::make_unique<PlatformPlayerBase>(nullptr, m_collector.gc(), nullptr);
        player->SetPlatformWindow(window.get());
        player->mouseOutside = false;
        SetPlayerTraceObserver([this](const char* line) { traces.emplace_back(line); });
    }
    void TearDown() override {
        SetPlayerTraceObserver(nullptr);
        MacBundle::SetMainBundlePath("");
        if (player != nullptr) player->SetPlatformWindow(nullptr);
        player.reset();
        window.reset();
        m_connection.reset();
    }
    // Asks for the kind, then waits until the server shows a cursor of that name.
    Shown Request(int32_t kind, const std::string& name) {
        EXPECT_TRUE(player->SetCursor(kind));
        XSync(display, False);
        Shown shown;
        (void)quenth::testpeers::PollUntil([&] { return (shown = ShownCursor(display)).name == name; }, kPatience);
        return shown;
    }

    Display* display = nullptr;
    std::unique_ptr<ZV_ZVWindow> window;
    std::unique_ptr<PlatformPlayerBase> player;
    std::vector<std::string> traces;

private:
    desktop::testing::CXvfbServer m_server{1024, 768};
    std::unique_ptr<desktop::CX11Connection> m_connection;
    TestCollector m_collector;
};

}  // namespace

TEST_F(AnnotationCursorTest, EachToolKindShowsItsBundleImageAtItsHotSpot) {
    MacBundle::SetMainBundlePath(ADDIN_BUNDLE);
    for (int32_t index = 0; index < 8; ++index) {
        const std::string name = kFiles[index];
        CursorImage image;
        std::string error;
        ASSERT_TRUE(CursorFile::ReadFile(std::string(ADDIN_BUNDLE) + "/Contents/Resources/" + name, &image, &error))
            << name << ": " << error;
        ASSERT_EQ(image.width, 32);
        ASSERT_EQ(image.height, 32);
        const std::vector<uint32_t> expected = image.Premultiplied();
        const uint32_t atHotSpot = expected[static_cast<size_t>(image.hotSpotY * image.width + image.hotSpotX)];
        EXPECT_EQ(atHotSpot >> 24, 0xFFu) << name << ": the hot spot is drawn";

        const Shown shown = Request(kFirstKind + index, name);
        ASSERT_EQ(shown.name, name) << traces.size();
        EXPECT_EQ(shown.width, image.width);
        EXPECT_EQ(shown.height, image.height);
        EXPECT_EQ(shown.hotSpotX, image.hotSpotX) << name;
        EXPECT_EQ(shown.hotSpotY, image.hotSpotY) << name;
        EXPECT_EQ(shown.pixels, expected) << name;
        EXPECT_EQ(player->currentCursorKind, kFirstKind + index);
    }
    EXPECT_TRUE(traces.empty()) << traces.front();
    // Made once for the window: shown again without its file.
    quenth::testpeers::TempDirectory empty("nocursors");
    fs::create_directories(empty.Path() / "Empty.app/Contents/Resources");
    MacBundle::SetMainBundlePath((empty.Path() / "Empty.app").string());
    EXPECT_EQ(Request(2, "hand2").name, "hand2");
    EXPECT_EQ(Request(20, "Pen.cur").name, "Pen.cur");
}

TEST_F(AnnotationCursorTest, ADamagedOrMissingFileLeavesTheArrow) {
    quenth::testpeers::TempDirectory folder("badcursors");
    const fs::path resources = folder.Path() / "Broken.app/Contents/Resources";
    fs::create_directories(resources);
    std::vector<char> bytes(4096);
    std::ifstream in(std::string(ADDIN_BUNDLE) + "/Contents/Resources/Pen.cur", std::ios::binary);
    bytes.resize(static_cast<size_t>(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())).gcount()));
    ASSERT_GT(bytes.size(), 100u);
    bytes.resize(bytes.size() - 100);
    std::ofstream(resources / "Pen.cur", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    MacBundle::SetMainBundlePath((folder.Path() / "Broken.app").string());

    struct Case {
        int32_t kind;
        const char* trace;
    };
    for (const Case& c : {Case{20, "Cursor Pen.cur not shown: cursor image lies outside the file\n"},
                          Case{22, "Cursor Text.cur not shown: cursor file missing\n"}}) {
        traces.clear();
        ASSERT_EQ(Request(2, "hand2").name, "hand2");
        EXPECT_EQ(Request(c.kind, "left_ptr").name, "left_ptr") << c.kind;
        // The next frames ask for the same kind: the arrow stays and the file is not read again.
        EXPECT_EQ(player->currentCursorKind, c.kind);
        EXPECT_EQ(Request(c.kind, "left_ptr").name, "left_ptr") << c.kind;
        ASSERT_EQ(traces.size(), 1u) << c.kind;
        EXPECT_EQ(traces[0], c.trace);
    }
}
