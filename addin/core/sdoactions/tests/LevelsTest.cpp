// Levels and movies in a clip's place without a network: target paths through levels and loaded
// clips, the level rules, movies loaded from local files (with _root and _lockroot), a root
// movie that rewinds under its levels, and unload code that unloads its own level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoadedMovies.h"
#include "core/URLRequest.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/SObject.h"
#include "core/sobject/testing/WholeMovie.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace loadedmovies;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Lines = std::vector<std::string>;

constexpr const char* kRootUrl = "http://movies.example/root.dwz";
constexpr uint16_t kInnerId = 3;
constexpr uint16_t kOuterId = 4;

// A movie whose clip "a" holds a clip "b"; frame 0 runs the script. Two frames.
std::vector<uint8_t> NestedMovie(const std::string& frameScript = "") {
    const int32_t side = kStagePixels * kTwips;
    DwzWriter movie(8, SRECT{0, side, 0, side}, 12 << 8);
    DwzWriter inner(8, SRECT{}, 0);
    inner.ShowFrame();
    movie.DefineSprite(kInnerId, inner);
    DwzWriter outer(8, SRECT{}, 0);
    const std::string a = "a", b = "b";
    GeomMatrix origin = At(0, 0);
    outer.PlaceObject2(1, kInnerId, &origin, nullptr, &b);
    outer.ShowFrame();
    movie.DefineSprite(kOuterId, outer);
    movie.PlaceObject2(1, kOuterId, &origin, nullptr, &a);
    if (!frameScript.empty()) movie.DoAction(Assemble(frameScript));
    movie.ShowFrame();
    movie.ShowFrame();
    return movie.Finish(false);
}

void Push(ScriptPlayer* movie, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(PushWholeMovie(movie, bytes)); }

// The target path of the clip at the path from the root.
std::string PathOf(Stage& s, const std::string& clip, char separator, bool lockRoot) {
    std::string out;
    ScriptThread* t = s.Clip(clip);
    EXPECT_NE(t, nullptr) << clip;
    s.player.GetTargetPath(&out, t, separator, lockRoot);
    return out;
}

