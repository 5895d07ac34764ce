// Sound objects: the volume, pan and channel transform of the player or of a target clip, the
// object's own settings, and a refused loadSound answering through onLoad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "NativeCalls.h"
#include "core/SecurityContext.h"
#include "core/player/PlayerSound.h"

namespace {

using namespace NativeCalls;

std::vector<uint8_t> EmptyMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.ShowFrame();
    return movie.Finish(false);
}

std::string TraceTransform(const std::string& sound) {
    std::string code = Method(sound, "getTransform", {});
    for (const char* name : {"ll", "lr", "rr", "rl"})
        code += "pushDuplicate\npush \"" + std::string(name) + "\"\ngetMember\ntrace\n";
    return code + "pop\n";
}

TEST(SoundNativesTest, PanVolumeAndTransformOfATarget) {
    MoviePlay play(EmptyMovie(8));
    play.Run("", Method("_root", "createEmptyMovieClip", {"\"c\"", "1"}) + "pop\n" + Set("s", New("Sound", {"\"c\""})) +
                     Set("t", New("Sound", {"\"c\""})));
    struct Case {
        std::string code;
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        {TraceTransform("s") + Trace(Method("s", "getVolume", {})) + Trace(Method("s", "getPan", {})),
         {"100", "0", "100", "0", "100", "0"}},
        {Method("s", "setPan", {"50"}) + "pop\n" + Trace(Method("s", "getPan", {})), {"50"}},
        {Method("s", "setPan", {"-30"}) + "pop\n" + Trace(Method("s", "getPan", {})), {"-30"}},
        // No clamping: ll becomes -50, which reads back as a pan of 50.
        {Method("s", "setPan", {"150"}) + "pop\n" + Trace(Method("s", "getPan", {})) + TraceTransform("s"),
         {"50", "-50", "0", "100", "0"}},
        {Method("s", "setPan", {}) + "pop\n" + Trace(Method("s", "getPan", {})), {"0"}},
        {Method("s", "setVolume", {"250"}) + "pop\n" + Trace(Method("s", "getVolume", {})), {"250"}},
        {Method("s", "setVolume", {}) + "pop\n" + Trace(Method("s", "getVolume", {})), {"0"}},
        {Set("o", New("Object", {})) + SetMember("o", "lr", "push 40\n") +
             Method("s", "setTransform", {"@" + Get("o")}) + "pop\n" + TraceTransform("s"),
         {"100", "40", "100", "0"}},
        // Another Sound of the same clip shares its settings.
        {TraceTransform("t"), {"100", "40", "100", "0"}},
        {Method("s", "setTransform", {"7"}) + "pop\n" + TraceTransform("s"), {"100", "40", "100", "0"}},
        {Method("s", "setDuration", {"1000"}) + "pop\n" + Trace(Method("s", "getDuration", {})), {"undefined"}},
        {Trace(Get("s.checkPolicyFile")) + SetMember("s", "checkPolicyFile", "push true\n") +
             Trace(Get("s.checkPolicyFile")),
         {"false", "true"}},
        // Named for version 9 content only.
        {Trace(Method("s", "areSoundsInaccessible", {})), {"undefined"}},
        // A target that names nothing ends the call.
        {Set("n", New("Sound", {"\"nowhere\""})) + Trace(Method("n", "getVolume", {})), {"undefined"}},
        // The members need a Sound: Sound.prototype's own getVolume on a plain object does nothing.
        {Set("p", New("Object", {})) + SetMember("p", "v", Get("Sound.prototype.getVolume")) +
             Trace(Method("p", "v", {})),
         {"undefined"}},
    };
    for (const Case& c : cases) EXPECT_EQ(play.Run("", c.code), c.traced) << c.code;
}

TEST(SoundNativesTest, WithoutATargetTheGlobalTransformChanges) {
    MoviePlay play(EmptyMovie(8));
    PlayerSound* sound = play.player.GetPlayerSound();
    ASSERT_NE(sound, nullptr);
    play.Run("", Set("g", New("Sound", {})) + Method("g", "setVolume", {"30"}) + "pop\n" +
                     Method("g", "setPan", {"-20"}) + "pop\n");
    const SoundXform x = sound->GlobalSoundXform();
    EXPECT_EQ(x.volume, 30);
    EXPECT_EQ(x.ll, 100);
    EXPECT_EQ(x.rr, 80);
    EXPECT_EQ(play.Run("", Trace(Method("g", "getVolume", {}))), std::vector<std::string>{"30"});
    EXPECT_EQ(
        MoviePlay(EmptyMovie(9)).Run("", Set("g", New("Sound", {})) + Trace(Method("g", "areSoundsInaccessible", {}))),
        std::vector<std::string>{"false"});
}

TEST(SoundNativesTest, ARefusedLoadAnswersAtOnce) {
    MoviePlay play(EmptyMovie(8));
    SecurityContext context;
    context.url = "http://example.org/movie.dwz";
    play.in().SetSecurityContext(&context, &context);
    const std::string onLoad = SetMember(
        "s", "onLoad",
        "defineFunction \"\" \"ok\" olEnd\npush \"loaded \"\npush \"ok\"\ngetVariable\nadd2\ntrace\nolEnd:\n");
    EXPECT_EQ(play.Run("", Set("s", New("Sound", {})) + onLoad + Method("s", "loadSound", {"\"javascript:x()\""}) +
                               "pop\n" + Trace(Get("s.duration") + "typeOf\n")),
              (std::vector<std::string>{"loaded false", "undefined"}));
}

}  // namespace
