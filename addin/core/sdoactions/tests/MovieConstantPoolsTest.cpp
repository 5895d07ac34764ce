// Constant pools of movies' actions: the same action gives the same pool each time it runs, a
// movie made where another was sees none of the other's, and blocks outside movie data read
// their own bytes each time.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/sdoactions/MovieConstantPools.h"
#include "core/splay/ScriptPlayer.h"

namespace {

using Lines = std::vector<std::string>;

// The bytes a ConstantPool action of these two names carries.
std::vector<uint8_t> PoolData(const std::string& a, const std::string& b) {
    std::vector<uint8_t> data{2, 0};
    for (const std::string& s : {a, b}) {
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
    }
    return data;
}

// Two frames, the first running a block with its own pool: each loop of the timeline runs the
// same action again.
std::vector<uint8_t> LoopingPoolMovie() {
    DwzWriter movie(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    movie.DoAction(Assemble("constantPool \"first\" \"second\"\npush c:1 c:0\nadd2\ntrace"));
    movie.ShowFrame();
    movie.ShowFrame();
    return movie.Finish(false);
}

TEST(MovieConstantPoolsTest, TheSameActionGivesTheSamePoolOnEveryRun) {
    MoviePlay play(LoopingPoolMovie());
    EXPECT_EQ(play.trace.lines, Lines{"secondfirst"});
    ScriptPlayer& movie = play.movie();
    const uint8_t* data = movie.ScriptData();
    const std::vector<uint8_t> pool = PoolData("first", "second");
    const uint8_t* at = std::search(data, data + movie.ScriptLength(), pool.begin(), pool.end());
    ASSERT_NE(at, data + movie.ScriptLength());
    const ScriptString* offset = play.in().Heap().Intern(std::to_string(at - data));
    const std::shared_ptr<MovieConstantPools::Pool> made = play.in().MoviePools().Find(&movie, offset);
    ASSERT_NE(made, nullptr);
    for (int loop = 0; loop < 3; ++loop) {
        play.trace.lines.clear();
        play.Advance();
        play.Advance();
        EXPECT_EQ(play.trace.lines, Lines{"secondfirst"}) << loop;
        EXPECT_EQ(play.in().MoviePools().Find(&movie, offset).get(), made.get()) << loop;
    }
    EXPECT_EQ(play.in().MoviePools().TableCount(), 1u);
}

// A movie freed and another made in its storage: the same address, a new movie.
TEST(MovieConstantPoolsTest, AMovieMadeWhereAnotherWasStartsWithoutItsPools) {
    ScriptHeap heap;
    const ScriptString* offset = heap.Intern("17");
    MovieConstantPools pools;
    alignas(ScriptPlayer) unsigned char storage[sizeof(ScriptPlayer)];
    auto* first = new (storage) ScriptPlayer(nullptr);
    pools.Add(first, offset, std::make_shared<MovieConstantPools::Pool>(1, heap.Name("old")));
    ASSERT_NE(pools.Find(first, offset), nullptr);
    first->~ScriptPlayer();
    auto* second = new (storage) ScriptPlayer(nullptr);
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(storage));
    EXPECT_EQ(pools.Find(second, offset), nullptr);
    EXPECT_EQ(pools.TableCount(), 0u);
    // And the table of a movie gone goes once another movie's table is made.
    ScriptPlayer other(nullptr);
    pools.Add(second, offset, std::make_shared<MovieConstantPools::Pool>(1, heap.Name("new")));
    second->~ScriptPlayer();
    pools.Add(&other, offset, std::make_shared<MovieConstantPools::Pool>(1, heap.Name("other")));
    EXPECT_EQ(pools.TableCount(), 1u);
    ASSERT_NE(pools.Find(&other, offset), nullptr);
    EXPECT_EQ((*pools.Find(&other, offset))[0], heap.Name("other"));
}

// A function starts each call with the pool in effect where it was defined; a pool its body
// makes serves that call only.
TEST(MovieConstantPoolsTest, AFunctionsOwnPoolLastsOneCall) {
    ActionInterpreter in;
    const std::string source = R"(
        constantPool "outer"
        defineFunction "f" fEnd
        push c:0
        trace
        constantPool "inner"
        push c:0
        trace
      fEnd:
        push 0 "f"
        callFunction
        pop
        push 0 "f"
        callFunction
        pop
        push c:0
        trace
    )";
    EXPECT_EQ(ActionRun::Lines(7, source, &in), (Lines{"outer", "inner", "outer", "inner", "outer"}));
}

}  // namespace
