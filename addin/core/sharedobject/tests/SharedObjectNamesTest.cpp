#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/sharedobject/SharedObjectNames.h"
#include "core/sharedobject/SolFile.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TraceRecorder.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;

TEST(SharedObjectNamesTest, ObjectNames) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"scores", true}, {"a/b", true},     {"a..b", true},  {"..", true},    {"[::1]/x", true},
        {"", false},      {"a b", false},    {"a#b", false},  {"a:b", false},  {"a?b", false},
        {"../x", false},  {"a/../x", false}, {"a//b", false}, {"a\\b", false}, {"a\x01", false},
        {"~user", false}, {"a;b", false},    {"<x>", false},  {"a,b", false},  {"'q'", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidObjectName(c.name), c.valid) << c.name;
    EXPECT_FALSE(IsValidObjectName(nullptr));
}

TEST(SharedObjectNamesTest, ComponentTransformations) {
    EXPECT_EQ(CanonicalizeComponent("a/b"), "#a/b");
    EXPECT_EQ(CanonicalizeComponent("./a"), "a");
    EXPECT_EQ(CanonicalizeComponent("//./x"), "x");
    EXPECT_EQ(CanonicalizeComponent("[::1]"), "[__1]");
    EXPECT_EQ(EscapeHighBytes("a\xC3\xA9"), "aC#3A#9");
    const std::string seventy(70, 'x');
    EXPECT_EQ(SplitLongComponents("d/" + seventy),
              "d/" + std::string(9, 'x') + "#/" + std::string(30, 'x') + "#/" + std::string(31, 'x'));
    EXPECT_EQ(SplitLongComponents(std::string(31, 'y')), std::string(31, 'y'));
    EXPECT_TRUE(PathHasPrefix("/abc/m.dwz", "/abc"));
    EXPECT_TRUE(PathHasPrefix("/abc/m.dwz", "/ABC/"));
    EXPECT_FALSE(PathHasPrefix("/abc/m.dwz", "/ab"));
    EXPECT_FALSE(PathHasPrefix("/abc", ""));
    // The hash of "ab": h1 = ('a' << 5) + 'b', h2 = ('a' << 6) + 'b'.
    EXPECT_EQ(HashFolderName("AB"), "##00000C82000018A2");
}

TEST(SharedObjectNamesTest, RemoteUris) {
    std::string out;
    EXPECT_EQ(CleanRemoteUrl(nullptr, &out), nullptr);
    EXPECT_STREQ(CleanRemoteUrl("rtmp://a.com/app?x=1", &out), "rtmp://a.com/app");
    EXPECT_STREQ(CleanRemoteUrl("http://proxy/?u=rtmpt://b.com/app?y", &out), "rtmpt://b.com/app");
    EXPECT_STREQ(CleanRemoteUrl("rtmp://a.com/x?rtmps://b.com/y?z", &out), "rtmps://b.com/y");
    EXPECT_STREQ(CleanRemoteUrl("no scheme here", &out), "no scheme here");
    EXPECT_TRUE(IsValidRemoteUrl("rtmp://a.com/app", "http://m.com/x.dwz"));
    EXPECT_TRUE(IsValidRemoteUrl("rtmp:/app", "http://m.com/x.dwz"));
    EXPECT_FALSE(IsValidRemoteUrl("http://a.com/app", "http://m.com/x.dwz"));
    EXPECT_FALSE(IsValidRemoteUrl("rtmp://a.com/", "http://m.com/x.dwz"));
    EXPECT_FALSE(IsValidRemoteUrl("rtmp://a.com/a b", "http://m.com/x.dwz"));
    EXPECT_FALSE(IsValidRemoteUrl("", "http://m.com/x.dwz"));
}

