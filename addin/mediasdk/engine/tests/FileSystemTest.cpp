#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "mediasdk/engine/files/DirectoryIterator.h"
#include "mediasdk/engine/files/FilePath.h"
#include "mediasdk/engine/files/FileSystem.h"

using namespace mediasdk;

namespace {

kernel::UTF8String u(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
std::string s(const kernel::UTF8String& t) { return std::string(t.c_str(), size_t(t.length())); }

std::string readAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

bool present(const std::string& name) {
    struct stat st {};
    return lstat(name.c_str(), &st) == 0;
}

// A temporary folder of the test's own (on /dev/shm as well when asked, for a second device).
class TempFolder {
public:
    explicit TempFolder(const char* base = nullptr) {
        std::string pattern =
            std::string(base != nullptr ? base : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")) +
            "/mediafs.XXXXXX";
        char* made = mkdtemp(pattern.data());
        if (made != nullptr) path = made;
    }
    ~TempFolder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

class MediaFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs = FileSystem::instance();
        ASSERT_FALSE(dir.path.empty());
    }
    void TearDown() override { fs->release(); }
    SharedHandle<FilePath> pathOf(const std::string& name) {
        SharedHandle<FilePath> p = fs->newPath();
        EXPECT_EQ(p->setPath(u(name)), 0);
        return p;
    }
    FileSystem* fs = nullptr;
    TempFolder dir;
};

}  // namespace

TEST_F(MediaFileSystemTest, PathsKeepMissingNamesAndTurnBackslashes) {
    SharedHandle<FilePath> p = fs->newPath();
    EXPECT_EQ(p->setPath(u(dir / "missing\\name.mp4")), 0);
    kernel::UTF8String out;
    EXPECT_TRUE(p->givenPath(&out));
    EXPECT_EQ(s(out), dir / "missing\\name.mp4");
    EXPECT_TRUE(p->resolvedPath(&out));
    EXPECT_EQ(s(out), dir / "missing/name.mp4");
    EXPECT_FALSE(p->exists());
    EXPECT_EQ(p->accessLevel(), 1);

    // An existing path resolves through links and dot segments.
    writeAll(dir / "a.txt", "x");
    ASSERT_EQ(symlink((dir / "a.txt").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(p->setPath(u(dir / "./link")), 0);
    p->resolvedPath(&out);
    EXPECT_EQ(s(out), dir / "a.txt");
    EXPECT_TRUE(p->isRegularFile());
    EXPECT_EQ(p->accessLevel(), 4);
    EXPECT_GT(p->modificationTimeNs(), 0);
    EXPECT_EQ(p->modificationTimeNs() % 1000000000, 0);

    SharedHandle<FilePath> empty = fs->newPath();
    EXPECT_EQ(empty->setPath(u("")), 0);
    EXPECT_EQ(empty->accessLevel(), 2);
    EXPECT_FALSE(empty->exists());
    EXPECT_EQ(empty->changeTimeNs(), 0);
}

TEST_F(MediaFileSystemTest, HiddenLooksAtTheLastComponent) {
    struct Case {
        const char* path;
        bool hidden;
    } cases[] = {
        {"/a/.b", true}, {"/a/b", false}, {"/.a/b", false},   {"/a/", false},
        {"/.", false},   {"ab", false},   {"/ab/.c.d", true},
    };
    for (const Case& c : cases) {
        SharedHandle<FilePath> p = fs->newPath();
        p->setPath(u(c.path));
        EXPECT_EQ(p->isHidden(), c.hidden) << c.path;
    }
}

TEST_F(MediaFileSystemTest, OpenFlagsDecideCreationAndParents) {
    const std::string name = dir / "new.bin";
    EXPECT_FALSE(pathOf(name)->open(kFileWrite)) << "write without create needs the file";
    EXPECT_FALSE(present(name));

    SharedHandle<FilePath> p = pathOf(name);
    SharedHandle<FileHandle> h = p->open(kFileWrite | kFileCreate);
    ASSERT_TRUE(h);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0766 & ~mask);
    EXPECT_TRUE(p->isOpen());
    EXPECT_FALSE(p->open(0)) << "one open handle per path";
    EXPECT_EQ(p->setPath(u(dir / "other")), kFileIsOpen);
    EXPECT_EQ(p->remove(), kFileIsOpen);

    EXPECT_EQ(h->write(10, "0123456789"), 10);
    EXPECT_EQ(h->seek(100, FileHandle::kFromStart), 0);
    EXPECT_EQ(h->position(), 100);
    EXPECT_EQ(h->seek(-95, FileHandle::kFromCurrent), 0);
    EXPECT_EQ(h->truncate(), true);
    EXPECT_EQ(h->size(), 5);
    EXPECT_EQ(h->seek(-2, FileHandle::kFromEnd), 0);
    char got[8] = {};
    EXPECT_EQ(h->read(8, got), 2);
    EXPECT_EQ(std::string(got), "34");
    EXPECT_EQ(h->read(0, got), 0);
    EXPECT_EQ(h->read(4, nullptr), 0);
    EXPECT_EQ(h->sync(), 0);
    h = SharedHandle<FileHandle>();
    EXPECT_FALSE(p->isOpen()) << "the last reference to the handle closes the path";
    EXPECT_TRUE(p->open(0));

    const std::string deep = dir / "x/y/z.bin";
    EXPECT_FALSE(pathOf(deep)->open(kFileWrite | kFileCreate));
    EXPECT_TRUE(pathOf(deep)->open(kFileWrite | kFileCreate | kFileCreateParents));
    EXPECT_TRUE(present(deep));

    EXPECT_FALSE(pathOf(dir.path)->open(0)) << "a directory opens no handle";

    writeAll(dir / "t.txt", "keep");
    EXPECT_TRUE(pathOf(dir / "t.txt")->open(kFileWrite));
    EXPECT_EQ(readAll(dir / "t.txt"), "keep");
    EXPECT_TRUE(pathOf(dir / "t.txt")->open(kFileWrite | kFileTruncate));
    EXPECT_EQ(readAll(dir / "t.txt"), "");
}

TEST_F(MediaFileSystemTest, FileSchemeTextOpensTheAbsolutePath) {
    writeAll(dir / "m.txt", "media");
    SharedHandle<FilePath> p = fs->newPath();
    ASSERT_EQ(p->setPath(u("file://" + dir / "m.txt")), 0);
    SharedHandle<FileHandle> h = p->open(0);
    ASSERT_TRUE(h);
    char got[6] = {};
    EXPECT_EQ(h->read(5, got), 5);
    EXPECT_EQ(std::string(got), "media");
}

TEST_F(MediaFileSystemTest, AHandleOutlivingItsPathStillClosesItsFile) {
    writeAll(dir / "f", "abc");
    SharedHandle<FileHandle> h = pathOf(dir / "f")->open(0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->size(), 3);
    h = SharedHandle<FileHandle>();  // the path went first; ASan would see a use after free here
}

TEST_F(MediaFileSystemTest, RemovingTreesCountsWhatGoes) {
    int32_t count = 0;
    EXPECT_EQ(fs->removeTree(u(dir / "missing"), &count), 0);
    EXPECT_EQ(count, 0);

    ASSERT_EQ(mkdir((dir / "two").c_str(), 0755), 0);
    writeAll(dir / "two/a", "1");
    writeAll(dir / "two/b", "2");
    EXPECT_EQ(fs->removeTree(u(dir / "two"), &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(present(dir / "two"));

    // Nested folders, and a link to a folder outside that must survive with its content.
    ASSERT_EQ(mkdir((dir / "outside").c_str(), 0755), 0);
    writeAll(dir / "outside/keep", "k");
    ASSERT_EQ(mkdir((dir / "t").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "t/sub").c_str(), 0755), 0);
    writeAll(dir / "t/sub/f", "f");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "t/link").c_str()), 0);
    count = 0;
    EXPECT_EQ(fs->removeTree(u(dir / "t/"), &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(present(dir / "t"));
    EXPECT_TRUE(present(dir / "outside/keep"));

    writeAll(dir / "plain", "p");
    count = 0;
    EXPECT_EQ(fs->removeTree(u(dir / "plain"), &count), 0);
    EXPECT_EQ(count, 1);
}

TEST_F(MediaFileSystemTest, DirectoriesAndParents) {
    EXPECT_EQ(fs->makeDirectories(u("")), kFileNameTooLong);
    EXPECT_EQ(fs->makeDirectories(u(dir / "a/b/c")), 0);
    EXPECT_TRUE(pathOf(dir / "a/b/c")->isDirectory());
    EXPECT_EQ(fs->makeDirectories(u(dir / "a/b/c")), 0) << "everything there already";
    EXPECT_EQ(fs->makeDirectory(u(dir / "a")), kFileExists);
    writeAll(dir / "file", "");
    EXPECT_EQ(fs->makeDirectories(u(dir / "file/sub")), kFileNotDirectory);

    kernel::UTF8String cwd;
    ASSERT_EQ(fs->currentDirectory(&cwd), 0);
    EXPECT_EQ(fs->changeDirectory(u("")), 0);
    ASSERT_EQ(fs->changeDirectory(u(dir.path)), 0);
    EXPECT_EQ(fs->makeDirectories(u("rel/one")), 0);
    EXPECT_TRUE(present(dir / "rel/one"));
    EXPECT_EQ(fs->changeDirectory(u(dir / "nowhere")), kFileNotFound);
    ASSERT_EQ(fs->changeDirectory(cwd), 0);

    struct Case {
        const char* path;
        const char* parent;
    } cases[] = {{"/x/y/z", "/x/y"}, {"/only", ""}, {"plain", "plain"}, {"a\\b", "a"}};
    for (const Case& c : cases) {
        kernel::UTF8String out;
        fs->parentPath(u(c.path), &out);
        EXPECT_EQ(s(out), c.parent) << c.path;
    }
    EXPECT_EQ(s(fs->rootPath()), "/");
}

TEST_F(MediaFileSystemTest, CopyRefusesOrReplaces) {
    writeAll(dir / "src", "new content");
    writeAll(dir / "dst", "old");
    SharedHandle<FilePath> src = pathOf(dir / "src");
    EXPECT_EQ(src->copyTo(u(dir / "dst"), false), kFileExists);
    EXPECT_EQ(readAll(dir / "dst"), "old");
    EXPECT_EQ(src->copyTo(u(dir / "dst"), true), 0);
    EXPECT_EQ(readAll(dir / "dst"), "new content");
    EXPECT_EQ(src->copyTo(u(dir / "deep/er/copy"), false), 0) << "the destination's parents are made";
    EXPECT_EQ(readAll(dir / "deep/er/copy"), "new content");

    // A folder is copied whole.
    ASSERT_EQ(mkdir((dir / "tree").c_str(), 0750), 0);
    ASSERT_EQ(mkdir((dir / "tree/sub").c_str(), 0750), 0);
    writeAll(dir / "tree/sub/leaf", "leaf");
    EXPECT_EQ(pathOf(dir / "tree")->copyTo(u(dir / "tree2"), false), 0);
    EXPECT_EQ(readAll(dir / "tree2/sub/leaf"), "leaf");

    // A missing destination under a folder without write bits is refused by the permission check.
    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0555), 0);
    EXPECT_EQ(src->copyTo(u(dir / "locked/x"), false), kFileAccessDenied);
    EXPECT_FALSE(present(dir / "locked/x"));
}

