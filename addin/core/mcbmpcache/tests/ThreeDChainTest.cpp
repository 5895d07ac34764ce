// 3D chains of display objects: promotion keeps the 2D place in the 3D record, gaps between 3D
// objects are filled, and the concatenated 4x4 matrices and projections come out as computed by
// hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/mcbmpcache/ThreeDChain.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/render3d/PerspectiveRenderer.h"

namespace {

constexpr int32_t kQuality = 2;  // factor 4

GeomMatrix Translate(int32_t tx, int32_t ty) {
    GeomMatrix m;
    m.a = 0x10000, m.d = 0x10000, m.tx = tx, m.ty = ty;
    return m;
}

class ThreeDChainTest : public ::testing::Test {
protected:
    ThreeDChainTest() : display(&player) {
        display.SetCamera(SRECT{0, 550 * 20, 0, 400 * 20}, SRECT{0, 550, 0, 400}, kQuality, DisplayList::kShowAll);
        display.m_stageRect = SRECT{0, 550 * 20, 0, 400 * 20};
        sprite.type = SCharacter::kSprite;
    }
    SObject* Child(SObject* parent, int32_t depth, const GeomMatrix& m) {
        PlaceObject p;
        p.flags = kPlaceHasCharacter | kPlaceHasMatrix;
        p.parent = parent;
        p.depth = depth;
        p.character = &sprite;
        p.matrix = m;
        return display.PlaceObjectAt(p);
    }
    // Loads a movie of one empty frame, 200 by 100 pixels.
    static void LoadBlankMovie(ScriptPlayer& movie) {
        DwzWriter writer(10, SRECT{0, 200 * 20, 0, 100 * 20}, 24 << 8);
        writer.ShowFrame();
        const std::vector<uint8_t> bytes = writer.Finish(false);
        ASSERT_TRUE(movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie.FinishData();
    }
    static void ExpectMatrix(const GeomMatrix3D& got, const GeomMatrix3D& want) {
        for (int32_t i = 0; i < GeomMatrix3D::kElements; ++i) EXPECT_NEAR(got.m[i], want.m[i], 1e-3) << "element " << i;
    }

    CorePlayer player;
    DisplayList display;
    SCharacter sprite;
};

TEST_F(ThreeDChainTest, PromotionMovesThe2DMatrixIntoThe3DRecord) {
    SObject* o = Child(display.Root(), 1, Translate(200, 100));
    o->m_matrix.a = 0x20000;
    const GeomMatrix before = o->m_matrix;
    EXPECT_FALSE(IsThreeD(o));
    PromoteToThreeD(o);
    ASSERT_TRUE(IsThreeD(o));
    const auto* surface = static_cast<const CachedDisplaySurface*>(o->m_cachedSurface);
    EXPECT_NE(surface->Surface().reasons & RenderSurface::kReason3D, 0u);
    GeomMatrix3D want;
    GeomMatrix::ToFloatMatrix(&want, before, 1.0f);
    ExpectMatrix(surface->transform3D->matrix, want);
    EXPECT_TRUE(o->m_matrix.IsIdentity());
    // Promoting again changes nothing.
    surface->transform3D->matrix.m[12] = 7;
    PromoteToThreeD(o);
    EXPECT_EQ(surface->transform3D->matrix.m[12], 7);
}

// Two 3D objects with a 2D one between them: linking the lower one (or filling from the upper)
// makes the middle one 3D; objects outside the chain stay 2D.
TEST_F(ThreeDChainTest, LinkingFillsTheGapsBetween3DObjects) {
    for (const bool byFill : {false, true}) {
        SCOPED_TRACE(byFill ? "FillThreeDGaps" : "LinkThreeDChain");
        display.ClearChildren(display.Root());
        SObject* top = Child(display.Root(), 1, Translate(0, 0));
        SObject* middle = Child(top, 1, Translate(400, 600));
        SObject* bottom = Child(middle, 1, Translate(20, 20));
        SObject* beside = Child(top, 2, Translate(0, 0));
        SObject* leaf = Child(middle, 2, Translate(0, 0));
        PromoteToThreeD(top);
        PromoteToThreeD(bottom);
        EXPECT_EQ(FindThreeDAncestor(bottom), top);
        if (byFill)
            EXPECT_TRUE(FillThreeDGaps(top, nullptr));
        else
            LinkThreeDChain(bottom, FindThreeDAncestor(bottom));
        ASSERT_TRUE(IsThreeD(middle));
        EXPECT_TRUE(middle->m_matrix.IsIdentity());
        GeomMatrix3D want;
        GeomMatrix::ToFloatMatrix(&want, Translate(400, 600), 1.0f);
        ExpectMatrix(static_cast<const CachedDisplaySurface*>(middle->m_cachedSurface)->transform3D->matrix, want);
        EXPECT_EQ(FindThreeDAncestor(bottom), middle);
        EXPECT_FALSE(IsThreeD(beside));
        EXPECT_FALSE(IsThreeD(leaf));
        EXPECT_FALSE(IsThreeD(display.Root()));
    }
}

// A 3D object on the 2D root: the root's flattened matrix in raster units times the object's
// record; with the projection, translated by minus its centre and the focal length.
TEST_F(ThreeDChainTest, ConcatenatedMatricesOfATopObject) {
    SObject* o = Child(display.Root(), 1, Translate(0, 0));
    PromoteToThreeD(o);
    auto* surface = static_cast<CachedDisplaySurface*>(o->m_cachedSurface);
    GeomMatrix3D::Translation(&surface->transform3D->matrix, true, 100, 40, 8);
    GeomMatrix3D got;
    ASSERT_TRUE(GetConcatenatedMatrix3D(o, &got, nullptr, nullptr));
    // The root is the identity in twips: 4 raster units a pixel, 20 twips a pixel.
    GeomMatrix3D want;
    GeomMatrix3D::Translation(&want, true, 100, 40, 8);
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t r = 0; r < 3; ++r) want.At(r, c) *= 0.2f;
    ExpectMatrix(got, want);

