// The randomized mutator against its shadow model, in every collection mode and at every slice
// boundary, and the model catching a missed barrier.
#include "VMMemoryFixture.h"

#include "vm/memory/testing/GCMutatorModel.h"

#include <random>
#include <string>
#include <vector>

namespace zvm::testing {
namespace {

std::string joined(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& p : problems) {
        text += p + "\n";
    }
    return text;
}

struct ModeCase {
    const char* name;
    uint32_t mode;
    uint32_t markStackSegments;
};

class GCModelBoundaryTest : public HeapFixture {};

class GCModelTest : public HeapFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(GCModelTest, RandomMutationsKeepEveryReachableObjectIntact) {
    GCConfig config;
    config.mode = GetParam().mode;
    config.maxMarkStackSegments = GetParam().markStackSegments;
    // A small threshold so that allocation itself drives collection work.
    config.initialSize = 4;
    GC gc(&heap(), config);
    GCThreadScope scope(&gc);
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        GCMutatorModel model(&gc);
        std::vector<uint8_t> ops(3000);
        for (uint8_t& byte : ops) {
            byte = static_cast<uint8_t>(random());
        }
        model.run(ops.data(), ops.size());
        model.collectAndCheckStrict();
        ASSERT_TRUE(model.problems().empty()) << "seed " << seed << "\n" << joined(model.problems());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, GCModelTest,
                         ::testing::Values(ModeCase{"Off", GCConfig::kOff, 0}, ModeCase{"Greedy", GCConfig::kGreedy, 0},
                                           ModeCase{"Incremental", GCConfig::kIncremental, 0},
                                           ModeCase{"StopTheWorld", GCConfig::kNonIncremental, 0},
                                           ModeCase{"TinyMarkStack", GCConfig::kIncremental, 1}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Builds a chain under one exactly traced container, then interrupts marking after every
// possible number of items and rewires the graph before finishing.
TEST_F(GCModelBoundaryTest, EverySliceBoundarySurvivesRewiringDuringMarking) {
    GCConfig config;
    config.initialSize = 1024;
    GC gc(&heap(), config);
    GCThreadScope scope(&gc);
    for (uint32_t boundary = 0; boundary < 24; ++boundary) {
        GCMutatorModel model(&gc);
        for (int i = 0; i < 8; ++i) {
            model.setRoot(i, model.newObject(i % 2 == 0 ? GCMutatorModel::kExact : GCMutatorModel::kConservative));
        }
        for (int i = 0; i < 7; ++i) {
            model.link(model.root(i), 0, model.root(i + 1));
        }
        gc.beginMarking();
        for (uint32_t i = 0; i < boundary; ++i) {
            gc.markSliceItems(1);
        }
        // Move the tail of the chain under the (probably marked) head and drop its roots.
        void* fresh = model.newObject(GCMutatorModel::kExact);
        model.link(model.root(0), 1, fresh);
        model.link(fresh, 0, model.root(7));
        for (int i = 1; i < 8; ++i) {
            model.setRoot(i, nullptr);
        }
        gc.finishMarking(false, true);
        model.check();
        model.collectAndCheckStrict();
        ASSERT_TRUE(model.problems().empty()) << "boundary " << boundary << "\n" << joined(model.problems());
    }
}

TEST_F(GCModelBoundaryTest, TheModelCatchesAStoreThatSkipsTheBarrier) {
    GCConfig config;
    config.initialSize = 1024;
    GC gc(&heap(), config);
    GCThreadScope scope(&gc);
    GCMutatorModel model(&gc, true);
    void* container = model.newObject(GCMutatorModel::kExact);
    model.setRoot(0, container);
    gc.beginMarking();
    while (gc.isMarking() && (*gc.markByte(container) & kMark) == 0) {
        gc.markSliceItems(1);
    }
    void* hidden = model.newObject(GCMutatorModel::kExact);
    model.setRoot(1, hidden);
    model.link(container, 0, hidden);
    model.setRoot(1, nullptr);
    gc.finishMarking(false, true);
    model.check();
    EXPECT_FALSE(model.problems().empty());
    // Forget the dangling edge before the collector's own teardown traces it.
    model.setRoot(0, nullptr);
}

}  // namespace
}  // namespace zvm::testing