TEST(SharedObjectNamesTest, PathsThatClimbOutOfTheirRoot) {
    struct Case {
        const char* path;
        bool escapes;
    };
    const Case cases[] = {
        {"a/b/c.sol", false},        {"a/../b.sol", false}, {"../b.sol", true},        {"a/../../b.sol", true},
        {"a/%2e%2e/%2E%2e/b", true}, {"a/.%2E/../b", true}, {"a%2f..%2f..%2fb", true}, {"/etc/passwd", true},
        {"a\\..\\..\\b", true},      {"a/..b/c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathEscapesRoot(c.path), c.escapes) << c.path;
}

SharedObjectRequest Request(const char* movieUrl, const char* name, int32_t sandbox = SharedObjectSource::kRemote) {
    SharedObjectRequest request;
    request.source.movieUrl = movieUrl;
    request.source.basisUrl = movieUrl;
    request.source.sandboxType = sandbox;
    request.name = name;
    return request;
}

TEST(SharedObjectNamesTest, KeysAndFilesByMovieAndName) {
    struct Case {
        SharedObjectRequest request;
        bool ok;
        const char* key;
        const char* file;  // below the shared-object root
    };
    SharedObjectRequest local = Request("file:///home/u/games/m.dwz", "s", SharedObjectSource::kLocalWithFile);
    SharedObjectRequest withNet = Request("file:///home/u/m.dwz", "s", SharedObjectSource::kLocalWithNetwork);
    SharedObjectRequest secure = Request("https://a.com/m.dwz", "s");
    secure.secure = true;
    SharedObjectRequest remote = Request("http://a.com/m.dwz", "s");
    remote.remoteUrl = "rtmp:/app/inst";
    SharedObjectRequest secureRemote = remote;
    secureRemote.secure = true;
    SharedObjectRequest prefix = Request("http://a.com/abc/m.dwz", "s");
    prefix.localPath = "/ab";
    SharedObjectRequest prefixOk = prefix;
    prefixOk.localPath = "/ABC";
    SharedObjectRequest root = prefix;
    root.localPath = "/";
    const Case cases[] = {
        {Request("http://www.a.com/dir/m.dwz?x=1", "scores"), true, "/www.a.com/scores/dir/m.dwz",
         "www.a.com/dir/m.dwz/scores.sol"},
        {Request("http://localhost/m.dwz", "s"), true, "/#localhost/s/m.dwz", "#localhost/m.dwz/s.sol"},
        {local, true, "/localhost/s/u/games/m.dwz", "localhost/u/games/m.dwz/s.sol"},
        {withNet, true, "/#localWithNet/s/u/m.dwz", "#localWithNet/u/m.dwz/s.sol"},
        {Request("http://a.com/m.dwz", "a/b"), true, "/a.com/#a/b/m.dwz", "a.com/m.dwz/#a/b.sol"},
        {Request("http://[0:0::1]/m.dwz", "s"), true, "/[__1]/s/m.dwz", "[__1]/m.dwz/s.sol"},
        {secure, true, "/a.com/s/m.dwz", "a.com/m.dwz/s.ssl"},
        {remote, true, "/a.com/s/app/inst", "a.com/m.dwz/app/inst/s.sor"},
        {secureRemote, true, "/a.com/s/app/inst", "a.com/m.dwz/app/inst/s.ssr"},
        {prefix, false, "", ""},
        {prefixOk, true, "/a.com/s/ABC", "a.com/ABC/s.sol"},
        {root, true, "/a.com/s/", "a.com/s.sol"},
        {Request("http://a.com/m.dwz", "a b"), false, "", ""},
        {Request("http://a.com/m.dwz", "../x"), false, "", ""},
        // Movie paths are not normalised: they must not lead out of the domain's folder.
        {Request("http://a.com/x/../../b.com/m.dwz", "s"), false, "", ""},
        {Request("http://a.com/%2e%2e/b.com/m.dwz", "s"), false, "", ""},
        {Request("http:///m.dwz", "s"), false, "", ""},
    };
    const SharedObjectRoots roots{"/S", "/R", "", ""};
    for (const Case& c : cases) {
        SharedObjectPaths paths;
        const bool ok = ResolveSharedObjectPaths(c.request, roots, nullptr, &paths);
        EXPECT_EQ(ok, c.ok) << c.request.source.movieUrl << " " << c.request.name;
        if (!ok || !c.ok) continue;
        EXPECT_EQ(paths.key, c.key) << c.request.source.movieUrl;
        EXPECT_EQ(paths.filePath, std::string("/R/") + c.file) << c.request.source.movieUrl;
        EXPECT_EQ(paths.settingsFilePath, std::string("/S/") + c.file) << c.request.source.movieUrl;
        EXPECT_EQ(paths.filePath.rfind(paths.domainFolder + "/", 0), 0u) << paths.filePath;
    }
}

TEST(SharedObjectNamesTest, TheSettingsSiteIsKeptForTheSystem) {
    TraceRecorder trace;
    const std::string movie = std::string("http://") + kSettingsSiteDomain + "/support/zorvelplayer/sys/m.dwz";
    SharedObjectPaths paths;
    EXPECT_FALSE(ResolveSharedObjectPaths(Request(movie.c_str(), "settings"), {}, nullptr, &paths));
    EXPECT_TRUE(trace.contains("[security] Invalid settings movie: " + movie + "\n"));
    SharedObjectRequest system = Request(movie.c_str(), "settings");
    system.source.systemDomain = true;
    EXPECT_TRUE(ResolveSharedObjectPaths(system, {}, nullptr, &paths));
    const std::string other = std::string("http://") + kSettingsSiteDomain + "/Support/x/ZorvelPlayer/sys.dwz";
    EXPECT_FALSE(ResolveSharedObjectPaths(Request(other.c_str(), "s"), {}, nullptr, &paths));
}

// Content of versions 1 to 5 sees the roots in the system's native 8-bit text form, later content
// and requests without a version in UTF-8.
TEST(SharedObjectNamesTest, OldContentSeesTheRootsNativeForm) {
    SharedObjectRoots roots;
    roots.settingsRoot = "/prefs/caf\xC3\xA9";
    roots.sharedObjectRoot = roots.settingsRoot + "/#SharedObjects/ABCDEFGH";
    roots.settingsRootNative = "/prefs/caf\xE9";
    roots.sharedObjectRootNative = roots.settingsRootNative + "/#SharedObjects/ABCDEFGH";
    const struct {
        int32_t version;
        bool native;
    } cases[] = {{1, true}, {5, true}, {6, false}, {10, false}, {0, false}};
    for (const auto& c : cases) {
        SharedObjectRequest request = Request("http://a.com/m.dwz", "s");
        request.source.contentVersion = c.version;
        SharedObjectPaths paths;
        ASSERT_TRUE(ResolveSharedObjectPaths(request, roots, nullptr, &paths)) << c.version;
        const std::string& root = c.native ? roots.sharedObjectRootNative : roots.sharedObjectRoot;
        const std::string& settings = c.native ? roots.settingsRootNative : roots.settingsRoot;
        EXPECT_EQ(paths.filePath, root + "/a.com/m.dwz/s.sol") << c.version;
        EXPECT_EQ(paths.domainFolder, root + "/a.com") << c.version;
        EXPECT_EQ(paths.settingsFilePath, settings + "/a.com/m.dwz/s.sol") << c.version;
    }
}

class SharedObjectFilesTest : public ::testing::Test {
protected:
    void SetUp() override { OSXFileSystem::SetRootForTesting(m_folder.Path().string()); }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }

    quenth::testpeers::TempDirectory m_folder{"sharedobjects"};
    OSXFileSystem m_fileSystem;
};

TEST_F(SharedObjectFilesTest, RootsLiveUnderThePreferencesFolderAndAreKept) {
    SharedObjectRoots first;
    ASSERT_TRUE(ComputeSharedObjectRoots(&m_fileSystem, &first));
    EXPECT_EQ(first.settingsRoot.rfind(m_folder.Path().string(), 0), 0u) << first.settingsRoot;
    const fs::path so(first.sharedObjectRoot);
    EXPECT_EQ(so.parent_path().filename(), "#SharedObjects");
    EXPECT_EQ(so.filename().string().size(), 8u);
    EXPECT_EQ(so.filename().string().find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(so));
    // This system's native form is its UTF-8 form.
    EXPECT_EQ(first.settingsRootNative, first.settingsRoot);
    EXPECT_EQ(first.sharedObjectRootNative, first.sharedObjectRoot);
    SharedObjectRoots second;
    ASSERT_TRUE(ComputeSharedObjectRoots(&m_fileSystem, &second));
    EXPECT_EQ(second.sharedObjectRoot, first.sharedObjectRoot);
}

TEST_F(SharedObjectFilesTest, ExistingFilesAndLongPaths) {
    SharedObjectRoots roots;
    ASSERT_TRUE(ComputeSharedObjectRoots(&m_fileSystem, &roots));
    // The movie path is padded so that the file path is exactly 255, then 256 bytes long.
    const std::string base = roots.sharedObjectRoot + "/a.com/";
    const size_t fixed = base.size() + std::string("/s.sol").size();
    ASSERT_LT(fixed + 2, kMaxPlainPathBytes);
    auto movieFor = [&](size_t length) {
        // Folders of 20 characters stay whole when split.
        std::string path;
        while (path.size() + 21 < length) path += std::string(20, 'd') + "/";
        path += std::string(length - path.size(), 'm');
        return "http://a.com/" + path;
    };
    SharedObjectPaths plain;
    ASSERT_TRUE(ResolveSharedObjectPaths(Request(movieFor(kMaxPlainPathBytes - fixed).c_str(), "s"), roots,
                                         &m_fileSystem, &plain));
    EXPECT_EQ(plain.filePath.size(), kMaxPlainPathBytes);
    EXPECT_TRUE(plain.longPathIdentity.empty());
    EXPECT_TRUE(plain.existingFile.empty());
    fs::create_directories(fs::path(plain.settingsFilePath).parent_path());
    std::ofstream(plain.settingsFilePath) << "old";
    ASSERT_TRUE(ResolveSharedObjectPaths(Request(movieFor(kMaxPlainPathBytes - fixed).c_str(), "s"), roots,
                                         &m_fileSystem, &plain));
    EXPECT_EQ(plain.existingFile, plain.settingsFilePath);

    const std::string longMovie = movieFor(kMaxPlainPathBytes - fixed + 1);
    SharedObjectPaths hashed;
    ASSERT_TRUE(ResolveSharedObjectPaths(Request(longMovie.c_str(), "s"), roots, &m_fileSystem, &hashed));
    const std::string hashFolder = HashFolderName(hashed.longPathIdentity);
    EXPECT_EQ(hashed.filePath, hashed.domainFolder + "/" + hashFolder + "/00000001.sol");
    EXPECT_TRUE(hashed.existingFile.empty());
    // Once written with its identity, the same file is found again.
    SolImage image;
    image.name = "s";
    image.longPathIdentity = hashed.longPathIdentity;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(SolFile::Write(image, &bytes, nullptr));
    fs::create_directories(fs::path(hashed.filePath).parent_path());
    std::ofstream(hashed.filePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    SharedObjectPaths again;
    ASSERT_TRUE(ResolveSharedObjectPaths(Request(longMovie.c_str(), "s"), roots, &m_fileSystem, &again));
    EXPECT_EQ(again.existingFile, hashed.filePath);
    EXPECT_EQ(again.filePath, hashed.filePath);
}

}  // namespace
