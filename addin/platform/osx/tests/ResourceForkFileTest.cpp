#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/ResourceFork.h"
#include "core/testing/ResourceForkBuilder.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"

namespace {

class CollectingDigest : public ComponentDigest {
public:
    bool Update(const void* bytes, size_t length) override {
        fed.append(static_cast<const char*>(bytes), length);
        return true;
    }
    std::string fed;
};

class ResourceForkFileTest : public ::testing::Test {
protected:
    ZorvelFileString Component() const { return ZorvelFileString((folder.path() + "/Component").c_str()); }
    TempFolder folder;
    OSXFileSystem fs;
};

TEST_F(ResourceForkFileTest, ReadsTheCompanionFile) {
    ResourceForkBuilder builder;
    builder.Add("vers", 2, VersionResource("10.3 r2"));
    builder.Add("data", 128, "zip bytes");
    folder.Write("Component_rsrc", builder.Build());
    EXPECT_STREQ(ReadVersionString(fs, Component()).c_str(), "10.3.2.0");
    uint32_t length = 0;
    uint8_t* data = ReadDataResource(fs, Component(), &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "zip bytes");
    std::free(data);
    EXPECT_EQ(ReadResource(fs, ResourceForkPath(Component()), ResourceType("vers"), 3, &length), nullptr);
}

TEST_F(ResourceForkFileTest, MissingForksAndTypesGiveNothing) {
    EXPECT_STREQ(ReadVersionString(fs, Component()).c_str(), "");
    ResourceForkBuilder builder;
    builder.Add("data", 128, "x");
    folder.Write("Component_rsrc", builder.Build());
    EXPECT_STREQ(ReadVersionString(fs, Component()).c_str(), "");
    folder.Write("Component_rsrc", "");
    uint32_t length = 0;
    EXPECT_EQ(ReadDataResource(fs, Component(), &length), nullptr);
}

TEST_F(ResourceForkFileTest, WritesAndDigestsTheFork) {
    EXPECT_EQ(WriteResourceFork(fs, Component(), "fork", 4), kResourceForkWritten);
    EXPECT_EQ(folder.Read("Component_rsrc"), "fork");
    EXPECT_EQ(WriteResourceFork(fs, ZorvelFileString((folder.path() + "/missing/C").c_str()), "x", 1),
              kResourceForkWriteFailed);
    CollectingDigest nothing;
    DigestFileWithResourceFork(nothing, fs, Component());
    EXPECT_EQ(nothing.fed, "");  // no component file: not even the fork
    const std::string big(70000, 'b');
    folder.Write("Component", big);
    CollectingDigest digest;
    DigestFileWithResourceFork(digest, fs, Component());
    EXPECT_EQ(digest.fed, big + "fork");
}

}  // namespace
