#include <gtest/gtest.h>

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TraceRecorder.h"

namespace {

class OSXFileTest : public ::testing::Test {
protected:
    ZorvelFileString Path(const std::string& relative) const { return (folder.path() + "/" + relative).c_str(); }
    TempFolder folder;
    OSXFileSystem fs;
    TraceRecorder trace;
};

std::string ReadAll(OSXFileReader* file) {
    std::string all;
    char buffer[7];
    uint32_t got = 0;
    while (file->Read(buffer, sizeof buffer, &got) && got > 0) all.append(buffer, got);
    return all;
}

TEST_F(OSXFileTest, SeeksStayInsideTheFileAndReadsEndWithZeroBytes) {
    folder.Write("f", std::string(100, 'a'));
    std::unique_ptr<OSXFileReader> file(fs.OpenForReading(Path("f")));
    ASSERT_NE(file, nullptr);
    struct {
        int64_t offset;
        int32_t origin;
        bool ok;
        int64_t position;
    } seeks[] = {{10, kSeekEnd, true, 100},       {-1, kSeekBegin, false, 0},    {40, kSeekBegin, true, 40},
                 {20, kSeekCurrent, true, 60},    {-61, kSeekCurrent, false, 0}, {-30, kSeekEnd, true, 70},
                 {INT64_MAX, kSeekEnd, false, 0}, {200, kSeekBegin, true, 100}};
    for (const auto& s : seeks) {
        int64_t at = -1;
        EXPECT_EQ(file->Seek(s.offset, s.origin, &at), s.ok) << s.offset << " from " << s.origin;
        EXPECT_EQ(at, s.position) << s.offset << " from " << s.origin;
        EXPECT_EQ(static_cast<OSXFile*>(file.get())->lastError(), s.ok ? 0 : kFileErrorOther);
    }
    EXPECT_EQ(trace.assertFailures(), 3);
    char byte = 0;
    uint32_t got = 99;
    EXPECT_TRUE(file->Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(file->Seek(95, kSeekBegin, nullptr));
    EXPECT_EQ(ReadAll(file.get()), "aaaaa");
}

TEST_F(OSXFileTest, WritesOverwriteFromThePositionAndAppendsGoToTheEnd) {
    folder.Write("f", std::string(100, 'a'));
    std::unique_ptr<OSXFileUpdater> updater(fs.OpenForUpdate(Path("f"), 0));
    ASSERT_NE(updater, nullptr);
    ASSERT_TRUE(updater->Seek(50, kSeekBegin, nullptr));
    ASSERT_TRUE(updater->Write("0123456789", 10));
    ASSERT_TRUE(updater->Seek(95, kSeekBegin, nullptr));
    ASSERT_TRUE(updater->Write("0123456789", 10));
    int64_t size = 0;
    auto* file = static_cast<OSXFile*>(updater.get());
    ASSERT_TRUE(file->GetSize(&size));
    EXPECT_EQ(size, 105);
    updater.reset();
    EXPECT_EQ(folder.Read("f"), std::string(50, 'a') + "0123456789" + std::string(35, 'a') + "0123456789");

    std::unique_ptr<OSXFileWriter> writer(fs.OpenForWriting(Path("f"), 0));
    ASSERT_TRUE(writer->Append("++", 2));
    writer.reset();
    EXPECT_EQ(folder.Read("f").size(), 107u);
    writer.reset(fs.OpenForWriting(Path("f"), 1));
    ASSERT_TRUE(writer->Append("new", 3));
    writer.reset();
    EXPECT_EQ(folder.Read("f"), "new");
    // Mode 1 of an update starts from nothing; a missing file is made.
    updater.reset(fs.OpenForUpdate(Path("f"), 1));
    ASSERT_NE(updater, nullptr);
    updater.reset(fs.OpenForUpdate(Path("made"), 0));
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(folder.Read("f"), "");
    EXPECT_TRUE(folder.Exists("made"));
}

TEST_F(OSXFileTest, TemporaryFilesGoWhenClosedAndOnlyValidFlagsOpen) {
    // The base file system has no temporary folder of its own: the open is refused and reported.
    EXPECT_EQ(fs.OpenTemporaryFile(), nullptr);
    EXPECT_EQ(trace.assertFailures(), 1);
    EXPECT_EQ(fs.OpenFile(Path("x"), 0x11), nullptr);
    EXPECT_EQ(trace.assertFailures(), 2);
    folder.Write("t", "x");
    OSXFileReader* file = fs.OpenForReading(Path("t"));
    ASSERT_NE(file, nullptr);
    file->SetDeleteOnClose(true);
    delete file;
    EXPECT_FALSE(folder.Exists("t"));
}

TEST_F(OSXFileTest, ColonPathsRenamesAndFolders) {
    folder.Write("a/b/c", "colon");
    std::string colon = folder.path().substr(1);
    for (char& ch : colon)
        if (ch == '/') ch = ':';
    std::unique_ptr<OSXFileReader> file(fs.OpenForReading((colon + ":a:b:c").c_str()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file.get()), "colon");
    EXPECT_STREQ(file->GetPath().GetUTF8(), (folder.path() + "/a/b/c").c_str());

    EXPECT_TRUE(fs.RenameFile("d", Path("a/b/c")));
    EXPECT_TRUE(folder.Exists("a/b/d"));
    EXPECT_TRUE(fs.RenameFile(Path("e"), Path("a/b/d")));
    EXPECT_TRUE(folder.Exists("e"));
    EXPECT_FALSE(fs.RenameFile("", Path("e")));

    EXPECT_FALSE(fs.CreateFolders(Path("e/x/y")));
    EXPECT_TRUE(fs.CreateFolders(Path("n/o/p")));
    EXPECT_TRUE(fs.CreateFolders(Path("n/o/p")));
    EXPECT_FALSE(fs.CreateFolders(Path("e")));
    EXPECT_TRUE(fs.RemoveFolder(Path("n/o/p")));
    EXPECT_FALSE(fs.RemoveFolder(Path("n")));
    ASSERT_EQ(::symlink(Path("n").GetUTF8(), Path("link").GetUTF8()), 0);
    EXPECT_TRUE(fs.RemoveFolder(Path("link")));
    EXPECT_TRUE(folder.Exists("n/o"));

    EXPECT_EQ(fs.GetAccess(Path("e")), 3);
    EXPECT_EQ(fs.GetAccess(Path("none")), 0);
    double created = 0, modified = 0;
    EXPECT_TRUE(fs.GetFileTimes(Path("e"), &created, &modified));
    EXPECT_GT(modified, 1.5e12);
    double freeBytes = 0, totalBytes = 0;
    EXPECT_TRUE(fs.GetVolumeSpace(Path("e"), &freeBytes, &totalBytes));
    EXPECT_GE(totalBytes, freeBytes);
}

TEST_F(OSXFileTest, EnumerationIsOneLevelAndNamesComeBackInFormC) {
    folder.Write("list/sub/inner", "");
    folder.Write("list/Cafe\xCC\x81", "");  // "e" and a combining acute accent
    std::set<std::pair<std::string, int>> seen;
    FileEntry entry;
    OSXFileEnumerator* e = fs.BeginEnumeration(Path("list"), &entry);
    ASSERT_NE(e, nullptr);
    do seen.insert({entry.name.GetUTF8(), entry.kind});
    while (fs.NextEntry(e, &entry));
    fs.EndEnumeration(e);
    EXPECT_EQ(seen, (std::set<std::pair<std::string, int>>{{"sub", 1}, {"Caf\xC3\xA9", 0}}));
    folder.Write("empty/.keep", "");
    ::unlink(Path("empty/.keep").GetUTF8());
    EXPECT_EQ(fs.BeginEnumeration(Path("empty"), &entry), nullptr);
}

TEST_F(OSXFileTest, FailedOpensLeaveTheSystemsErrorAndItsCode) {
    folder.Write("file", "x");
    struct {
        const char* name;
        std::string path;
        int error;
        int32_t code;
    } cases[] = {{"missing", "none/here", ENOENT, kFileErrorNotFound},
                 {"below a file", "file/x", ENOTDIR, kFileErrorNotFolder},
                 {"name too long", std::string(300, 'n'), ENAMETOOLONG, kFileErrorInvalid}};
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(fs.OpenForReading(Path(c.path)), nullptr) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        EXPECT_EQ(FileErrorFromErrno(errno), c.code) << c.name;
    }
}

// Inside a private mount namespace of its own: a read-only and a full tmpfs.
TEST(OSXFilePrivateMounts, ReadOnlyAndFullVolumesGiveTheirCodes) {
    const char* mounts = std::getenv("QUENTH_PRIVATE_MOUNTS");
    if (mounts == nullptr) {
        if (std::system("unshare -m --propagation private true 2>/dev/null") != 0)
            GTEST_SKIP() << "unshare -m is not permitted here (needs root or user namespaces)";
        TempFolder base;
        const std::string script =
            "set -e; mkdir -p \"$1/ro\" \"$1/full\"; mount -t tmpfs -o ro tmpfs \"$1/ro\"; "
            "mount -t tmpfs -o size=64k tmpfs \"$1/full\"; QUENTH_PRIVATE_MOUNTS=\"$1\" exec \"$2\" "
            "--gtest_filter=OSXFilePrivateMounts.*";
        char self[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        const std::string command =
            "unshare -m --propagation private sh -c '" + script + "' sh '" + base.path() + "' '" + self + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the run inside the private mounts failed";
        return;
    }
    OSXFileSystem fs;
    const std::string root = mounts;
    errno = 0;
    EXPECT_EQ(fs.OpenForWriting((root + "/ro/new").c_str(), 1), nullptr);
    EXPECT_EQ(FileErrorFromErrno(errno), kFileErrorReadOnly);

    std::unique_ptr<OSXFileWriter> writer(fs.OpenForWriting((root + "/full/big").c_str(), 1));
    ASSERT_NE(writer, nullptr);
    const std::string block(16 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 16 && !failed; ++i) failed = !writer->Append(block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_TRUE(failed) << "a 64 KiB volume took 256 KiB";
    EXPECT_EQ(static_cast<OSXFile*>(writer.get())->lastError(), kFileErrorNoSpace);
}

}  // namespace
