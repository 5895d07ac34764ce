// A movie's symbol-class map: first bindings win both ways, the has-class flag follows the
// character's entry, and every class the map took is let go exactly once, whether the movie or
// the owner goes first.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/SymbolClassMap.h"

namespace {

// Counts the references it hands out and gets back.
class CountingOwner : public SymbolClassOwner {
public:
    void ReleaseSymbolClass(void* cls) override { --held[cls]; }
    void SymbolClassMapGone(SymbolClassMap* map) override { gone.push_back(map); }
    void Bound(void* cls) { ++held[cls]; }
    std::map<void*, int> held;
    std::vector<SymbolClassMap*> gone;
};

TEST(SymbolClassMapTest, FirstBindingsWinAndTheFlagFollowsTheCharacter) {
    CountingOwner owner;
    SymbolClassMap map(&owner);
    SCharacter a, b;
    int classA = 0, classB = 0;  // stand-ins for class objects
    int traitsA = 0, traitsB = 0;
    ASSERT_TRUE(map.Bind(&a, &traitsA, &classA));
    owner.Bound(&classA);
    EXPECT_TRUE(a.hasClass);
    // Another class for a bound character is refused; the class still finds its first character.
    EXPECT_FALSE(map.Bind(&a, &traitsB, &classB));
    EXPECT_EQ(map.ClassOf(&a), &classA);
    EXPECT_EQ(map.CharacterOf(&traitsB), &a);
    // A bound class takes a second character, which builds from its first.
    ASSERT_TRUE(map.Bind(&b, &traitsA, &classA));
    owner.Bound(&classA);
    EXPECT_EQ(map.ClassOf(&b), &classA);
    EXPECT_EQ(map.CharacterOf(&traitsA), &a);
    // Unbinding the first character lets its class go and frees the class's entry of it.
    map.Unbind(&a, &traitsA);
    EXPECT_FALSE(a.hasClass);
    EXPECT_EQ(map.ClassOf(&a), nullptr);
    EXPECT_EQ(map.CharacterOf(&traitsA), nullptr);
    EXPECT_EQ(owner.held[&classA], 1);
    // Unbinding what is not bound does nothing.
    map.Unbind(&a, &traitsA);
    EXPECT_EQ(owner.held[&classA], 1);
    EXPECT_FALSE(map.Bind(nullptr, &traitsA, &classA));
    EXPECT_FALSE(map.Bind(&a, &traitsA, nullptr));
}

TEST(SymbolClassMapTest, TheMapGoesWithItsMovieAndLetsGoOfItsClasses) {
    CorePlayer player;
    CountingOwner owner;
    int cls = 0, traits = 0;
    SymbolClassMap* made = nullptr;
    {
        ScriptPlayer movie(&player);
        EXPECT_EQ(movie.SymbolClasses(), nullptr);
        SCharacter* character = movie.CreateCharacter(7);
        ASSERT_NE(character, nullptr);
        made = movie.MakeSymbolClasses(&owner);
        EXPECT_EQ(movie.MakeSymbolClasses(&owner), made);
        ASSERT_TRUE(made->Bind(character, &traits, &cls));
        owner.Bound(&cls);
    }
    EXPECT_EQ(owner.held[&cls], 0);
    EXPECT_EQ(owner.gone, std::vector<SymbolClassMap*>{made});
}

TEST(SymbolClassMapTest, AnOwnerThatGoesFirstLeavesTheMapEmpty) {
    CountingOwner owner;
    SCharacter a;
    int cls = 0, traits = 0;
    {
        SymbolClassMap map(&owner);
        ASSERT_TRUE(map.Bind(&a, &traits, &cls));
        owner.Bound(&cls);
        map.Detach();
        EXPECT_EQ(owner.held[&cls], 0);
        EXPECT_FALSE(a.hasClass);
        EXPECT_TRUE(map.empty());
        EXPECT_EQ(map.owner(), nullptr);
    }
    // The detached map told no one when it went.
    EXPECT_TRUE(owner.gone.empty());
    EXPECT_EQ(owner.held[&cls], 0);
}

}  // namespace
