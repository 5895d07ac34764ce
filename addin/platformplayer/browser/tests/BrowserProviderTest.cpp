// The browser-engine helper channel: the wire format's table, and a provider with the stand-in
// helper started as the add-in starts it (its bundle's executable, the channel number).
#include "platformplayer/browser/MacBrowserProvider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "platform/PlayerTrace.h"
#include "platformplayer/CommonPlayer.h"
#include "platformplayer/browser/tests/BrowserStandInPicture.h"
#include "platformplayer/player/MainRunLoop.h"
#include "testpeers/filewait.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecordingOwner : public IBrowserProviderOwner {
public:
    void OnBrowserFrame() override { seen.push_back("browserFrame"); }
    void OnBrowserEvent(const std::string& text) override { seen.push_back(text); }
    std::vector<std::string> seen;
};

std::vector<uint8_t> Body(const std::vector<uint8_t>& message) { return {message.begin() + 4, message.end()}; }

}  // namespace

TEST(BrowserHelperChannel, MessagesRoundTripAndBrokenOnesAreRefused) {
    const HelperMessage frame{"OnBitmapData:WithSize:",
                              {HelperData(std::string("\x01\x02\x03\x04", 4)), HelperSize(1, 1)}};
    HelperMessage nilText{"OnBrowserEventString:", {HelperText("")}};
    nilText.arguments[0].present = false;
    const HelperMessage wheel{"SendMouseWheel:", {HelperDouble(1), HelperDouble(-2), HelperDouble(3), HelperDouble(4)}};
    const HelperMessage key{"SendKeyDown1:", {HelperInt(-65)}};
    for (const HelperMessage& message : {frame, nilText, wheel, key}) {
        HelperMessageReader reader;
        const std::vector<uint8_t> bytes = EncodeHelperMessage(message);
        ASSERT_FALSE(bytes.empty()) << message.selector;
        // Byte by byte: a message is whole only with its last byte.
        HelperMessage out;
        for (size_t i = 0; i < bytes.size(); ++i) {
            EXPECT_FALSE(reader.Next(&out)) << i;
            reader.Append(&bytes[i], 1);
        }
        ASSERT_TRUE(reader.Next(&out)) << reader.Error();
        EXPECT_EQ(out.selector, message.selector);
        ASSERT_EQ(out.arguments.size(), message.arguments.size());
        for (size_t i = 0; i < out.arguments.size(); ++i) {
            EXPECT_EQ(out.arguments[i].present, message.arguments[i].present);
            EXPECT_EQ(out.arguments[i].bytes, message.arguments[i].bytes);
            EXPECT_EQ(out.arguments[i].numbers[0], message.arguments[i].numbers[0]);
            EXPECT_EQ(out.arguments[i].integer, message.arguments[i].integer);
        }
    }
    // Two messages in one read are two messages.
    HelperMessageReader both;
    std::vector<uint8_t> two = EncodeHelperMessage(wheel);
    const std::vector<uint8_t> second = EncodeHelperMessage(key);
    two.insert(two.end(), second.begin(), second.end());
    both.Append(two.data(), two.size());
    HelperMessage first;
    HelperMessage next;
    ASSERT_TRUE(both.Next(&first));
    ASSERT_TRUE(both.Next(&next));
    EXPECT_EQ(next.selector, "SendKeyDown1:");
    EXPECT_FALSE(both.Next(&next));
    // What an encoder refuses: an unknown selector, arguments off the signature.
    EXPECT_TRUE(EncodeHelperMessage({"rm -rf", {}}).empty());
    EXPECT_TRUE(EncodeHelperMessage({"SendFocus:", {HelperInt(1)}}).empty());
    EXPECT_TRUE(EncodeHelperMessage({"SendFocus:", {}}).empty());

    std::vector<uint8_t> bigText = Body(EncodeHelperMessage({"OnBrowserEventString:", {HelperText("abc")}}));
    bigText[bigText.size() - 4] = 0xff;  // the text's length beyond the message
    std::vector<uint8_t> trailing = Body(EncodeHelperMessage({"SendFocus:", {HelperBool(true)}}));
    trailing.push_back(0);
    std::vector<uint8_t> badFlag = Body(EncodeHelperMessage({"SendFocus:", {HelperBool(true)}}));
    badFlag.back() = 2;
    std::vector<uint8_t> unknown = Body(EncodeHelperMessage({"goBack", {}}));
    unknown[1] = 'G';
    const struct {
        const char* name;
        std::vector<uint8_t> body;
    } broken[] = {{"text beyond", bigText}, {"trailing", trailing}, {"flag", badFlag},
                  {"unknown", unknown},     {"no selector", {0}},   {"short selector", {5, 'g'}}};
    for (const auto& c : broken) {
        HelperMessage out;
        std::string error;
        EXPECT_FALSE(DecodeHelperBody(c.body.data(), c.body.size(), &out, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // A length beyond the bound breaks the stream without waiting for the bytes.
    HelperMessageReader reader;
    const uint8_t huge[] = {0xff, 0xff, 0xff, 0x7f};
    reader.Append(huge, sizeof huge);
    HelperMessage out;
    EXPECT_FALSE(reader.Next(&out));
    EXPECT_TRUE(reader.Failed());
}

TEST(BrowserHelperChannel, BundleInfoAndArchiveNames) {
    BundleInfo info;
    ASSERT_TRUE(ParseBundleInfo("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                "<key>CFBundleExecutable</key><string>engine</string>"
                                "<key>LSUIElement</key><true/>"
                                "<key>CFBundleVersion</key><string>3.2.1</string></dict></plist>",
                                &info));
    EXPECT_EQ(info.executable, "engine");
    EXPECT_EQ(info.version, "3.2.1");
    ASSERT_TRUE(ParseBundleInfo(
        "<plist><dict><key>CFBundleExecutable</key><string>../../bin/sh</string></dict></plist>", &info));
    EXPECT_EQ(info.executable, "");
    EXPECT_FALSE(ParseBundleInfo("<plist><dict>", &info));
}

namespace {

// A private runtime folder for the channels and an add-in folder with the stand-in as the
// helper bundle's executable.
class BrowserProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path runtime = m_folder.Path() / "runtime";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        m_addin = m_folder.Path() / "addin";
        const fs::path contents = m_addin / kBrowserShellBundle / "Contents";
        fs::create_directories(contents / "MacOS");
        fs::copy_file(BROWSER_ENGINE_STAND_IN, contents / "MacOS" / "engine");
        std::ofstream(contents / "Info.plist") << "<plist><dict><key>CFBundleExecutable</key><string>engine</string>"
                                                  "<key>CFBundleVersion</key><string>1.0</string></dict></plist>";
        SetPlayerTraceObserver([this](const char* line) { m_trace.push_back(line); });
    }
    void TearDown() override { SetPlayerTraceObserver(nullptr); }

    // Turns the loop until the owner saw `count` texts (or a minute passed: a failure).
    void RunUntilSeen(BrowserProviderRegistry& registry, RecordingOwner& owner, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (owner.seen.size() < count && std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(m_loop.RunOnce(100ms));
            registry.DispatchAllProviders();
        }
        ASSERT_GE(owner.seen.size(), count);
    }

    quenth::testpeers::TempDirectory m_folder{"browser"};
    fs::path m_addin;
    MainRunLoop m_loop;
    std::vector<std::string> m_trace;
};

}  // namespace

TEST_F(BrowserProviderTest, TheHelperServesItsChannelAndItsFramesAndEventsReachTheOwner) {
    BrowserProviderRegistry registry(&m_loop, m_addin.string());
    RecordingOwner owner;
    // The provider never looks into the player; it only needs one to exist.
    CorePlayer* const player = reinterpret_cast<CorePlayer*>(&owner);
    auto* provider = static_cast<CMacBrowserProvider*>(registry.AddBrowserProvider(player, &owner));
    const int32_t n = provider->channel();
    ASSERT_GT(provider->helperProcess(), 0);
    // The helper got the channel number as its only argument.
    RunUntilSeen(registry, owner, 1);
    EXPECT_EQ(owner.seen[0], "got:started " + std::to_string(n));

    // Not interactive: input is not sent; the rest is.
    provider->OnMouseMove(1, 2);
    provider->OnKeyDown(97, 65, false, false, false);
    EXPECT_TRUE(provider->CanGoBack());
    EXPECT_FALSE(provider->CanGoForward());
    provider->SetPageSize(20, 10);
    provider->SetInteractive(true);
    provider->OnKeyDown(0, 37, false, false, false);
    provider->OnKeyDown(97, 65, false, false, false);
    provider->OnKeyUp(97, 65, false, false, false);
    provider->OnMouseWheel(1, 2, 3, 4);
    provider->OnFocus(true);
    provider->SendDialogCallback(false, "no");
    // A new frame is dispatched before the texts of its pass: the requests' echoes first.
    RunUntilSeen(registry, owner, 10);
    ASSERT_TRUE(provider->NavigateTo("https://page.example/"));
    RunUntilSeen(registry, owner, 13);
    const std::vector<std::string> expected = {"got:started " + std::to_string(n),
                                               "got:setPageSize: 19 10",
                                               "got:setPageSize: 20 10",
                                               "got:SendKeyDown1: 37",
                                               "got:SendKeyDown1: 65",
                                               "got:SendKeyDown2: 97",
                                               "got:SendKeyUp: 65",
                                               "got:SendMouseWheel: 1 2 3 4",
                                               "got:SendFocus: YES",
                                               "got:OnJsDialogCallbackFailure: no",
                                               "browserFrame",
                                               "got:NavigateTo: https://page.example/",
                                               "loaded:https://page.example/"};
    EXPECT_EQ(owner.seen, expected);
    EXPECT_NE(std::find(m_trace.begin(), m_trace.end(), std::string("BrowserHost: loaded https://page.example/\n")),
              m_trace.end());

    // The frame, byte for byte, into a larger bitmap; once only.
    const std::string picture = BrowserStandInPicture(20, 10);
    std::vector<uint8_t> bitmap(24 * 12 * 4, 0xee);
    const BrowserFrameDestination destination{bitmap.data(), 24, 12, 24 * 4};
    ASSERT_TRUE(provider->GetCurrentFrame(destination));
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 24 * 4; ++c) {
            const uint8_t want = r < 10 && c < 20 * 4 ? static_cast<uint8_t>(picture[r * 80 + c]) : 0xee;
            ASSERT_EQ(bitmap[r * 96 + c], want) << r << "," << c;
        }
    EXPECT_FALSE(provider->GetCurrentFrame(destination));

    // A frame offered to a smaller bitmap is dropped.
    ASSERT_TRUE(provider->NavigateTo("https://again.example/"));
    RunUntilSeen(registry, owner, 16);
    std::vector<uint8_t> small(4 * 4 * 4, 0);
    EXPECT_FALSE(provider->GetCurrentFrame({small.data(), 4, 4, 16}));
    EXPECT_FALSE(provider->GetCurrentFrame(destination));

    // A page's window opens through the desktop's handler (here a stand-in on PATH that notes its
    // argument) for web and mail addresses only.
    const fs::path bin = m_folder.Path() / "bin";
    fs::create_directories(bin);
    const fs::path opened = m_folder.Path() / "opened";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    provider->ExecuteJavascript("open:file:///etc/passwd");
    provider->ExecuteJavascript("open:https://open.example/");
    provider->ExecuteJavascript("open:mailto:someone@example.com");
    RunUntilSeen(registry, owner, 19);
    setenv("PATH", path.c_str(), 1);
    // The two handlers may finish in either order; the file address never reached one.
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(opened, "mailto:someone@example.com\n", 60s));
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(opened, "https://open.example/\n", 60s));
    std::ifstream in(opened);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("file:"), std::string::npos);
    CommonPlayer::ReapStartedPrograms();

    // Removing ends the helper.
    const pid_t helper = provider->helperProcess();
    registry.RemoveBrowserProvider(provider);
    EXPECT_EQ(registry.size(), 0u);
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
}

