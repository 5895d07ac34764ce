#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/osx/PlayerFileSystem.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TraceRecorder.h"

namespace {

// What getfattr, the system's own tool, reads of the quarantine attribute ("" when none).
std::string QuarantineSeenByGetfattr(const std::string& path) {
    const std::string command = std::string("getfattr --only-values -n ") + PlayerFileSystem::kQuarantineAttribute +
                                " '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[256];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

class PlayerFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v getfattr >/dev/null") != 0) GTEST_SKIP() << "getfattr (Debian's attr) is missing";
        OSXFileSystem::SetRootForTesting(folder.path());
    }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }
    std::string Path(const std::string& relative) const { return folder.path() + "/" + relative; }
    TempFolder folder;
    PlayerFileSystem fs;
    TraceRecorder trace;
};

TEST_F(PlayerFileSystemTest, DownloadMarksAreSetOnceAndCleared) {
    folder.Write("download.zip", "zip");
    const ZorvelFileString file = Path("download.zip").c_str();
    EXPECT_FALSE(fs.GetDownloadedStatus(file));
    // Safe on a clean file: nothing to do.
    EXPECT_TRUE(fs.MarkDownloadedFileAsUnsafeOrSafe(file, "http://data.example/x.zip", "http://page.example/", false));
    EXPECT_EQ(QuarantineSeenByGetfattr(Path("download.zip")), "");

    EXPECT_TRUE(fs.MarkDownloadedFileAsUnsafeOrSafe(file, "http://data.example/x.zip", "http://page.example/", true));
    const std::string mark = QuarantineSeenByGetfattr(Path("download.zip"));
    EXPECT_EQ(mark, "type=web download\norigin=http://page.example/\ndata=http://data.example/x.zip\n");
    EXPECT_TRUE(fs.GetDownloadedStatus(file));
    // Unsafe again: the first mark stays as it was.
    EXPECT_TRUE(fs.MarkDownloadedFileAsUnsafeOrSafe(file, "http://other/", nullptr, true));
    EXPECT_EQ(QuarantineSeenByGetfattr(Path("download.zip")), mark);

    EXPECT_TRUE(fs.MarkDownloadedFileAsUnsafeOrSafe(file, nullptr, nullptr, false));
    EXPECT_FALSE(fs.GetDownloadedStatus(file));
    EXPECT_EQ(QuarantineSeenByGetfattr(Path("download.zip")), "");

    EXPECT_FALSE(fs.MarkDownloadedFileAsUnsafeOrSafe(Path("missing").c_str(), nullptr, nullptr, true));
    EXPECT_TRUE(trace.contains("MarkDownloadedFileAsUnsafeOrSafe fails for " + Path("missing") + "\n"));
}

// A verifier that accepts messages beginning "ok:" and gives back the rest; it leaves a partial
// result behind when it refuses.
bool FakeVerifier(const uint8_t* message, size_t length, std::vector<uint8_t>* content) {
    const std::string text(reinterpret_cast<const char*>(message), length);
    if (text.rfind("ok:", 0) != 0) {
        content->assign({1, 2, 3});
        return false;
    }
    content->assign(text.begin() + 3, text.end());
    return true;
}

TEST(SignedContentTest, TheVerifiersContentOrNothing) {
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t length = 7;
    const std::string good = "ok:payload", bad = "forged";
    const auto* goodBytes = reinterpret_cast<const uint8_t*>(good.data());
    const auto* badBytes = reinterpret_cast<const uint8_t*>(bad.data());
    EXPECT_FALSE(VerifySignedContent(goodBytes, good.size(), &out, &length));  // no verifier yet
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0u);
    SetSignedMessageVerifier(&FakeVerifier);
    ASSERT_TRUE(VerifySignedContent(goodBytes, good.size(), &out, &length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), "payload");
    std::free(out);
    EXPECT_FALSE(VerifySignedContent(badBytes, bad.size(), &out, &length));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0u);
    SetSignedMessageVerifier(nullptr);
}

