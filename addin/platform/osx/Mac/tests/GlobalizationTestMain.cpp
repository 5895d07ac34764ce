// One page heap for the whole program (the locale cache lives as long as the process's runtime)
// and a fixed current locale, so that results do not depend on the machine's settings.
#include <gtest/gtest.h>

#include "GlobalizationTestSupport.h"
#include "platform/osx/Mac/PlatformLocale.h"
#include "platform/osx/Mac/ServiceLocales.h"
#include "vm/memory/GCHeap.h"

namespace {

class GlobalizationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
        setCurrentLocaleForTesting(kTestCurrentLocale);
    }
    void TearDown() override {
        unloadAvailableLocales();
        zvm::GCHeap::destroy();
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GlobalizationEnvironment);
    return RUN_ALL_TESTS();
}
