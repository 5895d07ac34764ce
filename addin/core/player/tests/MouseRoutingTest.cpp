// Mouse routing over a movie made by the movie writer: a group sprite holding two box sprites
// "a" and "b" side by side. Over, out, roll, press, release, click and double-click reach the
// right objects in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "core/player/MouseEventDispatcher.h"
#include "core/player/StageHitTest.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"

namespace {

constexpr uint16_t kBox = 1;
constexpr uint16_t kBoxSprite = 10;
constexpr uint16_t kGroupSprite = 11;
constexpr int32_t kBoxSize = 2000;  // 100 px
constexpr int32_t kGroupX = 2000, kGroupY = 2000, kBStep = 4000;

GeomMatrix Translate(int32_t tx, int32_t ty) {
    GeomMatrix m;
    m.a = m.d = 0x10000;
    m.tx = tx;
    m.ty = ty;
    return m;
}

// Stage: "group" at (2000, 2000) holding "a" at (0, 0) and "b" at (4000, 0), each a 2000-twip box.
std::vector<uint8_t> TwoBoxMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.DefineSolidBox(kBox, kBoxSize, kBoxSize, 0xFFCC0000u);
    DwzWriter boxSprite(version, SRECT{}, 0);
    GeomMatrix origin = Translate(0, 0);
    boxSprite.PlaceObject2(1, kBox, &origin, nullptr, nullptr);
    boxSprite.ShowFrame();
    movie.DefineSprite(kBoxSprite, boxSprite);
    DwzWriter group(version, SRECT{}, 0);
    GeomMatrix right = Translate(kBStep, 0);
    const std::string a = "a", b = "b", name = "group";
    group.PlaceObject2(1, kBoxSprite, &origin, nullptr, &a);
    group.PlaceObject2(2, kBoxSprite, &right, nullptr, &b);
    group.ShowFrame();
    movie.DefineSprite(kGroupSprite, group);
    GeomMatrix at = Translate(kGroupX, kGroupY);
    movie.PlaceObject2(1, kGroupSprite, &at, nullptr, &name);
    movie.ShowFrame();
    return movie.Finish(false);
}