TEST_F(PlayerFileSystemTest, TemporaryFilesAreNewEmptyFilesAndGoWhenClosed) {
    ZorvelFileString a, b;
    ASSERT_TRUE(fs.CreateTemporaryFilePath(&a));
    ASSERT_TRUE(fs.CreateTemporaryFilePath(&b));
    EXPECT_NE(std::string(a.GetUTF8()), std::string(b.GetUTF8()));
    for (const ZorvelFileString* p : {&a, &b}) {
        struct stat info {};
        ASSERT_EQ(::stat(p->GetUTF8(), &info), 0);
        EXPECT_EQ(info.st_size, 0);
        EXPECT_NE(std::string(p->GetUTF8()).find("/ZorvelTmp."), std::string::npos);
        ::unlink(p->GetUTF8());
    }
    OSXFileReader* temporary = fs.OpenTemporaryFile();
    ASSERT_NE(temporary, nullptr);
    ASSERT_TRUE(temporary->Write("data", 4));
    const std::string path = temporary->GetPath().GetUTF8();
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    delete temporary;
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST_F(PlayerFileSystemTest, FoldersAndPathRoutines) {
    ZorvelFileString out("left over");
    struct {
        int kind;
        bool ok;
        std::string folder;
    } shared[] = {{0, true, "/etc/xdg/Velnor"},
                  {1, true, "/home/.config/VelnorQuenthAddin"},
                  {2, true, "/home"},
                  {3, false, ""},
                  {-1, false, ""}};
    for (const auto& s : shared) {
        EXPECT_EQ(fs.GetSharedFolder(&out, s.kind), s.ok) << s.kind;
        EXPECT_EQ(std::string(out.GetUTF8()), s.ok ? folder.path() + s.folder : "") << s.kind;
    }
    EXPECT_FALSE(fs.GetUserFolder(&out, 1));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_TRUE(fs.GetUserFolder(&out, 0));
    EXPECT_EQ(std::string(out.GetUTF8()), folder.path() + "/home");
    EXPECT_TRUE(fs.GetCacheFolder(&out));
    EXPECT_EQ(std::string(out.GetUTF8()), folder.path() + "/home/.cache/Velnor/Zorvel Player");

    struct {
        int domains, kind;
        const char* folder;  // below the root; null: none
    } system[] = {
        {kUserDomain, kApplicationSupportFolderKind, "/home/.local/share"},
        {kUserDomain | kLocalDomain, kApplicationSupportFolderKind, "/home/.local/share"},
        {kLocalDomain, kApplicationSupportFolderKind, "/etc/xdg"},
        {kUserDomain, kCachesFolderKind, "/home/.cache"},
        {kUserDomain, kLibraryFolderKind, "/home/.config"},
        {kUserDomain, kDownloadsFolderKind, "/home/Downloads"},
        {kUserDomain, kMoviesFolderKind, "/home/Videos"},
        // The user domain has no Users folder; the machine's is the home folder's parent.
        {kUserDomain | kLocalDomain, kUsersFolderKind, ""},
        {kUserDomain, kUsersFolderKind, nullptr},
        {kNetworkDomain | kSystemDomain, kApplicationSupportFolderKind, nullptr},
        {kUserDomain, 99, nullptr},
    };
    for (const auto& f : system) {
        out.SetUTF8("left over");
        EXPECT_EQ(GetSystemFolder(f.domains, f.kind, &out), f.folder != nullptr) << f.domains << " " << f.kind;
        EXPECT_EQ(std::string(out.GetUTF8()), f.folder != nullptr ? folder.path() + f.folder : "")
            << f.domains << " " << f.kind;
    }

    for (const auto& [in, encoded] :
         {std::pair<std::string, std::string>{"Disk:a:b", "Disk_VOL:a:b"}, {"no colon", "no colon"}, {":", "_VOL:"}}) {
        std::string text = in;
        EXPECT_TRUE(PlayerFileSystem::EncodeVolumeSeparator(&text));
        EXPECT_EQ(text, encoded);
    }

    folder.Write("a b/f", "x");
    std::string url;
    EXPECT_TRUE(FileURLForExistingPath(Path("a b/../a b/f"), false, &url));
    EXPECT_EQ(url, "file://" + folder.path() + "/a%20b/f");
    EXPECT_FALSE(FileURLForExistingPath(Path("none"), false, &url));
    int32_t error = -1;
    EXPECT_TRUE(MoveItem(Path("a b"), Path("moved"), &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(MoveItem(Path("a b"), Path("moved"), &error));
    EXPECT_EQ(error, kFileErrorOther);
    EXPECT_TRUE(RemoveItem(Path("moved"), &error));
    EXPECT_FALSE(folder.Exists("moved/f"));
    EXPECT_FALSE(RemoveItem(Path("moved"), &error));
    EXPECT_EQ(error, kFileErrorOther);

    folder.Write("typed", "");
    EXPECT_EQ(GetHFSTypeCode(Path("typed").c_str()), 0u);
    ASSERT_EQ(std::system(("setfattr -n user.com.apple.FinderInfo -v 0x54455854545458540000000000000000"
                           "00000000000000000000000000000000 '" +
                           Path("typed") + "'")
                              .c_str()),
              0);
    EXPECT_EQ(GetHFSTypeCode(Path("typed").c_str()), 0x54455854u);     // 'TEXT'
    EXPECT_EQ(fs.GetCreatorCode(Path("typed").c_str()), 0x54545854u);  // 'TTXT'
}

}  // namespace
