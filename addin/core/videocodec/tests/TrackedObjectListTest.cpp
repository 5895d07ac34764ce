// The tracked object list and a 2.5D quad's outline.
#include <gtest/gtest.h>

#include <vector>

#include "core/videocodec/Render3DQuad.h"
#include "core/videocodec/TrackedObjectList.h"

namespace {

class Counted : public TrackedObject {
public:
    Counted(TrackedObjectList* list, int64_t count, bool ok = true) : TrackedObject(list), m_count(count), m_ok(ok) {}
    void Apply() override {
        ++applied;
        if (selfDestruct) delete this;
    }
    bool Test() override { return m_ok; }
    int64_t Count() override { return m_count; }
    int applied = 0;
    bool selfDestruct = false;

private:
    int64_t m_count;
    bool m_ok;
};

TEST(TrackedObjectListTest, LinksSumsAndSelfRemoval) {
    TrackedObjectList list;
    EXPECT_TRUE(list.AllTrue());
    EXPECT_EQ(list.SumAll(), 0);
    {
        Counted only(&list, 3);
        EXPECT_EQ(list.head(), &only);
        EXPECT_EQ(list.tail(), &only);
    }
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);

    Counted a(&list, 1), b(&list, 20, false);
    auto* c = new Counted(&list, 300);
    c->selfDestruct = true;
    EXPECT_EQ(list.head(), c);
    EXPECT_EQ(list.tail(), &a);
    EXPECT_EQ(list.SumAll(), 321);
    EXPECT_FALSE(list.AllTrue());
    list.CallOnAll();  // c destroys itself on the way
    EXPECT_EQ(a.applied, 1);
    EXPECT_EQ(b.applied, 1);
    EXPECT_EQ(list.head(), &b);
    EXPECT_EQ(list.SumAll(), 21);

    auto* gone = new TrackedObjectList();
    Counted left(gone, 5);
    delete gone;  // unlinks, does not destroy
    EXPECT_EQ(left.owner(), nullptr);
    Counted loose(nullptr, 1);
    EXPECT_EQ(loose.owner(), nullptr);
}

TEST(Render3DQuadTest, OffsetOutline) {
    Render3DQuad quad;
    Render3DQuad::OffsetOutline(&quad, 5, 5);
    EXPECT_EQ(quad.outlineCount, 0);
    EXPECT_EQ(quad.outline[0][0], 0.0f);
    quad.outlineCount = 3;
    for (int i = 0; i < 4; ++i)
        quad.outline[i][0] = 1000.0f * i, quad.outline[i][1] = -3.0f * i, quad.outline[i][2] = 7;
    Render3DQuad::OffsetOutline(&quad, 12345, -678);
    EXPECT_EQ(quad.outline[2][0], 2000.0f + 12345);
    EXPECT_EQ(quad.outline[2][1], -6.0f - 678);
    EXPECT_EQ(quad.outline[2][2], 7.0f);
    EXPECT_EQ(quad.outline[3][0], 3000.0f);  // past the count: untouched
    Render3DQuad::OffsetOutline(&quad, -12345, 678);
    EXPECT_EQ(quad.outline[2][0], 2000.0f);
    EXPECT_EQ(quad.outline[1][1], -3.0f);
    EXPECT_EQ(quad.outlineCount, 3);
}

}  // namespace
