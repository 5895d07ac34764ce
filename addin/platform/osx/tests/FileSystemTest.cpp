#include <gtest/gtest.h>

#include <string>

#include "core/CoreFileSystem.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/SystemAlloc.h"

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override { OSXFileSystem::SetRootForTesting(folder.path()); }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }
    ZorvelFileString Path(const std::string& relative) const { return (folder.path() + "/" + relative).c_str(); }
    std::string ReadText(const std::string& relative) {
        uint32_t size = 0;
        char* text = fs.ReadTextFile(Path(relative), &size);
        std::string s = text != nullptr ? text : "<none>";
        zvm::systemFree(text);
        return s;
    }
    TempFolder folder;
    OSXFileSystem fs;
    TraceRecorder trace;
};

TEST_F(FileSystemTest, TextFilesAreDecodedByTheirMark) {
    folder.Write("le", std::string("\xFF\xFE"
                                   "a\0b\0",
                                   6));
    folder.Write("be", std::string("\xFE\xFF\0a\0\xE9", 6));
    folder.Write("bom", "\xEF\xBB\xBFkey=1");
    folder.Write("plain", "plain text");
    folder.Write("odd", std::string("\xFF\xFE"
                                    "a\0b",
                                    5));
    EXPECT_EQ(ReadText("le"), "ab");
    EXPECT_EQ(ReadText("be"), "a\xC3\xA9");
    EXPECT_EQ(ReadText("bom"), "key=1");
    EXPECT_EQ(ReadText("plain"), "plain text");
    EXPECT_EQ(ReadText("odd"), "ab");
    EXPECT_EQ(ReadText("missing"), "<none>");
}

TEST_F(FileSystemTest, WholeFilesAreTerminatedTwice) {
    folder.Write("data", "xyz");
    uint32_t size = 0;
    char* data = fs.ReadWholeFile(Path("data"), &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[3], 0);
    EXPECT_EQ(data[4], 0);
    zvm::systemFree(data);
    char buffer[8] = {};
    EXPECT_TRUE(fs.ReadFileExact(Path("data"), buffer, 3));
    EXPECT_FALSE(fs.ReadFileExact(Path("data"), buffer, 5));
    EXPECT_STREQ(buffer, "xyz");
}

TEST_F(FileSystemTest, WritesReplaceOrAppend) {
    EXPECT_TRUE(fs.WriteWholeFile(Path("out"), "one", 3, kWriteReplace));
    EXPECT_TRUE(fs.WriteWholeFile(Path("out"), "two", 3, kWriteAppend));
    EXPECT_EQ(folder.Read("out"), "onetwo");
    EXPECT_TRUE(fs.WriteWholeFile(Path("out"), "3", 1, kWriteReplace));
    EXPECT_EQ(folder.Read("out"), "3");
    EXPECT_FALSE(fs.WriteWholeFile(Path("no/such/dir/out"), "x", 1, kWriteReplace));
    EXPECT_TRUE(fs.CreateParentFolder(Path("made/here/file")));
    EXPECT_TRUE(folder.Exists("made/here"));
}

TEST_F(FileSystemTest, LogsFolderFiles) {
    const std::string logs = "home/.config/Pemrik/Zorvel Player/Logs/";
    EXPECT_FALSE(fs.WriteFileInLogsFolder("stats.txt", "", kWriteAppend));
    EXPECT_FALSE(folder.Exists(logs + "stats.txt"));
    EXPECT_TRUE(fs.WriteFileInLogsFolder("stats.txt", "", kWriteReplace));
    EXPECT_TRUE(folder.Exists(logs + "stats.txt"));
    EXPECT_TRUE(fs.WriteFileInLogsFolder("stats.txt", "a", kWriteAppend));
    EXPECT_TRUE(fs.WriteFileInLogsFolder("stats.txt", "b", kWriteAppend));
    EXPECT_EQ(folder.Read(logs + "stats.txt"), "ab");
}

TEST_F(FileSystemTest, OpenModesAndClamps) {
    struct {
        uint32_t mode;
        bool valid;
    } modes[] = {{0x12, true}, {0x11, false},         {0x04, false}, {0x01, true},  {0x72, true},
                 {0x52, true}, {0x100 | 0x02, false}, {0x82, true},  {0x00, false}, {0x03, true}};
    for (const auto& m : modes) EXPECT_EQ(IsValidOpenMode(m.mode), m.valid) << m.mode;
    EXPECT_EQ(fs.Open(Path("x"), 0x11), nullptr);
    EXPECT_EQ(trace.assertFailures(), 1);

    uint32_t size = 0;
    EXPECT_FALSE(ClampFileSize(0xFFFFFFFFLL, &size));
    EXPECT_EQ(size, 0xFFFFFFFFu);
    EXPECT_TRUE(ClampFileSize(0x100000000LL, &size));
    EXPECT_EQ(size, 0xFFFFFFFFu);
    EXPECT_TRUE(trace.contains("ClampFileSize: WARNING! CLAMPING FILE SIZE 4294967296 TO -1\n"));
    int32_t small = 0;
    EXPECT_TRUE(ClampFileSizeToInt(0x80000000LL, &small));
    EXPECT_EQ(small, 0x7FFFFFFF);
    EXPECT_FALSE(ClampFileSizeToInt(5, &small));
    EXPECT_TRUE(ClampFileSize(-1, &size));
    EXPECT_EQ(size, 0u);
}

}  // namespace
