#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/Skelv_Support/SkelvSupport.h"
#include "core/Skelv_Support/TextSupport.h"
#include "vm/memory/GCHeap.h"

namespace {

// Players on several threads may reach the text support first together: all get the same one,
// and after it is released the next use makes a fresh one that works.
TEST(TextSupport, OneSupportForEveryThreadUntilReleased) {
    if (zvm::GCHeap::instance() == nullptr) zvm::GCHeap::init(zvm::GCHeapConfig());
    SkelvSupport* seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i) threads[i] = std::thread([&seen, i] { seen[i] = &GetTextSupport(); });
    for (std::thread& t : threads) t.join();
    for (SkelvSupport* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_FALSE(CanOpenSystemFont(u"", false, false));
    EXPECT_FALSE(CanOpenSystemFont(u"No Such Family Here", true, false));
    DestroyTextSupport();
    SkelvError error = 0;
    EXPECT_NE(GetTextSupport().GetBuiltinFont(&error), nullptr);
    EXPECT_EQ(error, 0);
    DestroyTextSupport();
    FcFini();
}

}  // namespace
