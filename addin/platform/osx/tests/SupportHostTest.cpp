#include "core/Settings/SupportHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "core/Settings/AdminSettings.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"
#include "vm/memory/SystemAlloc.h"

namespace {

SupportHostAllocator* Allocator(SupportHostRoot* root, int32_t id) {
    void* out = nullptr;
    EXPECT_EQ(SupportHostRoot::Query(root, id, &out), kSupportHostOk);
    return static_cast<SupportHostAllocator*>(out);
}

class SupportHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SupportHostRoot::Create(&root), kSupportHostOk);
        plain = Allocator(root, kSupportQueryPlainAllocator);
        ASSERT_EQ(SupportHostServices::Create(plain, &settings, &fs, &services), kSupportHostOk);
    }
    void TearDown() override {
        services->ops->release(services);
        plain->ops->release(plain);
        SupportHostRoot::Release(root);
    }

    OSXFileSystem fs;
    AdminSettings settings;
    SupportHostRoot* root = nullptr;
    SupportHostAllocator* plain = nullptr;
    SupportHostServices* services = nullptr;
};

TEST_F(SupportHostTest, TheRootAnswersItsThreeQueriesAndNoOther) {
    void* self = nullptr;
    EXPECT_EQ(SupportHostRoot::Query(root, kSupportQueryRoot, &self), kSupportHostOk);
    EXPECT_EQ(self, root);
    EXPECT_EQ(root->refCount, 2);
    EXPECT_EQ(SupportHostRoot::Release(root), 1);

    void* untouched = &settings;
    EXPECT_EQ(SupportHostRoot::Query(root, 1000004, &untouched), kSupportHostUnknownQuery);
    EXPECT_EQ(untouched, &settings);

    SupportHostAllocator* zeroing = Allocator(root, kSupportQueryZeroingAllocator);
    EXPECT_EQ(zeroing->refCount, 1);
    EXPECT_EQ(zeroing->ops->unused, nullptr);
    EXPECT_EQ(zeroing->ops->allocate(zeroing, 0, 0), nullptr);
    auto* block = static_cast<unsigned char*>(zeroing->ops->allocate(zeroing, 64, 0));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
    zeroing->ops->free(zeroing, block);
    zeroing->ops->free(zeroing, nullptr);
    EXPECT_EQ(zeroing->ops->release(zeroing), 0);

    void* empty = plain->ops->allocate(plain, 0, 0);
    EXPECT_NE(empty, nullptr);
    plain->ops->free(plain, empty);
}

TEST_F(SupportHostTest, AServicesObjectKeepsItsAllocatorUntilItGoes) {
    EXPECT_EQ(plain->refCount, 2);
    EXPECT_EQ(services->ops->addRef(services), 2);
    EXPECT_EQ(services->ops->release(services), 1);
}

TEST_F(SupportHostTest, AnAllocatorWithoutMemoryMakesNoServices) {
    SupportHostAllocatorOps empty = *plain->ops;
    empty.allocate = [](SupportHostAllocator*, uint32_t, uint32_t) -> void* { return nullptr; };
    SupportHostAllocator starved{&empty, 1};
    SupportHostServices* none = nullptr;
    EXPECT_EQ(SupportHostServices::Create(&starved, &settings, &fs, &none), kSupportHostNoServices);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(starved.refCount, 1);
}

TEST_F(SupportHostTest, FilesAreReadUnderTheBasePathOnly) {
    TempFolder folder;
    folder.Write("ss.cfg", "Key=1\n");
    SupportFileData file{reinterpret_cast<char*>(this), 7};
    EXPECT_EQ(services->ops->readFile(services, "ss.cfg", &file), kSupportHostFailed);
    EXPECT_EQ(file.data, nullptr);

    const std::string base = folder.path();
    services->ops->setBasePath(services, base.c_str());
    ASSERT_EQ(services->ops->readFile(services, "ss.cfg", &file), kSupportHostOk);
    ASSERT_NE(file.data, nullptr);
    EXPECT_EQ(std::string(file.data, file.length), "Key=1\n");
    services->ops->freeBuffer(services, file.data);

    EXPECT_EQ(services->ops->readFile(services, "missing.cfg", &file), kSupportHostOk);
    EXPECT_EQ(file.data, nullptr);
    services->ops->freeBuffer(services, nullptr);
}

