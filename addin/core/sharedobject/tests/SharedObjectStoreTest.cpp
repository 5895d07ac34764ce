#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/sharedobject/SharedObjectStore.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TraceRecorder.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;

class SharedObjectStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        OSXFileSystem::SetRootForTesting(m_folder.Path().string());
        ASSERT_TRUE(ComputeSharedObjectRoots(&m_fileSystem, &m_roots));
    }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }

    SharedObjectStore::Host Host() {
        SharedObjectStore::Host host;
        host.storageLimit = [this](const std::string&) { return m_limit; };
        host.requestStorage = [this](const std::string& url, int64_t bytes, int32_t index) {
            m_requests.push_back({url, bytes, index});
        };
        host.status = [this](LocalSharedObject&, const char* code, const char* level) {
            m_statuses.push_back(std::string(code) + "/" + level);
        };
        return host;
    }
    static SharedObjectSource Movie(const char* url = "http://www.a.com/games/m.dwz") {
        SharedObjectSource source;
        source.movieUrl = url;
        source.basisUrl = url;
        return source;
    }
    static std::vector<uint8_t> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    struct StorageRequest {
        std::string url;
        int64_t bytes;
        int32_t index;
    };
    quenth::testpeers::TempDirectory m_folder{"sharedobjectstore"};
    OSXFileSystem m_fileSystem;
    SharedObjectRoots m_roots;
    int64_t m_limit = 100 * 1024;
    std::vector<StorageRequest> m_requests;
    std::vector<std::string> m_statuses;
};

TEST_F(SharedObjectStoreTest, AFlushedObjectIsThereForTheNextPlayer) {
    std::string path;
    {
        SharedObjectStore store(m_roots, &m_fileSystem, Host());
        LocalSharedObject* object = store.AttachLocal(Movie(), "scores", nullptr, false);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(store.GetLocal(Movie(), "SCORES", nullptr, false), object);
        EXPECT_EQ(store.GetLocal(Movie(), "scores", nullptr, true), nullptr);  // secure needs https content
        // Nothing changed: nothing is written.
        EXPECT_EQ(store.Flush(*object, true, false, 0), SharedObjectStore::kFlushWritten);
        EXPECT_FALSE(fs::exists(object->filePath));
        object->Set("best", SolValue::Number(99));
        EXPECT_EQ(store.Flush(*object, true, false, 0), SharedObjectStore::kFlushWritten);
        path = object->filePath;
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(path.rfind(m_roots.sharedObjectRoot + "/www.a.com/", 0), 0u) << path;
        EXPECT_EQ(object->loadedFrom, path);
        EXPECT_FALSE(fs::exists(path.substr(0, path.size() - 2) + "xx"));  // no temporary left
        EXPECT_EQ(fs::file_size(path), store.GetSize(*object));
    }
    SharedObjectStore next(m_roots, &m_fileSystem, Host());
    LocalSharedObject* again = next.AttachLocal(Movie(), "scores", nullptr, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->loadedFrom, path);
    ASSERT_EQ(again->data.size(), 1u);
    EXPECT_EQ(again->data[0].name, "best");
    EXPECT_EQ(again->data[0].value->number, 99);
}

TEST_F(SharedObjectStoreTest, TheLimitCountsEveryFileOfTheDomainAtLeastOneKilobyte) {
    SharedObjectStore store(m_roots, &m_fileSystem, Host());
    LocalSharedObject* object = store.AttachLocal(Movie(), "s", nullptr, false);
    ASSERT_NE(object, nullptr);
    fs::create_directories(object->domainFolder + "/other");
    for (const char* name : {"/x.sol", "/y.sol", "/other/z.sol"})
        std::ofstream(object->domainFolder + name) << "0123456789";
    EXPECT_EQ(store.FolderUsage(object->domainFolder, {}, true), 3072u);
    EXPECT_EQ(store.FolderUsage(object->domainFolder, {}, false), 2048u);
    EXPECT_EQ(store.GetDiskUsage(Movie(), "http://www.a.com/"), 3072u);

    object->Set("v", SolValue::String(std::string(100, 'v')));
    const int64_t needed = store.GetSize(*object);
    // Exactly what is needed besides what is used is enough.
    m_limit = needed + 3072;
    EXPECT_EQ(store.Flush(*object, true, false, 0), SharedObjectStore::kFlushWritten);
    object->Set("w", SolValue::Boolean(true));
    m_limit = 3072 + 10;
    EXPECT_EQ(store.Flush(*object, false, false, 0), SharedObjectStore::kFlushFailed);
    const std::vector<uint8_t> before = Bytes(object->filePath);
    EXPECT_EQ(store.Flush(*object, true, false, 0), SharedObjectStore::kFlushPending);
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].index, object->index);
    EXPECT_EQ(m_requests[0].bytes, static_cast<int64_t>(store.GetSize(*object)) + 3072);
    EXPECT_EQ(Bytes(object->filePath), before);  // nothing written while the question is open
    // Refused: still nothing written.
    store.OnStorageAnswer(object->index, m_requests[0].bytes);
    EXPECT_EQ(m_statuses, std::vector<std::string>{"SharedObject.Flush.Failed/error"});
    m_limit = m_requests[0].bytes;
    store.OnStorageAnswer(object->index, m_requests[0].bytes);
    EXPECT_EQ(m_statuses.back(), "SharedObject.Flush.Success/status");
    EXPECT_NE(Bytes(object->filePath), before);
    m_limit = SharedObjectStore::kStorageRefused;
    object->Set("x", SolValue::Boolean(false));
    EXPECT_EQ(store.Flush(*object, true, false, 0), SharedObjectStore::kFlushFailed);
    // minDiskSpace on an unchanged object goes through the limit check.
    m_limit = 2000;
    LocalSharedObject* fresh = store.AttachLocal(Movie(), "fresh", nullptr, false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(store.Flush(*fresh, true, false, 0), SharedObjectStore::kFlushWritten);
    EXPECT_EQ(store.Flush(*fresh, true, false, 1000), SharedObjectStore::kFlushWritten);
    EXPECT_EQ(store.Flush(*fresh, true, false, 5000), SharedObjectStore::kFlushPending);
}