TEST_F(MediaFileSystemTest, MoveRenamesOrCopiesAcrossDevices) {
    writeAll(dir / "m", "moved");
    SharedHandle<FilePath> p = pathOf(dir / "m");
    EXPECT_EQ(p->moveTo(u(dir / "n")), 0);
    EXPECT_FALSE(present(dir / "m"));
    EXPECT_EQ(readAll(dir / "n"), "moved");
    kernel::UTF8String out;
    p->resolvedPath(&out);
    EXPECT_EQ(s(out), dir / "n");
    EXPECT_EQ(pathOf(dir / "gone")->moveTo(u(dir / "x")), kFileNotFound);

    TempFolder other("/dev/shm");
    struct stat a {
    }, b{};
    ASSERT_FALSE(other.path.empty());
    stat(dir.path.c_str(), &a);
    stat(other.path.c_str(), &b);
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "no second device here";
    EXPECT_EQ(p->moveTo(u(other / "far")), 0);
    EXPECT_EQ(readAll(other / "far"), "moved");
    EXPECT_FALSE(present(dir / "n"));
    p->resolvedPath(&out);
    EXPECT_EQ(s(out), other / "far");
}

TEST_F(MediaFileSystemTest, TempFilesAndDirectoryWalks) {
    kernel::UTF8String folder = u(dir.path);
    SharedHandle<FileHandle> h = fs->createTempFile(&folder, kFileWrite);
    ASSERT_TRUE(h);
    const std::string name = s(folder);
    ASSERT_EQ(name.size(), dir.path.size() + 7);
    EXPECT_EQ(name.substr(0, dir.path.size() + 1), dir.path + "/");
    EXPECT_EQ(h->write(3, "tmp"), 3);
    EXPECT_EQ(readAll(name), "tmp");
    kernel::UTF8String missing = u(dir / "nowhere");
    EXPECT_FALSE(fs->createTempFile(&missing, 0));

    ASSERT_EQ(mkdir((dir / "w").c_str(), 0755), 0);
    writeAll(dir / "w/one", "1");
    SharedHandle<DirectoryIterator> it = fs->newDirectoryIterator();
    EXPECT_FALSE(it->next()) << "no stream open";
    EXPECT_EQ(it->open(u(dir / "nowhere")), nullptr);
    ASSERT_NE(it->open(u(dir / "w")), nullptr);
    bool sawOne = false;
    while (SharedHandle<FilePath> entry = it->next()) {
        kernel::UTF8String given;
        entry->givenPath(&given);
        if (s(given) == dir / "w/one") sawOne = entry->isRegularFile();
    }
    EXPECT_TRUE(sawOne) << "entries name the files in the walked folder";
}