    ProjectionRecord projection;
    ASSERT_TRUE(FindPerspectiveProjection(o, &projection));  // the root's default
    EXPECT_NEAR(projection.fieldOfView, 55 * M_PI / 180, 1e-9);
    EXPECT_EQ(projection.centerX, 275 * 4);
    EXPECT_EQ(projection.centerY, 200 * 4);
    EXPECT_NEAR(projection.focalLength, 1100 / std::tan(27.5 * M_PI / 180), 1e-6);
    // The top of the chain alone (the root): its matrix ends with the projection's translation.
    GeomMatrix3D top;
    ASSERT_TRUE(GetConcatenatedMatrix3D(display.Root(), &top, nullptr, &projection));
    EXPECT_NEAR(top.At(0, 3), -1100, 1e-3);
    EXPECT_NEAR(top.At(1, 3), -800, 1e-3);
    EXPECT_NEAR(top.At(2, 3), projection.focalLength, 1e-2);
    // An object's own projection comes before the root's.
    *EnsureProjection(o) = ProjectionRecord{1.0, 4, 8, 12, 30};
    ASSERT_TRUE(FindPerspectiveProjection(o, &projection));
    EXPECT_EQ(projection.focalLength, 30);
}

// An object given its movie's stage projection: centred on the movie's frame (not the display
// list's stage), kept while nothing it is built from changes, and the projection its 3D children
// are drawn through: a point lands where a pinhole camera at that centre puts it.
TEST_F(ThreeDChainTest, AnObjectsStageProjectionFollowsItsMovieAndPlacesItsChildren) {
    SObject* holder = Child(display.Root(), 1, Translate(0, 0));
    EnsurePerspectiveProjection(holder);  // a character of no movie
    EXPECT_FALSE(SObjectAuxiliaryData::IsPrivate(holder));

    ScriptPlayer movie(&player);
    LoadBlankMovie(movie);
    if (HasFatalFailure()) return;
    ASSERT_EQ(movie.FrameRect().xmax, 200 * 20);
    SCharacter ofMovie;
    ofMovie.type = SCharacter::kSprite;
    ofMovie.player = &movie;
    holder->m_character = &ofMovie;
    SObject* o = Child(holder, 1, Translate(0, 0));
    EXPECT_EQ(SObjectAuxiliaryData::Read(o).perspectiveProjection, nullptr);

    EnsurePerspectiveProjection(holder);
    const PerspectiveProjection* p = SObjectAuxiliaryData::Read(holder).perspectiveProjection.get();
    ASSERT_NE(p, nullptr);
    const double focal = 100 * 4 / std::tan(27.5 * M_PI / 180);
    EXPECT_EQ(p->scale, 4.0f);
    EXPECT_EQ(p->scaledCentre[0], 100 * 4);
    EXPECT_EQ(p->scaledCentre[1], 50 * 4);
    EXPECT_NEAR(p->focalLength, focal, 1e-3);
    GeomMatrix pixels;
    GetPixelToRasterMatrix(holder, &pixels);
    SPOINT onePixel;
    GeomMatrix::TransformPoint(pixels, SPOINT{1, 1}, &onePixel);
    GeomMatrix stage;
    display.GetStageMatrix(&stage);
    SPOINT twenty;
    GeomMatrix::TransformVector(stage, SPOINT{20, 20}, &twenty);
    EXPECT_EQ(onePixel.x, twenty.x + stage.tx * 4);
    EXPECT_EQ(onePixel.y, twenty.y + stage.ty * 4);
    EXPECT_TRUE(p->pixelToRaster.a == pixels.a && p->pixelToRaster.tx == pixels.tx);
    EnsurePerspectiveProjection(holder);
    EXPECT_EQ(SObjectAuxiliaryData::Read(holder).perspectiveProjection.get(), p);  // equal: kept
    const int32_t scaleBefore = p->pixelToRaster.a;
    display.SetCamera(SRECT{0, 550 * 20, 0, 400 * 20}, SRECT{0, 275, 0, 200}, kQuality, DisplayList::kShowAll);
    EnsurePerspectiveProjection(holder);
    ASSERT_NE(SObjectAuxiliaryData::Read(holder).perspectiveProjection, nullptr);
    EXPECT_NE(SObjectAuxiliaryData::Read(holder).perspectiveProjection->pixelToRaster.a, scaleBefore);

    ProjectionRecord record;
    ASSERT_TRUE(FindPerspectiveProjection(o, &record));
    EXPECT_EQ(record.centerX, 400);
    EXPECT_EQ(record.centerY, 200);
    EXPECT_NEAR(record.focalLength, focal, 1e-3);
    // A point of the 3D child 150 px right of and 40 px below the stage origin, 10 px deep
    // (raster units: 4 a pixel), through the chain and the projection.
    PromoteToThreeD(o);
    GeomMatrix3D::Translation(&static_cast<CachedDisplaySurface*>(o->m_cachedSurface)->transform3D->matrix, true,
                              150 * 20, 40 * 20, 10 * 20);
    GeomMatrix3D m;
    ASSERT_TRUE(GetConcatenatedMatrix3D(o, &m, nullptr, &record));
    const double eye[3] = {m.At(0, 3), m.At(1, 3), m.At(2, 3)};
    const double x = record.centerX + record.focalLength * eye[0] / eye[2];
    const double y = record.centerY + record.focalLength * eye[1] / eye[2];
    const double z = focal + 40;
    EXPECT_NEAR(x, 400 + focal * (600 - 400) / z, 1e-2);
    EXPECT_NEAR(y, 200 + focal * (160 - 200) / z, 1e-2);
}

// Drawn: a 3D square under an object with its movie's stage projection shows where a pinhole
// camera centred on the movie's frame (not on the display list's stage) puts its corners.
TEST_F(ThreeDChainTest, A3DSquareUnderAStageProjectionIsDrawnWhereThePinholePutsIt) {
    ScriptPlayer movie(&player);
    LoadBlankMovie(movie);
    if (HasFatalFailure()) return;
    SCharacter ofMovie;
    ofMovie.type = SCharacter::kSprite;
    ofMovie.player = &movie;
    SObject* holder = Child(display.Root(), 1, Translate(0, 0));
    holder->m_character = &ofMovie;
    EnsurePerspectiveProjection(holder);
    SObject* o = Child(holder, 1, Translate(0, 0));
    constexpr int32_t kLeft = 150, kTop = 40, kSide = 40, kDepth = 100;  // pixels
    DrawingCommandList* list = DrawingCommandList::Ensure(o);
    list->BeginFill(o, 0x2060C0, false, 100);
    list->MoveTo(o, 0, 0);
    list->LineTo(o, kSide * 20, 0);
    list->LineTo(o, kSide * 20, kSide * 20);
    list->LineTo(o, 0, kSide * 20);
    list->EndFill(o);
    PromoteToThreeD(o);
    GeomMatrix3D::Translation(&static_cast<CachedDisplaySurface*>(o->m_cachedSurface)->transform3D->matrix, true,
                              kLeft * 20, kTop * 20, kDepth * 20);
    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(550, 400));
    DisplayRenderer renderer(&display);
    renderer.UpdateScreen(&canvas, 0xFFFFFF);

