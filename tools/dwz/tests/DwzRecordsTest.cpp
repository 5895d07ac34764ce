// Filter lists, button records with their conditions and clip actions read back through SParser
// by the layouts the readers follow, and hand-computed bytes pin each of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/splay/ClipActions.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "dwz/DwzRecords.h"
#include "dwz/DwzWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

SParser Over(const Bytes& bytes) {
    SParser p;
    p.Attach(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    return p;
}

float GetFloat(SParser* p) {
    uint32_t bits = p->GetDWord();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The shadow family's tail: sizes, angle and distance where the kind has them, strength, flags.
void ReadShadowTail(SParser* p, DwzFilter* f, bool withAngle, int32_t passBits, bool withOnTop) {
    f->blurX = p->GetDWord();
    f->blurY = p->GetDWord();
    if (withAngle) {
        f->angle = static_cast<int32_t>(p->GetDWord());
        f->distance = static_cast<int32_t>(p->GetDWord());
    }
    f->strength = p->GetWord();
    p->InitBits();
    f->inner = p->GetBit();
    f->knockout = p->GetBit();
    f->compositeSource = p->GetBit();
    if (withOnTop) f->onTop = p->GetBit();
    f->passes = static_cast<uint8_t>(p->GetBits(passBits));
    p->EndBits();
}

std::vector<DwzFilter> ReadFilterList(SParser* p) {
    std::vector<DwzFilter> out(p->GetByte());
    for (DwzFilter& f : out) {
        f.kind = p->GetByte();
        switch (f.kind) {
        case kFilterDropShadow:
            f.color = p->GetColor(true);
            ReadShadowTail(p, &f, true, 5, false);
            break;
        case kFilterBlur:
            f.blurX = p->GetDWord();
            f.blurY = p->GetDWord();
            p->InitBits();
            f.passes = static_cast<uint8_t>(p->GetBits(5));
            p->EndBits();
            break;
        case kFilterGlow:
            f.color = p->GetColor(true);
            ReadShadowTail(p, &f, false, 5, false);
            break;
        case kFilterBevel:
            f.color = p->GetColor(true);
            f.shadowColor = p->GetColor(true);
            ReadShadowTail(p, &f, true, 4, true);
            break;
        case kFilterGradientGlow:
        case kFilterGradientBevel: {
            int32_t n = p->GetByte();
            for (int32_t i = 0; i < n; ++i) f.stopColors.push_back(p->GetColor(true));
            for (int32_t i = 0; i < n; ++i) f.stopRatios.push_back(p->GetByte());
            ReadShadowTail(p, &f, true, 4, true);
            break;
        }
        case kFilterConvolution: {
            f.matrixX = p->GetByte();
            f.matrixY = p->GetByte();
            f.divisor = GetFloat(p);
            f.bias = GetFloat(p);
            for (int32_t i = 0; i < f.matrixX * f.matrixY; ++i) f.weights.push_back(GetFloat(p));
            f.defaultColor = p->GetColor(true);
            uint8_t flags = p->GetByte();
            f.preserveAlpha = flags & 1;
            f.clamp = (flags & 2) != 0;
            break;
        }
        case kFilterColorMatrix:
            for (float& v : f.colorMatrix) v = GetFloat(p);
            break;
        default: break;
        }
    }
    return out;
}

std::vector<DwzFilter> EveryKind() {
    std::vector<DwzFilter> all(8);
    for (size_t k = 0; k < all.size(); ++k) all[k].kind = static_cast<uint8_t>(k);
    all[kFilterDropShadow].color = 0x80102030u;
    all[kFilterDropShadow].blurX = 0x01000000u;
    all[kFilterDropShadow].angle = -0x3243F;  // -pi
    all[kFilterDropShadow].distance = 4 << 16;
    all[kFilterDropShadow].passes = 31;
    all[kFilterDropShadow].inner = true;
    all[kFilterBlur].blurY = 0x8000;
    all[kFilterBlur].passes = 17;
    all[kFilterGlow].color = 0xFFFF0000u;
    all[kFilterGlow].strength = 0xFFFF;
    all[kFilterGlow].knockout = true;
    all[kFilterGlow].compositeSource = false;
    all[kFilterBevel].shadowColor = 0x7F000000u;
    all[kFilterBevel].onTop = true;
    all[kFilterBevel].passes = 15;
    all[kFilterGradientGlow].stopColors = {0xFF000000u, 0x80FFFFFFu, 0x00123456u};
    all[kFilterGradientGlow].stopRatios = {0, 128, 255};
    all[kFilterConvolution].matrixX = 3;
    all[kFilterConvolution].matrixY = 2;
    all[kFilterConvolution].weights = {1, -2, 0.5f, 0, 3, -1};
    all[kFilterConvolution].divisor = 2.5f;
    all[kFilterConvolution].bias = -1;
    all[kFilterConvolution].defaultColor = 0xC0FFEE00u;
    all[kFilterConvolution].preserveAlpha = true;
    all[kFilterConvolution].clamp = false;
    for (size_t i = 0; i < 20; ++i) all[kFilterColorMatrix].colorMatrix[i] = static_cast<float>(i) / 4 - 2;
    all[kFilterGradientBevel].stopColors = {0xFFFF0000u, 0xFF0000FFu};
    all[kFilterGradientBevel].stopRatios = {10, 200};
    all[kFilterGradientBevel].inner = true;
    return all;
}

TEST(DwzRecordsTest, FilterListsReadBackUnchanged) {
    std::vector<DwzFilter> all = EveryKind();
    DwzBitWriter w;
    PutFilterList(&w, all);
    PutFilterList(&w, {});
    w.PutU8(0xAB);
    Bytes bytes = w.Take();
    SParser p = Over(bytes);
    std::vector<DwzFilter> back = ReadFilterList(&p);
    ASSERT_EQ(back.size(), all.size());
    for (size_t k = 0; k < all.size(); ++k) EXPECT_EQ(back[k], all[k]) << "kind " << k;
    EXPECT_TRUE(ReadFilterList(&p).empty());
    EXPECT_EQ(p.GetByte(), 0xAB);  // every record ends where the next starts
    EXPECT_FALSE(p.Failed());
}

TEST(DwzRecordsTest, HandComputedFilterBytes) {
    DwzFilter blur;
    blur.kind = kFilterBlur;
    blur.blurX = 5 << 16;
    blur.blurY = 0x28000;  // 2.5
    blur.passes = 3;
    DwzBitWriter w;
    PutFilterList(&w, {blur});
    EXPECT_EQ(w.Take(), (Bytes{0x01, kFilterBlur, 0x00, 0x00, 0x05, 0x00, 0x00, 0x80, 0x02, 0x00, 0x18}));

    // inner, onTop and one pass: the flag byte 0x91; 27 bytes after the kind.
    DwzFilter bevel;
    bevel.kind = kFilterBevel;
    bevel.inner = true;
    bevel.compositeSource = false;
    bevel.onTop = true;
    bevel.passes = 1;
    PutFilterList(&w, {bevel});
    Bytes b = w.Take();
    ASSERT_EQ(b.size(), 2u + 27u);
    EXPECT_EQ(b.back(), 0x91);

    DwzFilter gradient;
    gradient.kind = kFilterGradientGlow;
    gradient.stopColors = {1, 2};
    gradient.stopRatios = {3, 4};
    PutFilterList(&w, {gradient});
    EXPECT_EQ(w.Take().size(), 2u + 20u + 5u * 2u);
}

TEST(DwzRecordsTest, ButtonRecordsAndConditionsReadBack) {
    DwzButtonRecord up;
    up.states = kButtonStateUp | kButtonStateOver;
    up.id = 3;
    up.depth = 1;
    up.matrix.tx = -400;
    up.matrix.ty = 60;
    DwzButtonRecord hit;
    hit.states = kButtonStateHitTest;
    hit.id = 4;
    hit.depth = 2;
    hit.cxform.kind = ColorTransformRecord::kHasMultiply;
    hit.cxform.aMul = 128;
    hit.hasFilters = true;
    hit.filters = {EveryKind()[kFilterGlow], EveryKind()[kFilterColorMatrix]};
    hit.blendMode = 3;
    Bytes press = {0x07, 0x00};
    Bytes key = {0x06, 0x00};
    const uint16_t keyA = static_cast<uint16_t>('A' << kButtonKeyCodeShift);
    Bytes body = DwzButton2Body(9, true, {up, hit}, {{0x0008, press}, {keyA, key}});

    SParser p = Over(body);
    EXPECT_EQ(p.GetWord(), 9);
    EXPECT_EQ(p.GetByte(), kButtonTrackAsMenu);
    int32_t offsetAt = p.Pos();
    int32_t firstCondition = offsetAt + p.GetWord();
    for (const DwzButtonRecord* want : {&up, &hit}) {
        uint8_t flags = p.GetByte();
        EXPECT_EQ(flags & 0x0F, want->states);
        EXPECT_EQ(p.GetWord(), want->id);
        EXPECT_EQ(p.GetWord(), want->depth);
        GeomMatrix m;
        p.GetMatrix(&m);
        EXPECT_EQ(m.tx, want->matrix.tx);
        EXPECT_EQ(m.ty, want->matrix.ty);
        EXPECT_EQ(m.a, 0x10000);
        ColorTransformRecord cx;
        p.GetColorTransform(&cx, true);
        EXPECT_EQ(cx, want->cxform);
        EXPECT_EQ((flags & kButtonHasFilterList) != 0, want->hasFilters);
        if (flags & kButtonHasFilterList) EXPECT_EQ(ReadFilterList(&p), want->filters);
        if (flags & kButtonHasBlendMode) EXPECT_EQ(p.GetByte(), want->blendMode);
    }
    EXPECT_EQ(p.GetByte(), 0);  // the record list's end
    EXPECT_EQ(p.Pos(), firstCondition);
    // Condition records: each offset leads to the next, the last is 0; actions run to the end code.
    int32_t next = p.GetWord();
    EXPECT_EQ(p.GetWord(), 0x0008);
    EXPECT_EQ(p.GetByte(), press[0]);
    EXPECT_EQ(p.GetByte(), 0);
    EXPECT_EQ(p.Pos(), firstCondition + next);
    EXPECT_EQ(p.GetWord(), 0);
    EXPECT_EQ(p.GetWord() >> kButtonKeyCodeShift, 'A');
    EXPECT_EQ(p.GetByte(), key[0]);
    EXPECT_EQ(p.GetByte(), 0);
    EXPECT_EQ(p.Pos(), p.End());
    EXPECT_FALSE(p.Failed());
}

TEST(DwzRecordsTest, HandComputedButtonAndClipActionBytes) {
    DwzButtonRecord r;
    r.states = kButtonStateUp | kButtonStateHitTest;
    r.id = 1;
    r.depth = 2;
    // Identity matrix: two clear presence bits and a 0 translation size (0x00); identity colour
    // transform with alpha: no add, no multiply, size 1 (0x04).
    EXPECT_EQ(DwzButton2Body(5, true, {r}, {{0x0008, {0x07, 0x00}}}),
              (Bytes{0x05, 0x00, 0x01, 0x0A, 0x00, 0x09, 0x01, 0x00, 0x02, 0x00, 0x00, 0x04, 0x00,  //
                     0x00, 0x00, 0x08, 0x00, 0x07, 0x00}));
    EXPECT_EQ(DwzButton2Body(5, false, {r}, {}),
              (Bytes{0x05, 0x00, 0x00, 0x00, 0x00, 0x09, 0x01, 0x00, 0x02, 0x00, 0x00, 0x04, 0x00}));

    // From version 6 the masks are 32-bit; a key press counts its key byte in the block size.
    EXPECT_EQ(DwzClipActionsBytes(6, {{0x1, 0, {0x07, 0x00}}, {ClipActions::kEventKeyPress, 'A', {0x06, 0x00}}}),
              (Bytes{0x01, 0x00, 0x02, 0x00,                          // all events
                     0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // load, 2 bytes
                     0x07, 0x00,                                      //
                     0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00,  // key press, 3 bytes
                     0x41, 0x06, 0x00,                                //
                     0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(DwzClipActionsBytes(5, {{0x5, 0, {0x07, 0x00}}}),
              (Bytes{0x05, 0x00, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00}));
}

TEST(DwzRecordsTest, SpritesPlacementsAndBytecodeTagsReadBack) {
    DwzWriter sprite(8, SRECT{}, 0);
    sprite.FrameLabel("a");
    sprite.ShowFrame();
    sprite.ShowFrame();
    DwzWriter w(8, SRECT{0, 100, 0, 100}, 12 << 8);
    w.DefineSprite(7, sprite);
    DwzPlacement place;
    place.depth = 3;
    place.id = 7;
    place.ratio = 9;
    place.name = "clip";
    place.clipDepth = 5;
    place.clipActions = {{0x1, 0, {0x07, 0x00}}};
    w.PlaceObject2(place);
    w.DoAbc(kAbcLazyInitialize, "main", {0x10, 0x00, 0x2E, 0x00});
    w.ShowFrame();
    Bytes movie = w.Finish(false);

    SParser p;
    p.AttachTags(movie.data(), 0, static_cast<int32_t>(movie.size()), static_cast<int32_t>(movie.size()));
    p.SetPos(kDwzHeaderBodyOffset);
    SRECT frame;
    p.GetRect(&frame);
    p.SkipBytes(4);
    int32_t length = 0;
    ASSERT_EQ(p.GetTag(&length), kTagDefineSprite);
    EXPECT_EQ(p.GetWord(), 7);
    EXPECT_EQ(p.GetWord(), 2);
    // The sprite's own tags, its End inside the define tag.
    const int32_t inner[] = {kTagFrameLabel, kTagShowFrame, kTagShowFrame, kTagEnd};
    int32_t spriteEnd = p.TagEnd();
    SParser s;
    s.AttachTags(movie.data(), p.Pos(), spriteEnd - p.Pos(), spriteEnd);
    for (int32_t code : inner) {
        int32_t n = 0;
        EXPECT_EQ(s.GetTag(&n), code);
        s.SkipTag();
    }
    EXPECT_EQ(s.Pos(), spriteEnd);
    p.SkipTag();

    ASSERT_EQ(p.GetTag(&length), kTagPlaceObject2);
    EXPECT_EQ(p.GetByte(),
              kPlaceHasCharacter | kPlaceHasRatio | kPlaceHasName | kPlaceHasClipDepth | kPlaceHasClipActions);
    EXPECT_EQ(p.GetWord(), 3);
    EXPECT_EQ(p.GetWord(), 7);
    EXPECT_EQ(p.GetWord(), 9);
    EXPECT_STREQ(p.GetString(), "clip");
    EXPECT_EQ(p.GetWord(), 5);
    EXPECT_EQ(p.GetDWord(), 0x1u);  // the clip actions to the tag's end
    p.SkipBytes(4 + 4 + 2);
    EXPECT_EQ(p.GetDWord(), 0u);
    EXPECT_EQ(p.Pos(), p.TagEnd());
    p.SkipTag();

    ASSERT_EQ(p.GetTag(&length), kTagDoAbc);
    EXPECT_EQ(p.GetDWord(), kAbcLazyInitialize);
    EXPECT_STREQ(p.GetString(), "main");
    EXPECT_EQ(p.TagEnd() - p.Pos(), 4);
    EXPECT_FALSE(p.Failed());
}

}  // namespace
