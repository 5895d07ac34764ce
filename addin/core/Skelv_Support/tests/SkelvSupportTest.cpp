#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/Skelv_Support/SkelvSupport.h"
#include "modules/text/SkelvFont.h"
#include "vm/memory/GCHeap.h"

namespace {

class SkelvSupportTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (zvm::GCHeap::instance() == nullptr) zvm::GCHeap::init(zvm::GCHeapConfig());
    }
    // Font lookups leave fontconfig's caches behind until it is finished.
    void TearDown() override { FcFini(); }
};

}  // namespace

TEST_F(SkelvSupportTest, HostCallbacksAllocateFromTheFixedAllocator) {
    SkelvSupport support;
    EXPECT_EQ(support.constructionError(), 0);
    SkelvHostOps* ops = support.hostOps();
    auto* block = static_cast<uint8_t*>(ops->Allocate(ops, 100));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) block[i] = static_cast<uint8_t>(i);
    auto* bigger = static_cast<uint8_t*>(ops->Reallocate(ops, block, 5000));
    ASSERT_NE(bigger, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(bigger[i], i);
    ops->Free(ops, bigger);
    ops->Free(ops, nullptr);
    for (int option = 0; option < 4; ++option) EXPECT_EQ(ops->GetOption(ops, option), 1);
    EXPECT_EQ(ops->GetOption(ops, 4), 0);
    SkelvError error = 0;
    SkelvFont* builtin = support.GetBuiltinFont(&error);
    ASSERT_NE(builtin, nullptr) << error;
    EXPECT_EQ(support.GetBuiltinFont(&error), builtin);
    const uint16_t name[] = {'N', 'o', ' ', 'S', 'u', 'c', 'h'};
    EXPECT_EQ(support.FindSystemFont(name, 7, false, false), nullptr);
    support.MemoryStatusChanged(0);
}

TEST_F(SkelvSupportTest, ErrorCodesAndOffsets) {
    EXPECT_EQ(SkelvSupport::ScriptErrorFor(0), 0);
    EXPECT_EQ(SkelvSupport::ScriptErrorFor(0x0101), 1000);
    EXPECT_EQ(SkelvSupport::ScriptErrorFor(0x0102), 2161);
    struct Case {
        int rotation;
        int32_t x, y;
    };
    const Case cases[] = {{0, 13, 24}, {1, 6, 23}, {2, 7, 16}, {3, 14, 17}, {7, 13, 24}};
    for (const Case& c : cases) {
        int32_t x = 0, y = 0;
        RotateOffset(10, 20, c.rotation, 3, 4, &x, &y);
        EXPECT_EQ(x, c.x) << c.rotation;
        EXPECT_EQ(y, c.y) << c.rotation;
    }
    LayoutDumpWriter writer(2);
    writer.WriteIndented("<line ");
    writer.WriteFixed("ascent=", 2048 * 3 + 1);
    writer.Write(" ");
    writer.WriteFixed("x=", -1024);
    writer.WriteBool(" ltr=", true);
    writer.WriteRotation(" rotation=", 1);
    EXPECT_EQ(writer.text(), "    <line ascent=3.00048828125 x=-0.50000000000 ltr=y rotation=270");
}

TEST_F(SkelvSupportTest, BusyTokenSerialisesUsers) {
    SkelvSupport support;
    bool held = support.Acquire(false);
    ASSERT_TRUE(held);
    EXPECT_FALSE(support.Acquire(true));
    std::atomic<bool> entered{false};
    std::thread other([&] {
        bool mine = support.Acquire(false);
        entered = true;
        support.Release(&mine);
    });
    EXPECT_FALSE(entered.load());
    support.Release(&held);
    EXPECT_FALSE(held);
    other.join();
    EXPECT_TRUE(entered.load());
    bool again = support.Acquire(true);
    EXPECT_TRUE(again);
    support.Release(&again);
}