    // Pixels at least half covered by the fill (its red is 0x20 on white).
    int32_t x0 = 550, x1 = -1, y0 = 400, y1 = -1;
    for (int32_t y = 0; y < 400; ++y)
        for (int32_t x = 0; x < 550; ++x)
            if (((canvas.Pixel(x, y) >> 16) & 0xFF) < 0x90) {
                x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
            }
    ASSERT_GE(x1, 0) << "nothing drawn";
    const double focal = 100 / std::tan(27.5 * M_PI / 180);  // pixels: half the frame's width
    const auto shown = [focal](double p, double centre) { return centre + focal * (p - centre) / (focal + kDepth); };
    EXPECT_NEAR(x0, shown(kLeft, 100), 1.5);
    EXPECT_NEAR(x1, shown(kLeft + kSide, 100), 1.5);
    EXPECT_NEAR(y0, shown(kTop, 50), 1.5);
    EXPECT_NEAR(y1, shown(kTop + kSide, 50), 1.5);
}

TEST_F(ThreeDChainTest, A3DRootGivesItsOwnMatrixAndFailsItsChildren) {
    SObject* root = display.Root();
    SObject* o = Child(root, 1, Translate(0, 0));
    PromoteToThreeD(o);
    GeomMatrix3D m;
    EXPECT_FALSE(GetPerspectiveMatrix3D(root, &m, nullptr, nullptr));  // a 2D root
    PromoteToThreeD(root);
    GeomMatrix3D::Translation(&static_cast<CachedDisplaySurface*>(root->m_cachedSurface)->transform3D->matrix, true, 40,
                              20, 10);
    ASSERT_TRUE(GetPerspectiveMatrix3D(root, &m, nullptr, nullptr));
    EXPECT_NEAR(m.At(0, 3), 8, 1e-4);  // the first three rows scaled by 4 / 20
    EXPECT_NEAR(m.At(1, 3), 4, 1e-4);
    EXPECT_NEAR(m.At(2, 3), 2, 1e-4);
    EXPECT_NEAR(m.At(3, 3), 1, 1e-6);
    EXPECT_FALSE(GetConcatenatedMatrix3D(o, &m, nullptr, nullptr));
}