// Named objects and the stage root have script objects (the objects themselves); every event is
// written down as "event target(related)".
class RecordingEvents : public MouseEventDispatcher {
public:
    explicit RecordingEvents(DisplayList* display) : m_display(display) {}
    const void* GetScriptObject(SObject* object) override {
        return object != nullptr && (object->m_name != nullptr || object == m_display->Root()) ? object : nullptr;
    }
    int32_t BuildAncestorChain(const void* scriptObject, const void** out) override {
        int32_t n = 0;
        for (auto* o = static_cast<SObject*>(const_cast<void*>(scriptObject)); o != nullptr; o = o->m_parent)
            if (GetScriptObject(o) != nullptr) out[n++] = o;
        return n;
    }
    bool FindStage(const void*) override { return true; }
    bool CanAccessRoot(const void* object) override { return object != refused; }
    const void* refused = nullptr;
    bool DoubleClickEnabled(const void*) override { return doubleClickEnabled; }
    bool DispatchMouseEvent(const void* target, const char* name, bool, const void* related, int32_t, int32_t,
                            bool movement) override {
        log.push_back(std::string(name) + " " + Name(target) + (related != nullptr ? "(" + Name(related) + ")" : "") +
                      (movement ? " moved" : ""));
        return true;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    bool doubleClickEnabled = false;
    std::vector<std::string> log;

private:
    std::string Name(const void* object) const {
        auto* o = static_cast<const SObject*>(object);
        return o->m_name != nullptr ? o->m_name : "stage";
    }
    DisplayList* m_display;
};

using Log = std::vector<std::string>;

class MouseRoutingTest : public PlayerTest {
protected:
    void Start(uint8_t version = 10) {
        m_player = std::make_unique<ClockPlayer>(gc());
        LoadAndStart(m_player.get(), TwoBoxMovie(version));
        m_events = std::make_unique<RecordingEvents>(m_player->GetDisplayList());
        m_player->hitTest = &m_hits;
        m_player->mouseDispatcher = m_events.get();
    }
    bool Route(int32_t kind, int32_t x, int32_t y, int32_t clicks = 0, bool* down = nullptr) {
        return m_player->RouteMouseEvent(m_player->GetDisplayList(), kind, x, y, clicks, down);
    }
    static constexpr int32_t kAX = kGroupX + 1000, kBX = kGroupX + kBStep + 1000, kY = kGroupY + 1000;
    std::unique_ptr<ClockPlayer> m_player;
    std::unique_ptr<RecordingEvents> m_events;
    BoundsHitTest m_hits;
};

TEST_F(MouseRoutingTest, OverOutAndRollsBetweenSiblingsAndTheStage) {
    Start();
    EXPECT_TRUE(Route(CorePlayer::kMouseMove, 100, 100));
    EXPECT_EQ(m_events->Take(), (Log{"mouseMove stage"}));
    EXPECT_TRUE(Route(CorePlayer::kMouseMove, kAX, kY));
    // From the empty stage onto a nested object: innermost first, the stage left out.
    EXPECT_EQ(m_events->Take(), (Log{"mouseMove a", "rollOver a", "rollOver group", "mouseOver a"}));
    Route(CorePlayer::kMouseMove, kBX, kY);
    EXPECT_EQ(m_events->Take(),
              (Log{"mouseMove b", "mouseOut a(b)", "rollOut a(b)", "rollOver b(a)", "mouseOver b(a)"}));
    Route(CorePlayer::kMouseGone, 0, 0);
    EXPECT_EQ(m_events->Take(), (Log{"mouseOut b", "rollOut b", "rollOut group"}));
    EXPECT_EQ(m_player->mouseOverObject, nullptr);
}

// The button step of a press, a release and a move is timed as ".buttonpoint"; leaving is not.
TEST_F(MouseRoutingTest, ButtonStepsAreTimed) {
    Start();
    RecordingTelemetry telemetry;
    m_player->telemetry = &telemetry;
    Route(CorePlayer::kMouseMove, kAX, kY);
    Route(CorePlayer::kMouseDown, kAX, kY, 1);
    Route(CorePlayer::kMouseUp, kAX, kY, 1);
    Route(CorePlayer::kMouseGone, 0, 0);
    m_player->telemetry = nullptr;
    EXPECT_EQ(telemetry.spans, (std::vector<std::string>(3, ".buttonpoint")));
}

// A move of a locked pointer carries its movement; a plain move none.
TEST_F(MouseRoutingTest, ALockedPointersMoveCarriesItsMovement) {
    Start();
    Route(CorePlayer::kMouseLockedMove, 100, 100);
    EXPECT_EQ(m_events->Take(), (Log{"mouseMove stage moved"}));
    Route(CorePlayer::kMouseMove, 100, 100);
    EXPECT_EQ(m_events->Take(), (Log{"mouseMove stage"}));
}

TEST_F(MouseRoutingTest, OlderContentRollsOverOutermostFirst) {
    Start(9);
    Route(CorePlayer::kMouseMove, kAX, kY);
    m_events->Take();
    Route(CorePlayer::kMouseMove, 100, 100);
    EXPECT_EQ(m_events->Take(), (Log{"mouseMove stage", "mouseOut a", "rollOut group", "rollOut a"}));
}

TEST_F(MouseRoutingTest, PressMoveOffAndReleaseElsewhereIsNoClick) {
    Start();
    Route(CorePlayer::kMouseMove, kAX, kY);
    m_events->Take();
    bool down = false;
    Route(CorePlayer::kMouseDown, kAX, kY, 0, &down);
    EXPECT_TRUE(down);
    Route(CorePlayer::kMouseMove, 100, 100);
    Route(CorePlayer::kMouseUp, 100, 100, -1);
    EXPECT_EQ(m_events->Take(), (Log{"mouseDown a", "mouseMove stage", "mouseOut a", "rollOut a", "rollOut group",
                                     "mouseUp stage", "releaseOutside a"}));
}

TEST_F(MouseRoutingTest, ClicksAndDoubleClicksRecognisedHere) {
    Start();
    m_events->doubleClickEnabled = true;
    Route(CorePlayer::kMouseMove, kAX, kY);
    m_events->Take();
    for (int32_t i = 0; i < 3; ++i) {
        Route(CorePlayer::kMouseDown, kAX, kY);
        m_player->now += 100;
        Route(CorePlayer::kMouseUp, kAX, kY, -1);
    }
    EXPECT_EQ(m_events->Take(), (Log{"mouseDown a", "mouseUp a", "click a", "mouseDown a", "mouseUp a", "doubleClick a",
                                     "mouseDown a", "mouseUp a", "click a"}));
    // A move between two releases makes the second one a click.
    m_player->now += 1000;
    Route(CorePlayer::kMouseDown, kAX, kY);
    Route(CorePlayer::kMouseUp, kAX, kY, -1);
    Route(CorePlayer::kMouseMove, kAX + 10, kY);
    Route(CorePlayer::kMouseDown, kAX, kY);
    Route(CorePlayer::kMouseUp, kAX, kY, -1);
    EXPECT_EQ(m_events->Take(),
              (Log{"mouseDown a", "mouseUp a", "click a", "mouseMove a", "mouseDown a", "mouseUp a", "click a"}));
}

TEST_F(MouseRoutingTest, PlatformClickCountsAndOtherButtons) {
    Start();
    Route(CorePlayer::kMouseDown, kAX, kY);
    Route(CorePlayer::kMouseUp, kAX, kY, 1);
    Route(CorePlayer::kMouseDown, kAX, kY);
    Route(CorePlayer::kMouseUp, kAX, kY, 2);  // doubleClickEnabled is off: a click
    m_events->doubleClickEnabled = true;
    Route(CorePlayer::kMouseDown, kAX, kY);
    Route(CorePlayer::kMouseUp, kAX, kY, 2);
    Route(CorePlayer::kMouseDown, kBX, kY);
    Route(CorePlayer::kMouseUp, kBX, kY, 2);  // b was not the last click target
    EXPECT_EQ(m_events->Take(),
              (Log{"mouseDown a", "mouseUp a", "click a", "mouseDown a", "mouseUp a", "click a", "mouseDown a",
                   "mouseUp a", "doubleClick a", "mouseDown b", "mouseUp b", "click b"}));
    Route(CorePlayer::kRightDown, kAX, kY);
    Route(CorePlayer::kRightUp, kAX, kY);
    Route(CorePlayer::kRightUp, kBX, kY);
    Route(CorePlayer::kMiddleDown, kBX, kY);
    Route(CorePlayer::kMiddleUp, kBX, kY);
    Route(CorePlayer::kMiddleUp, kBX, kY);
    EXPECT_FALSE(Route(CorePlayer::kMouseNone, kBX, kY));
    EXPECT_EQ(m_events->Take(), (Log{"rightMouseDown a", "rightMouseUp a", "rightClick a", "rightMouseUp b",
                                     "middleMouseDown b", "middleMouseUp b", "middleClick b", "middleMouseUp b"}));
}

TEST_F(MouseRoutingTest, FrameStepReevaluatesUnderAStillPointer) {
    Start();
    m_player->mouseButtonState = 0;
    m_player->lastMousePoint.x = kBX;
    m_player->lastMousePoint.y = kY;
    m_player->now += 100;
    m_player->DoPlay(true);
    EXPECT_EQ(m_events->Take(), (Log{"rollOver b", "rollOver group", "mouseOver b"}));
}

TEST_F(MouseRoutingTest, SecondaryButtonsReachAccessibleScriptObjects) {
    Start();
    EXPECT_TRUE(m_player->DispatchSecondaryButton(CorePlayer::kRightDown, kAX, kY));
    EXPECT_NE(m_player->rightPressedObject, nullptr);
    EXPECT_TRUE(m_player->DispatchSecondaryButton(CorePlayer::kRightUp, kAX, kY));
    EXPECT_EQ(m_player->rightPressedObject, nullptr);
    EXPECT_TRUE(m_player->DispatchSecondaryButton(CorePlayer::kRightUp, kBX, kY));
    EXPECT_TRUE(m_player->DispatchSecondaryButton(CorePlayer::kMiddleDown, 100, 100));
    EXPECT_FALSE(m_player->DispatchSecondaryButton(CorePlayer::kMouseDown, kAX, kY));
    m_events->refused = m_player->GetDisplayList()->Root()->m_bottomChild->m_bottomChild;  // a
    EXPECT_FALSE(m_player->DispatchSecondaryButton(CorePlayer::kRightDown, kAX, kY));
    EXPECT_EQ(m_events->Take(), (Log{"rightMouseDown a", "rightMouseUp a", "rightMouseUp b", "middleMouseDown stage"}));
}

// Stage-to-object coordinates against hand-computed matrices, and dragging with and without
// constraints over the same movie.
class DragTest : public MouseRoutingTest {
protected:
    class DropTargets : public BoundsHitTest {
    public:
        void SetDropTarget(SObject*, const char* path, SObject*) override { last = path; }
        std::string last = "unset";
    };
    void StartDragging() {
        Start();
        m_player->hitTest = &drops;
        group = m_player->GetDisplayList()->Root()->m_bottomChild;
        ASSERT_NE(group, nullptr);
        a = group->m_bottomChild;
        ASSERT_NE(a, nullptr);
        b = a->m_above;
        ASSERT_NE(b, nullptr);
    }
    void MoveTo(int32_t x, int32_t y) {
        m_player->lastMousePoint.x = x, m_player->lastMousePoint.y = y;
        m_player->UpdateDrag(&m_player->lastMousePoint.x, &m_player->lastMousePoint.y);
    }
    DropTargets drops;
    SObject* group = nullptr;
    SObject* a = nullptr;
    SObject* b = nullptr;
};

TEST_F(DragTest, StageToObjectCoordinates) {
    StartDragging();
    struct Case {
        const char* name;
        int32_t groupScale16;  // 16.16
        int32_t stageX, stageY;
        bool ofB;
        int32_t localX, localY;
    };
    const Case cases[] = {
        {"a, unscaled", 0x10000, 3000, 3500, false, 1000, 1500},
        {"b, unscaled", 0x10000, 7000, 3000, true, 1000, 1000},
        {"a, group scaled 2", 0x20000, 4000, 4000, false, 1000, 1000},
        {"b, group scaled 1/2", 0x8000, 5000, 2500, true, 2000, 1000},
    };
    for (const Case& c : cases) {
        group->m_matrix.a = group->m_matrix.d = c.groupScale16;
        SObject* object = c.ofB ? b : a;
        int32_t x = c.stageX, y = c.stageY;
        m_player->GlobalToLocal(object, &x, &y, false);
        EXPECT_EQ(x, c.localX) << c.name;
        EXPECT_EQ(y, c.localY) << c.name;
        m_player->LocalToGlobal(object, &x, &y, false);
        EXPECT_EQ(x, c.stageX) << c.name;
        EXPECT_EQ(y, c.stageY) << c.name;
    }
    // Fractional twips keep their fractions (group scaled 2, then 1/2 for b).
    group->m_matrix.a = group->m_matrix.d = 0x20000;
    float fx = 4000.5f, fy = 4000.25f;
    m_player->GlobalToLocalFloat(a, &fx, &fy, false);
    EXPECT_FLOAT_EQ(fx, 1000.25f);
    EXPECT_FLOAT_EQ(fy, 1000.125f);
    group->m_matrix.a = group->m_matrix.d = 0x8000;
    fx = 5000.5f, fy = 2500.5f;
    m_player->GlobalToLocalFloat(b, &fx, &fy, false);
    EXPECT_FLOAT_EQ(fx, 2001.0f);
    EXPECT_FLOAT_EQ(fy, 1001.0f);
    group->m_matrix.a = group->m_matrix.d = 0;  // singular: the point stays
    int32_t x = 1234, y = 5678;
    m_player->GlobalToLocal(a, &x, &y, false);
    EXPECT_EQ(x, 1234);
    EXPECT_EQ(y, 5678);
    fx = 12.5f, fy = 7.25f;
    m_player->GlobalToLocalFloat(a, &fx, &fy, false);
    EXPECT_FLOAT_EQ(fx, 12.5f);
    EXPECT_FLOAT_EQ(fy, 7.25f);
    group->m_matrix.a = group->m_matrix.d = 0x10000;
    SRECT bounds;
    m_player->GetScreenBounds(b, &bounds, false);
    EXPECT_EQ(bounds.xmin, kGroupX + kBStep);
    EXPECT_EQ(bounds.xmax, kGroupX + kBStep + kBoxSize);
    EXPECT_EQ(bounds.ymin, kGroupY);
}

// A parent drawn from a scrolled cached surface moves what it holds by the scroll offset: the
// conversions and the bounds of what it holds see the content where it is drawn.
TEST_F(DragTest, AScrolledSurfaceMovesTheConversionsOfWhatItHolds) {
    StartDragging();
    group->m_cachedSurface = new SObjectCachedSurface;
    group->m_cachedSurface->scrolls = true;
    group->m_cachedSurface->scrollX = 500;
    group->m_cachedSurface->scrollY = 200;
    int32_t x = 2500, y = 3300;  // a's (1000, 1500), drawn 500 left and 200 up
    m_player->GlobalToLocal(a, &x, &y, false);
    EXPECT_EQ(x, 1000);
    EXPECT_EQ(y, 1500);
    m_player->LocalToGlobal(a, &x, &y, false);
    EXPECT_EQ(x, 2500);
    EXPECT_EQ(y, 3300);
    float fx = 2500.5f, fy = 3300.0f;
    m_player->GlobalToLocalFloat(a, &fx, &fy, false);
    EXPECT_FLOAT_EQ(fx, 1000.5f);
    EXPECT_FLOAT_EQ(fy, 1500.0f);
    SRECT bounds;
    m_player->GetScreenBounds(b, &bounds, false);
    EXPECT_EQ(bounds.xmin, kGroupX + kBStep - 500);
    EXPECT_EQ(bounds.ymin, kGroupY - 200);
}

TEST_F(DragTest, DragKeepsTheOffsetOrLocksTheCentre) {
    StartDragging();
    m_player->lastMousePoint.x = kAX, m_player->lastMousePoint.y = kY;
    m_player->StartDrag(a->m_thread, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(SRECT::IsEmpty(m_player->dragBounds));
    MoveTo(kAX + 500, kY + 200);
    EXPECT_EQ(a->m_matrix.tx, 500);
    EXPECT_EQ(a->m_matrix.ty, 200);
    m_player->StopDrag();
    EXPECT_EQ(m_player->dragObject, nullptr);

    m_player->StartDrag(a->m_thread, 1, 0, 0, 0, 0, 0);
    MoveTo(4000, 4000);
    EXPECT_EQ(a->m_matrix.tx, 4000 - kGroupX);
    EXPECT_EQ(a->m_matrix.ty, 4000 - kGroupY);
}

TEST_F(DragTest, ConstrainedDragPullsThePointerBack) {
    StartDragging();
    m_player->StartDrag(a->m_thread, 0, 1, 100, 50, 10, 5);
    EXPECT_EQ(m_player->dragBounds.xmin, 200);
    EXPECT_EQ(m_player->dragBounds.xmax, 2000);
    EXPECT_EQ(m_player->dragBounds.ymin, 100);
    EXPECT_EQ(m_player->dragBounds.ymax, 1000);
    m_player->lastMousePoint.x = kAX, m_player->lastMousePoint.y = kY;
    m_player->StartDrag(a->m_thread, 0, 1, 0, 0, 10, 10);  // 0..200 twips
    MoveTo(kAX + 5000, kY);
    EXPECT_EQ(a->m_matrix.tx, 200);
    EXPECT_EQ(m_player->lastMousePoint.x, kAX + 200);  // back onto the object
    MoveTo(kAX + 150, kY);
    EXPECT_EQ(a->m_matrix.tx, 150);  // inward moves it at once
}

TEST_F(DragTest, DropTargetIsTheNamedTimelineUnderThePointer) {
    StartDragging();
    m_player->lastMousePoint.x = kAX, m_player->lastMousePoint.y = kY;
    m_player->StartDrag(a->m_thread, 0, 0, 0, 0, 0, 0);
    MoveTo(kBX, kY);
    EXPECT_EQ(drops.last, "/group/b");
    EXPECT_EQ(a->m_flags & SObject::kVisible, SObject::kVisible);
    MoveTo(100, 100);
    EXPECT_EQ(drops.last, "");
    m_player->StopDrag();
}

// Touch points drag objects of their own beside the pointer's drag, by the same rules; ids the
// view never reported are ignored, and an object that goes ends its touch drag.
TEST_F(DragTest, TouchPointsDragTheirOwnObjectsBesideThePointer) {
    StartDragging();
    m_player->lastMousePoint.x = kBX, m_player->lastMousePoint.y = kY;
    m_player->StartDrag(b->m_thread, 0, 0, 0, 0, 0, 0);
    m_player->StartTouchDrag(7, a->m_thread, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(a->m_flags & 0x4) << "no touch point 7 yet";
    m_player->MoveTouchPoint(9, 100, 100);
    m_player->MoveTouchPoint(7, kAX, kY);
    ASSERT_EQ(m_player->touchPoints.size(), 2u);
    EXPECT_EQ(m_player->touchPoints.front().id, 7);
    m_player->StartTouchDrag(7, a->m_thread, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(a->m_flags & 0x4);
    // Fractional twips round to the nearest; the pointer's drag and position stay as they were.
    m_player->MoveTouchPoint(7, kAX + 499.6f, kY + 200.2f);
    EXPECT_EQ(a->m_matrix.tx, 500);
    EXPECT_EQ(a->m_matrix.ty, 200);
    EXPECT_EQ(m_player->dragObject, b);
    EXPECT_EQ(m_player->lastMousePoint.x, kBX);
    EXPECT_EQ(b->m_matrix.tx, kBStep);
    // The pointer's own drag still works.
    MoveTo(kBX + 100, kY);
    EXPECT_EQ(b->m_matrix.tx, kBStep + 100);
    EXPECT_EQ(a->m_matrix.tx, 500);
    // The drop target is what lies under the touch point when its drag stops.
    m_player->MoveTouchPoint(7, kBX + 300, kY);
    drops.last = "unset";
    m_player->StopTouchDrag(7);
    EXPECT_EQ(drops.last, "/group/b");
    EXPECT_EQ(m_player->FindTouchPoint(7)->dragObject, nullptr);
    EXPECT_EQ(m_player->lastMousePoint.x, kBX + 100);
    m_player->StopTouchDrag(7);
    m_player->StopTouchDrag(42);

    // Locked centre and a constraint, as the pointer's: the origin under the point, clamped.
    m_player->StartTouchDrag(9, a->m_thread, 1, 1, 0, 0, 50, 50);  // 0..1000 twips
    m_player->MoveTouchPoint(9, kGroupX + 700, kGroupY + 5000);
    EXPECT_EQ(a->m_matrix.tx, 700);
    EXPECT_EQ(a->m_matrix.ty, 1000);
    // The object goes: the touch point forgets it and its next move changes nothing.
    m_player->ForgetFocusObject(a);
    EXPECT_EQ(m_player->FindTouchPoint(9)->dragObject, nullptr);
    m_player->MoveTouchPoint(9, kGroupX, kGroupY);
    EXPECT_EQ(a->m_matrix.tx, 700);
    m_player->RemoveTouchPoint(9);
    EXPECT_EQ(m_player->FindTouchPoint(9), nullptr);
    m_player->StopDrag();
}

TEST_F(DragTest, TargetPathsInstanceNamesDuplicatesAndRemoval) {
    StartDragging();
    std::string path;
    EXPECT_TRUE(m_player->GetTargetPath(&path, a->m_thread, '/', false));
    EXPECT_EQ(path, "/group/a");
    m_player->GetTargetPath(&path, a->m_thread, '.', false);
    EXPECT_EQ(path, "_level0.group.a");
    m_player->GetTargetPath(&path, m_player->RootMovie(), '/', false);
    EXPECT_EQ(path, "/");
    m_player->GetTargetPath(&path, m_player->RootMovie(), '.', false);
    EXPECT_EQ(path, "_level0");
    delete[] b->m_name;
    b->m_name = nullptr;
    m_player->GetTargetPath(&path, b->m_thread, '/', false);
    EXPECT_EQ(path, "/group/?");
    EXPECT_FALSE(b->m_autoNamed);
    m_player->SetInstanceName(b);
    EXPECT_STREQ(b->m_name, "instance1");
    EXPECT_TRUE(b->m_autoNamed);
    m_player->SetInstanceName(a);
    EXPECT_STREQ(a->m_name, "instance2");
    group->m_flags |= 0x80;  // _lockroot
    m_player->GetTargetPath(&path, a->m_thread, '.', true);
    EXPECT_EQ(path, "_root.instance2");

    EXPECT_EQ(m_player->DuplicateMovieClip(a->m_thread, "copy", -1), nullptr);
    EXPECT_EQ(m_player->DuplicateMovieClip(a->m_thread, "copy", 0x7EFFFFFD), nullptr);
    SObject* copy = m_player->DuplicateMovieClip(a->m_thread, "copy", 5);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->m_name, "copy");
    EXPECT_FALSE(copy->m_autoNamed);
    EXPECT_EQ(m_player->DuplicateMovieClip(m_player->RootMovie(), "x", 5), nullptr);
    EXPECT_TRUE(m_player->RemoveMovieClip(copy->m_thread));
    EXPECT_EQ(group->FindChild(5), nullptr);
    m_player->ReportCorruptMovie();
    EXPECT_TRUE(m_player->abortStatus());
}

}  // namespace
