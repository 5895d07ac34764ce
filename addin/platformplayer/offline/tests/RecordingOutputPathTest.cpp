#include "platformplayer/offline/RecordingOutputPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testpeers/tempdirectory.h"

namespace {

using quenth::testpeers::TempDirectory;
namespace fs = std::filesystem;

bool IsWholeUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        i += n;
    }
    return true;
}

TEST(RecordingOutputPath, ChosenPathsGetTheirExtensionAndAWholeCharacterCut) {
    EXPECT_EQ(ChosenFinalPath("/home/u/meeting.MP4", kRecordingMp4), "/home/u/meeting.MP4.mp4");
    EXPECT_EQ(ChosenFinalPath("/home/u/meeting.mp4", kRecordingMp4), "/home/u/meeting.mp4");
    EXPECT_EQ(ChosenFinalPath("/home/u/meeting", kRecordingZlv), "/home/u/meeting.zlv");
    const std::string ascii = "/" + std::string(299, 'a');
    EXPECT_EQ(ChosenFinalPath(ascii, kRecordingMp4), (ascii + ".mp4").substr(0, 248));
    // Two-byte characters from byte 1 on: byte 248 would split one.
    std::string wide = "/";
    while (wide.size() < 300) wide += "\xC3\xA9";
    const std::string cut = ChosenFinalPath(wide, kRecordingMp4);
    EXPECT_LE(cut.size(), 248u);
    EXPECT_GE(cut.size(), 247u);
    EXPECT_TRUE(IsWholeUtf8(cut));
    EXPECT_EQ(wide.compare(0, cut.size(), cut), 0);
}

TEST(RecordingOutputPath, ScriptPathsStayInTheUsersOwnFolders) {
    TempDirectory home("recpath-home");
    TempDirectory temporary("recpath-tmp");
    TempDirectory outside("recpath-out");
    const std::string h = fs::canonical(home.Path()).string();
    const std::string t = fs::canonical(temporary.Path()).string();
    const std::string o = fs::canonical(outside.Path()).string();
    fs::create_directories(h + "/Videos");
    fs::create_directories(h + "/.config/app");
    std::ofstream(h + "/Videos/taken.mp4") << "x";
    fs::create_symlink(h + "/Videos/taken.mp4", h + "/Videos/link.mp4");
    fs::create_symlink(h + "/nowhere", h + "/Videos/dangling.mp4");
    fs::create_symlink(o, h + "/Videos/away");  // a folder link that leads outside
    const RecordingPathRoots roots{h, t, h + "/Documents"};
    struct Case {
        std::string path;
        std::string stored;  // empty: refused
    };
    const Case cases[] = {
        {h + "/Videos/meeting.mp4", h + "/Videos/meeting.mp4"},
        {t + "/meeting.zlv", t + "/meeting.zlv"},
        {"meeting.mp4", h + "/Documents/meeting.mp4"},
        {h + "/Videos/../Videos/meeting.mp4", ""},
        {"Videos/meeting.mp4", ""},
        {h + "/Videos/taken.mp4", ""},
        {h + "/Videos/link.mp4", ""},
        {h + "/Videos/dangling.mp4", ""},
        {h + "/.config/app/meeting.mp4", ""},
        {h + "/Missing/meeting.mp4", ""},
        {h + "/Videos/away/meeting.mp4", ""},
        {o + "/meeting.mp4", ""},
        {"/etc/meeting.mp4", ""},
        {h + "/Videos/", ""},
        {"", ""},
        {h + "/Videos/" + std::string(260, 'a'), ""},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> stored = CheckedFinalPath(c.path, roots);
        EXPECT_EQ(stored.value_or(""), c.stored) << c.path;
    }
    // Once the file exists the same name is refused.
    std::ofstream(h + "/Documents/meeting.mp4") << "x";
    EXPECT_FALSE(CheckedFinalPath("meeting.mp4", roots));
}

TEST(RecordingOutputPath, PropertiesOfTheOutput) {
    TempDirectory dir("recpath");
    const std::string path = (dir.Path() / "out.mp4").string();
    std::ofstream(path) << std::string(1234, 'x');
    const RecordingOutputProperties p = GetOutputFileProperties(10, 650, 20, 500, 200, 9950, path);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.fps, 21);  // ceil(200 / 9.95)
    EXPECT_EQ(p.fileSize, 1234);
    EXPECT_EQ(p.outputPath, path);
    const RecordingOutputProperties none = GetOutputFileProperties(0, 0, 0, 0, 0, 0, (dir.Path() / "none").string());
    EXPECT_EQ(none.fps, 0);
    EXPECT_EQ(none.fileSize, 0);
    EXPECT_EQ(GetOutputFileProperties(0, 0, 0, 0, 20, 1000, "").fps, 20);
}

}  // namespace