// A point tested against a 3D object's laid-out pixels: inside (edges included) the chain holds,
// outside it fails with a line in the trace log.
TEST_F(ThreeDChainTest, APointOutsideA3DSurfaceFailsTheChain) {
    SObject* o = Child(display.Root(), 1, Translate(20 * 20, 10 * 20));
    DrawingCommandList* list = DrawingCommandList::Ensure(o);
    list->BeginFill(o, 0x2060C0, false, 100);
    list->MoveTo(o, 0, 0);
    list->LineTo(o, 30 * 20, 0);
    list->LineTo(o, 30 * 20, 20 * 20);
    list->LineTo(o, 0, 20 * 20);
    list->EndFill(o);
    PromoteToThreeD(o);
    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(550, 400));
    DisplayRenderer renderer(&display);
    renderer.UpdateScreen(&canvas, 0xFFFFFF);
    const SRECT pixels = static_cast<const CachedDisplaySurface*>(o->m_cachedSurface)->ContentPixels();
    ASSERT_LT(pixels.xmin, pixels.xmax);
    const int32_t aa = display.m_antialiasFactor;
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    GeomMatrix3D m;
    const SPOINT edge{pixels.xmax * aa, pixels.ymin * aa};
    EXPECT_TRUE(GetConcatenatedMatrix3D(o, &m, &edge, nullptr));
    const SPOINT outside{pixels.xmax * aa + 1, pixels.ymin * aa};
    EXPECT_FALSE(GetConcatenatedMatrix3D(o, &m, &outside, nullptr));
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
