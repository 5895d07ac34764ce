// What the program installs before it makes its first player: every component the playback path
// asks the engine for can be made.
#include <gtest/gtest.h>

#include "mediasdk/engine/MediaEngine.h"
#include "products/player/QuenthAddIn/AddinInstalls.h"

namespace {

TEST(AddinInstalls, ThePlaybackPathsComponentsCanBeMade) {
    InstallAddinLibraries();
    mediasdk::MediaEngine* engine = mediasdk::MediaEngine::instance();
    ASSERT_NE(engine, nullptr);
    // The parameter-set parsers measure a stream before the engine lets its format play.
    for (const int32_t type :
         {mediasdk::kH264ParameterSetParser, mediasdk::kHEVCParameterSetParser, mediasdk::kAudioRateProcessor}) {
        SCOPED_TRACE(type);
        mediasdk::MediaComponent* made = engine->createComponent(type);
        EXPECT_NE(made, nullptr);
        if (made != nullptr) engine->destroyComponent(made);
    }
    engine->release();
}

}  // namespace