TEST_F(SupportHostTest, TheTimeIsWrittenInUtcUpToTheCountAsked) {
    struct Case {
        uint16_t count;
        int written;
    } cases[] = {{0, 0}, {2, 2}, {7, 7}, {9, 7}};
    for (const Case& c : cases) {
        uint16_t out[9];
        std::memset(out, 0xAB, sizeof out);
        const std::time_t before = std::time(nullptr);
        EXPECT_EQ(services->ops->currentTime(services, out, c.count), kSupportHostOk);
        std::tm utc{};
        gmtime_r(&before, &utc);
        for (int i = 0; i < 9; ++i) {
            if (i >= c.written) EXPECT_EQ(out[i], 0xABAB) << c.count << " " << i;
        }
        if (c.written >= 2) {
            EXPECT_EQ(out[0], utc.tm_year + 1900) << c.count;  // a new year between the two reads is ignored
            EXPECT_EQ(out[1], utc.tm_mon + 1) << c.count;
        }
        if (c.written == 7) EXPECT_LT(out[6], 1000);
    }
}

TEST_F(SupportHostTest, GlobalsFieldsAreTheSupportMembersAndTheirPathsMayBeReplaced) {
    void* field = this;
    services->ops->globalsField(services, kSupportFieldCount, &field);
    EXPECT_EQ(field, nullptr);
    services->ops->globalsField(services, -1, &field);
    EXPECT_EQ(field, nullptr);

    services->ops->globalsField(services, kSupportFieldExtendedReport, &field);
    *static_cast<int32_t*>(field) = 1;
    services->ops->globalsField(services, kSupportFieldTraceToFile, &field);
    *static_cast<int32_t*>(field) = 1;
    services->ops->globalsField(services, kSupportFieldTracePathGiven, &field);
    *static_cast<int32_t*>(field) = 1;
    EXPECT_EQ(settings.extendedReport, 1);
    EXPECT_EQ(settings.traceToFile, 1);
    EXPECT_EQ(settings.traceFilePathGiven, 1);

    // An empty path shares one empty text among all strings: the receiver gets a private one.
    services->ops->globalsField(services, kSupportFieldSupportPath, &field);
    char** text = static_cast<char**>(field);
    ASSERT_NE(*text, nullptr);
    EXPECT_STREQ(*text, "");
    ZorvelFileString other;
    EXPECT_NE(*text, other.GetUTF8());
    zvm::systemFree(*text);
    *text = static_cast<char*>(zvm::systemAlloc(8));
    std::memcpy(*text, "/tmp/sp", 8);
    EXPECT_STREQ(settings.secondSupportPath.GetUTF8(), "/tmp/sp");

    settings.traceFilePath.SetUTF8("/tmp/old");
    (void)settings.traceFilePath.GetUTF16();
    services->ops->globalsField(services, kSupportFieldTracePath, &field);
    EXPECT_STREQ(*static_cast<char**>(field), "/tmp/old");
    zvm::systemFree(*static_cast<char**>(field));
    *static_cast<char**>(field) = static_cast<char*>(zvm::systemAlloc(8));
    std::memcpy(*static_cast<char**>(field), "/tmp/nw", 8);
    // The other forms were dropped, so they follow the new text.
    const std::u16string wide(settings.traceFilePath.GetUTF16());
    EXPECT_EQ(wide, u"/tmp/nw");

    services->ops->globalsField(services, kSupportFieldReport, &field);
    EXPECT_EQ(field, &settings.supportReport);
    EXPECT_EQ(settings.supportReport, nullptr);
}

}  // namespace