TEST(LevelsTest, TargetPathsNameTheLevelOrTheClipALoadedMovieStandsIn) {
    Stage s(kRootUrl, RootMovie(""));
    Push(s.player.GetOrCreateLevel(s.player.GetDisplayList(), 2, false, false), NestedMovie());
    ScriptPlayer* inClip = s.player.ReplaceClipWithMovie(s.Clip("holder"));
    Push(inClip, NestedMovie(SetMember("this", "_lockroot", Bool(true))));
    s.player.DoActions(0);
    struct Case {
        const char* clip;
        char separator;
        bool lockRoot;
        const char* path;
    };
    const Case cases[] = {
        {"_level2.a.b", '/', false, "_level2/a/b"}, {"_level2.a.b", '.', false, "_level2.a.b"},
        {"_level2", '/', false, "_level2"},         {"_level2", '.', false, "_level2"},
        {"holder.a.b", '/', false, "/holder/a/b"},  {"holder.a.b", '.', false, "_level0.holder.a.b"},
        {"holder.a.b", '/', true, "/a/b"},          {"holder", '/', false, "/holder"},
        {"_level0.holder.a", '.', true, "_root.a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathOf(s, c.clip, c.separator, c.lockRoot), c.path) << c.clip << " " << c.separator << c.lockRoot;
    // The loaded movie stands where the holder stood, under its name.
    SObject* object = inClip->RootObject();
    EXPECT_EQ(object->m_depth, 2);
    EXPECT_EQ(object->m_matrix.tx, kHolderAt * kTwips);
    EXPECT_EQ(object->m_character->id, CorePlayer::kLoadedMovieCharacterId);
}

TEST(LevelsTest, ReservedLevelsAndLevelZeroUnderTheSettingsDialogNeedForce) {
    struct Case {
        const char* name;
        int32_t level;
        bool force;
        bool dialogOpen;
        bool made;
    };
    const Case cases[] = {
        {"a plain level", 5, false, false, true},
        {"the first reserved level", CorePlayer::kFirstReservedLevel, false, false, false},
        {"the first reserved level, forced", CorePlayer::kFirstReservedLevel, true, false, true},
        {"the last reserved level, forced", CorePlayer::kFirstReservedLevel + 2, true, false, true},
        {"past the reserved levels", CorePlayer::kFirstReservedLevel + 3, true, false, false},
        {"a negative level", -1, true, false, false},
        {"above the levels with depths", CorePlayer::kMaxLevel + 1, true, false, false},
        {"level 0 under the dialog", 0, false, true, false},
        {"level 0 under the dialog, forced", 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s(kRootUrl, RootMovie(""));
        s.player.settingsDialogOpen = c.dialogOpen;
        ScriptPlayer* movie = s.player.GetOrCreateLevel(s.player.GetDisplayList(), c.level, true, c.force);
        EXPECT_EQ(movie != nullptr, c.made);
        if (movie == nullptr || c.level == 0) continue;
        EXPECT_EQ(s.player.FindLevel(c.level), movie);
        std::string version;
        EXPECT_TRUE(s.player.GetVariableText(movie, "$version", &version));
        EXPECT_EQ(version, CorePlayer::kVersionText);
    }
}

TEST(LevelsTest, LocalMoviesLoadIntoALevelAndAClipAndLockRootKeepsTheirOwnRoot) {
    quenth::testpeers::TempDirectory dir("legacy-local-loads");
    Write(dir.Path() / "level movie.dwz", LoadedMovie("level", kRed, kLevelBoxAt, kLevelBoxAt));
    Write(dir.Path() / "clip.dwz", LoadedMovie("clip", kBlue, 0, 0, true));
    const std::string base = "file://" + dir.Path().string() + "/";
    Stage s(base + "root.dwz",
            RootMovie(LoadInto("level%20movie.dwz", "_level1", false) + LoadInto(base + "clip.dwz", "holder", true)));
    EXPECT_THAT(s.Loads(), UnorderedElementsAre("level 0 undefined outer _level1", "clip 0 undefined outer /"));
    const int32_t levelBox = kLevelBoxAt + kBoxPixels / 2, clipBox = kHolderAt + kBoxPixels / 2;
    EXPECT_EQ(s.player.PixelAt(levelBox, levelBox), kRed & 0xFFFFFFu);
    EXPECT_EQ(s.player.PixelAt(clipBox, clipBox), kBlue & 0xFFFFFFu);
    // With _lockroot set the loaded movie is its own root, in its paths too. A file that is not
    // there, and a path whose escape would hide a NUL, load nothing.
    s.Run(LoadInto(base + "missing.dwz", "_level3", false) + LoadInto(base + "clip%00.dwz", "_level4", false));
    EXPECT_THAT(s.Loads(), ElementsAre());
    EXPECT_EQ(s.player.FindLevel(3), nullptr);
    EXPECT_EQ(s.player.FindLevel(4), nullptr);
}

// A reset drops what the old content is still loading: it never arrives under the new root.
TEST(LevelsTest, AResetDropsTheLoadsUnderWay) {
    quenth::testpeers::TempDirectory dir("legacy-reset-loads");
    Write(dir.Path() / "level.dwz", LoadedMovie("level", kRed, kLevelBoxAt, kLevelBoxAt));
    const std::string base = "file://" + dir.Path().string() + "/";
    Stage s(base + "root.dwz", RootMovie(LoadInto("level.dwz", "_level1", false)));
    s.player.DoURLRequests(0);
    ASSERT_TRUE(s.player.MovieLoadsPending());
    s.player.ResetPlayer(true);
    EXPECT_FALSE(s.player.MovieLoadsPending());
    s.player.StepMovieLoads(0);
    EXPECT_EQ(s.player.FindLevel(1), nullptr);
    EXPECT_EQ(s.player.PixelAt(kLevelBoxAt + kBoxPixels / 2, kLevelBoxAt + kBoxPixels / 2), kBackground);
}

TEST(LevelsTest, LevelsStayWhenTheRootMovieRewindsAndGoWhenThePlayerResets) {
    Stage s(kRootUrl, NestedMovie());
    ScriptPlayer* level = s.player.GetOrCreateLevel(s.player.GetDisplayList(), 1, false, false);
    Push(level, LoadedMovie("level", kRed, kLevelBoxAt, kLevelBoxAt));
    s.player.DoActions(0);
    const int32_t levelBox = kLevelBoxAt + kBoxPixels / 2;
    EXPECT_EQ(s.player.PixelAt(levelBox, levelBox), kRed & 0xFFFFFFu);
    // Back to frame 0: the root's frames are built again from the first; the level is not its.
    s.player.RootMovie()->GotoFrame(1);
    s.player.RootMovie()->GotoFrame(0);
    ASSERT_EQ(s.player.FindLevel(1), level);
    EXPECT_EQ(level->RootObject()->m_parent, s.player.GetDisplayList()->Root());
    EXPECT_EQ(s.player.PixelAt(levelBox, levelBox), kRed & 0xFFFFFFu);
    EXPECT_NE(s.Clip("a.b"), nullptr);
    s.player.ResetPlayer(true);
    EXPECT_EQ(s.player.FindLevel(1), nullptr);
    // Only the hidden library levels stay: they live with their global objects.
    for (ScriptPlayer* movie : s.player.levelMovies) EXPECT_EQ(movie->HiddenKind(), ScriptPlayer::kLibraryLevel);
    EXPECT_EQ(s.player.PixelAt(levelBox, levelBox), kBackground);
    // The fresh root movie has its $version again.
    std::string version;
    EXPECT_TRUE(s.player.GetVariableText(s.player.RootMovie(), "$version", &version));
    EXPECT_EQ(version, CorePlayer::kVersionText);
}

// The built-in library movie plays at the hidden level 15999 of the level table; content that
// loads, names, unloads or draws level 15999 meets only a level of its own.
TEST(LevelsTest, TheLibraryMoviePlaysAtAHiddenLevelContentNeverMeets) {
    Stage s(kRootUrl, RootMovie(""));
    ScriptPlayer* library = s.player.FindHiddenLevel(ScriptPlayer::kLibraryLevel, CorePlayer::kGlobalLevel);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->RootObject(), nullptr);
    EXPECT_NE(library->ScriptData(), nullptr);
    EXPECT_EQ(library->FrameCount(), 1);
    EXPECT_EQ(library->Flags() & ScriptThread::kPlaying, 0);
    for (const char separator : {'.', '/'}) {
        std::string path;
        EXPECT_TRUE(s.player.GetTargetPath(&path, library, separator, false));
        EXPECT_EQ(path, "_global") << separator;
    }
    SObject* displayRoot = s.player.GetDisplayList()->Root();
    const int32_t depth = CorePlayer::LevelDepth(CorePlayer::kGlobalLevel);
    EXPECT_EQ(s.player.FindLevel(CorePlayer::kGlobalLevel), nullptr);
    EXPECT_EQ(displayRoot->FindChild(depth), nullptr);
    const std::string classesWork = Trace(New("Array", {Num(1), Num(2), Num(3)}) + Str("length") + "getMember\n") +
                                    Trace(CallMethod("Math", "max", {Num(2), Num(5)}));
    EXPECT_THAT(s.Run(Trace(Get("_level15999") + "typeOf\n") + classesWork), ElementsAre("undefined", "3", "5"));
    // Nothing to unload at 15999 for content.
    s.Run(LoadInto("", "_level15999", false));
    EXPECT_THAT(s.Loads(), ElementsAre());
    EXPECT_EQ(s.player.FindHiddenLevel(ScriptPlayer::kLibraryLevel, CorePlayer::kGlobalLevel), library);

    // Content's own level 15999 is drawn, named and unloaded; the library level stays as it was.
    ScriptPlayer* content =
        s.player.GetOrCreateLevel(s.player.GetDisplayList(), CorePlayer::kGlobalLevel, false, false);
    ASSERT_NE(content, library);
    Push(content, LoadedMovie("content", kRed, kLevelBoxAt, kLevelBoxAt));
    s.player.DoActions(0);
    EXPECT_EQ(s.player.FindLevel(CorePlayer::kGlobalLevel), content);
    EXPECT_EQ(displayRoot->FindChild(depth), content->RootObject());
    const int32_t box = kLevelBoxAt + kBoxPixels / 2;
    EXPECT_EQ(s.player.PixelAt(box, box), kRed & 0xFFFFFFu);
    EXPECT_THAT(s.Run(Trace(Get("_level15999") + "typeOf\n")), ElementsAre("movieclip"));
    s.Run(LoadInto("", "_level15999", false));
    EXPECT_THAT(s.Loads(), ElementsAre("content unloaded"));
    EXPECT_EQ(s.player.FindLevel(CorePlayer::kGlobalLevel), nullptr);
    EXPECT_EQ(s.player.PixelAt(box, box), kBackground);
    EXPECT_EQ(s.player.FindHiddenLevel(ScriptPlayer::kLibraryLevel, CorePlayer::kGlobalLevel), library);
    EXPECT_THAT(s.Run(classesWork), ElementsAre("3", "5"));

    // A reset keeps it with its global object, out of the frame steps as before.
    s.player.ResetPlayer(true);
    s.player.AdvanceLevels();
    EXPECT_EQ(s.player.FindHiddenLevel(ScriptPlayer::kLibraryLevel, CorePlayer::kGlobalLevel), library);
    EXPECT_EQ(library->CurrentFrame(), 0);
    EXPECT_THAT(s.Run(classesWork), ElementsAre("3", "5"));
}

TEST(LevelsTest, UnloadCodeThatUnloadsOrRemovesItsOwnLevelEndsItOnce) {
    const std::string cases[] = {
        "unloadMovieNum",
        "removeMovieClip",
    };
    for (const std::string& how : cases) {
        SCOPED_TRACE(how);
        Stage s(kRootUrl, RootMovie(""));
        ScriptPlayer* level = s.player.GetOrCreateLevel(s.player.GetDisplayList(), 1, false, false);
        const std::string again = how == "unloadMovieNum" ? LoadInto("", "_level1", false)
                                                          : CallMethod("_level1", "removeMovieClip", {}) + "pop\n";
        Push(level,
             NestedMovie(SetMember("this", "onUnload", Function("unloadEnd", {}, Trace(Str("unloading")) + again))));
        s.player.DoActions(0);
        EXPECT_THAT(s.Run(CallMethod("_level1", "removeMovieClip", {}) + "pop\n"), ElementsAre("unloading"));
        EXPECT_EQ(s.player.FindLevel(1), nullptr);
        EXPECT_THAT(s.Loads(), ElementsAre());
        EXPECT_THAT(s.Run(Trace(Get("_level1") + "typeOf\n")), ElementsAre("undefined"));
    }
}

}  // namespace

namespace {

// A loaded movie whose first frame removes its own movie, then goes on with its code.
std::vector<uint8_t> SelfRemovingMovie() {
    const int32_t side = kStagePixels * kTwips;
    DwzWriter movie(8, SRECT{0, side, 0, side}, 12 << 8);
    movie.DoAction(Assemble(Trace(Str("removing")) + CallMethod("this", "removeMovieClip", {}) + "pop\n" +
                            Trace(Str("after ") + Str("x") + "add2\n")));
    movie.ShowFrame();
    return movie.Finish(false);
}

TEST(LevelsTest, AMovieThatRemovesItselfFromItsOwnFrameCodeEndsAfterTheCode) {
    for (const bool level : {true, false}) {
        SCOPED_TRACE(level ? "level" : "clip");
        Stage s(kRootUrl, RootMovie(""));
        ScriptPlayer* movie = nullptr;
        if (level) {
            movie = s.player.GetOrCreateLevel(s.player.GetDisplayList(), 1, false, false);
        } else {
            s.Run(CallMethod("this", "createEmptyMovieClip", {Str("made"), Num(1)}) + "pop\n");
            movie = s.player.ReplaceClipWithMovie(s.Clip("made"));
        }
        s.trace.lines.clear();
        Push(movie, SelfRemovingMovie());
        s.player.DoActions(0);
        EXPECT_THAT(s.trace.lines, ElementsAre("removing", "after x"));
        s.player.DoURLRequests(0);
        EXPECT_EQ(s.player.FindLevel(1), nullptr);
        EXPECT_EQ(s.Clip(level ? "_level1" : "made"), nullptr);
    }
}

TEST(LevelsTest, LoadsIntoSlashNameTheLevelOfTheCodeThatAsks) {
    Stage s(kRootUrl, RootMovie(""));
    Push(s.player.GetOrCreateLevel(s.player.GetDisplayList(), 3, false, false), NestedMovie());
    ScriptPlayer* inClip = s.player.ReplaceClipWithMovie(s.Clip("holder"));
    Push(inClip, NestedMovie());
    s.player.DoActions(0);
    struct Case {
        const char* from;
        const char* target;
    };
    // Content loaded into a clip's place climbs to the root of the level around it.
    const Case cases[] = {{"", "_level0"}, {"_level3.a.b", "_level3"}, {"_level3", "_level3"}, {"holder.a", "_level0"}};
    for (const Case& c : cases) {
        ScriptThread* from = c.from[0] != 0 ? s.Clip(c.from) : s.player.RootMovie();
        ASSERT_NE(from, nullptr) << c.from;
        std::vector<uint8_t> code = Assemble(LoadInto("m.dwz", "/", true));
        s.player.Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), 8, from);
        ASSERT_NE(s.player.urlRequestHead, nullptr) << c.from;
        EXPECT_EQ(s.player.urlRequestHead->target, c.target) << c.from;
        s.player.DoURLRequests(1);
    }
}

}  // namespace