TEST_F(SharedObjectStoreTest, AnEmptiedObjectLosesItsFile) {
    SharedObjectStore store(m_roots, &m_fileSystem, Host());
    LocalSharedObject* object = store.AttachLocal(Movie(), "s", nullptr, false);
    ASSERT_NE(object, nullptr);
    object->Set("a", SolValue::Number(1));
    ASSERT_EQ(store.Flush(*object, true, false, 0), SharedObjectStore::kFlushWritten);
    ASSERT_TRUE(fs::exists(object->filePath));
    store.Clear(*object);
    EXPECT_FALSE(fs::exists(object->filePath));
    EXPECT_EQ(store.GetSize(*object), 0u);
}

TEST_F(SharedObjectStoreTest, ALegacyLayoutFileMovesToTheNewLayout) {
    // A folder name longer than 31 bytes: the old layout kept it whole, the new one splits it.
    const std::string movie = "http://www.a.com/" + std::string(40, 'f') + "/m.dwz";
    SharedObjectPaths paths;
    SharedObjectRequest request;
    request.source = Movie(movie.c_str());
    request.name = "old";
    ASSERT_TRUE(ResolveSharedObjectPaths(request, m_roots, nullptr, &paths));
    SolImage image;
    image.name = "old";
    SolProperty property;
    property.name = "kept";
    property.value = SolValue::String("yes");
    image.properties.push_back(property);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(SolFile::Write(image, &bytes, nullptr));
    fs::create_directories(fs::path(paths.legacyFilePath).parent_path());
    std::ofstream(paths.legacyFilePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_NE(paths.legacyFilePath, paths.settingsFilePath);
    SharedObjectStore store(m_roots, &m_fileSystem, Host());
    LocalSharedObject* object = store.AttachLocal(Movie(movie.c_str()), "old", nullptr, false);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->data.size(), 1u);
    EXPECT_EQ(object->data[0].value->text, "yes");
    EXPECT_FALSE(object->dirty);
    EXPECT_TRUE(fs::exists(object->filePath));
    EXPECT_EQ(object->filePath.rfind(m_roots.sharedObjectRoot, 0), 0u);
    EXPECT_FALSE(fs::exists(paths.legacyFilePath));
}

TEST_F(SharedObjectStoreTest, DeletingADomainMakesItsOpenObjectsWriteAgain) {
    SharedObjectStore store(m_roots, &m_fileSystem, Host());
    LocalSharedObject* object = store.AttachLocal(Movie(), "s", nullptr, false);
    LocalSharedObject* other = store.AttachLocal(Movie("http://b.org/m.dwz"), "s", nullptr, false);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(other, nullptr);
    object->Set("a", SolValue::Number(1));
    other->Set("a", SolValue::Number(2));
    ASSERT_EQ(store.Flush(*object, true, false, 0), SharedObjectStore::kFlushWritten);
    ASSERT_EQ(store.Flush(*other, true, false, 0), SharedObjectStore::kFlushWritten);
    store.DeleteAll(Movie(), "http://www.a.com/");
    EXPECT_FALSE(fs::exists(object->domainFolder));
    EXPECT_TRUE(fs::exists(other->filePath));
    EXPECT_TRUE(object->dirty);
    EXPECT_FALSE(other->dirty);
    store.DoIdle(true, false);
    EXPECT_TRUE(fs::exists(object->filePath));
}

TEST_F(SharedObjectStoreTest, LocalContentSharesOneFolderPerSandbox) {
    SharedObjectStore store(m_roots, &m_fileSystem, Host());
    SharedObjectSource local = Movie("file:///home/u/m.dwz");
    local.sandboxType = SharedObjectSource::kLocalWithFile;
    LocalSharedObject* object = store.AttachLocal(local, "s", nullptr, false);
    ASSERT_NE(object, nullptr);
    object->Set("a", SolValue::String(std::string(2000, 'a')));
    ASSERT_EQ(store.Flush(*object, true, false, 0), SharedObjectStore::kFlushWritten);
    EXPECT_EQ(store.GetDiskUsage(local, "file:///home/u/m.dwz"), fs::file_size(object->filePath));
    store.DeleteAll(local, "file:///");
    EXPECT_FALSE(fs::exists(object->filePath));
}

TEST_F(SharedObjectStoreTest, TheSettingsSiteAreaIsProtected) {
    SharedObjectStore store(m_roots, &m_fileSystem, Host());
    const std::string area = m_roots.sharedObjectRoot + "/" + kSettingsSiteDomain + "/pub/vandrel/x";
    fs::create_directories(area);
    std::ofstream(area + "/f.sol") << "x";
    EXPECT_TRUE(store.IsProtectedFolder(area));
    EXPECT_EQ(store.FolderUsage(area, {}, true), 0u);
    EXPECT_FALSE(store.DeleteFolderTree(area, true));
    EXPECT_TRUE(fs::exists(area + "/f.sol"));
    EXPECT_FALSE(store.IsProtectedFolder(m_roots.sharedObjectRoot + "/a.com/pub/vandrel"));
    TraceRecorder trace;
    EXPECT_FALSE(store.IsProtectedFolder("/elsewhere"));
    EXPECT_EQ(trace.assertFailures(), 1);
}

}  // namespace