TEST_F(BrowserProviderTest, WithoutAPeerRequestsDoNothingAndChannelsAreNotReused) {
    fs::remove_all(m_addin / kBrowserShellBundle);
    BrowserProviderRegistry registry(&m_loop, m_addin.string());
    RecordingOwner owner;
    auto* first = static_cast<CMacBrowserProvider*>(registry.AddBrowserProvider(nullptr, &owner));
    auto* second = static_cast<CMacBrowserProvider*>(registry.AddBrowserProvider(nullptr, &owner));
    EXPECT_EQ(second->channel(), first->channel() + 1);
    EXPECT_EQ(first->helperProcess(), -1);
    EXPECT_FALSE(first->NavigateTo("https://page.example/"));
    EXPECT_FALSE(first->CanGoBack());
    first->SetPageSize(800, 600);
    // No player: frames are not taken in.
    first->OnBitmapData(HelperData(std::string(16, 'x')), HelperSize(2, 2));
    std::vector<uint8_t> bitmap(16, 0);
    EXPECT_FALSE(first->GetCurrentFrame({bitmap.data(), 2, 2, 8}));
}

TEST_F(BrowserProviderTest, FramesOfBadSizesAreNotStored) {
    BrowserProviderRegistry registry(&m_loop, (m_folder.Path() / "none").string());
    RecordingOwner owner;
    CorePlayer* const player = reinterpret_cast<CorePlayer*>(&owner);
    auto* provider = static_cast<CMacBrowserProvider*>(registry.AddBrowserProvider(player, &owner));
    std::vector<uint8_t> bitmap(64 * 64 * 4, 0);
    const BrowserFrameDestination destination{bitmap.data(), 64, 64, 256};
    HelperArgument nilData = HelperData("");
    nilData.present = false;
    const struct {
        const char* name;
        HelperArgument data;
        HelperArgument size;
    } cases[] = {{"short", HelperData(std::string(15, 'x')), HelperSize(2, 2)},
                 {"zero", HelperData(std::string(16, 'x')), HelperSize(0, 2)},
                 {"negative", HelperData(std::string(16, 'x')), HelperSize(-2, -2)},
                 {"overflow", HelperData(std::string(16, 'x')), HelperSize(65536, 65536)},
                 {"huge", HelperData(std::string(16, 'x')), HelperSize(1e300, 1)},
                 {"nil", nilData, HelperSize(2, 2)}};
    for (const auto& c : cases) {
        provider->OnBitmapData(HelperData(std::string(16, 'y')), HelperSize(2, 2));
        provider->OnBitmapData(c.data, c.size);
        // A nil argument leaves the previous frame; any other bad frame discards it.
        EXPECT_EQ(provider->GetCurrentFrame(destination), c.data.present == false) << c.name;
    }
    provider->DispatchPendingEvents();
    EXPECT_EQ(owner.seen, std::vector<std::string>{"browserFrame"});
}
