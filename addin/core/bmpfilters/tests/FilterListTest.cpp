#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/FilterList.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "core/splay/SParser.h"

namespace {

// Little-endian record bytes.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& u8(uint32_t v) {
        data.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes& f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes& rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return u8(r).u8(g).u8(b).u8(a); }
};

SParser ParserOver(const Bytes& b) {
    SParser p;
    p.Attach(b.data.data(), 0, static_cast<int32_t>(b.data.size()));
    return p;
}

// The records of the shadow family and the blur, each field in place.
TEST(FilterRecords, ShadowFamilyAndBlurRecords) {
    Bytes drop;
    drop.rgba(0x11, 0x22, 0x33, 0x44).u32(0x01000000).u32(0x00028000).u32(0xFFFF0000).u32(0x00030000).u16(512).u8(0xE3);
    SParser p = ParserOver(drop);
    DropShadowBitmapFilter d(&p);
    EXPECT_EQ(p.Pos(), 23);
    EXPECT_EQ(d.color, 0x44112233u);
    EXPECT_EQ(d.blurX, 255.0);  // 256 limited
    EXPECT_EQ(d.blurY, 2.5);
    EXPECT_EQ(d.angle, -1.0);
    EXPECT_EQ(d.distance, 3.0);
    EXPECT_EQ(d.strength, 512);
    EXPECT_EQ(d.inner, 1);
    EXPECT_EQ(d.knockout, 1);
    EXPECT_EQ(d.compositeSource, 1);
    EXPECT_EQ(d.quality, 3);

    Bytes blur;
    blur.u32(0x00040000).u32(0x00050000).u8(0x0F);
    p = ParserOver(blur);
    BlurBitmapFilter b(&p);
    EXPECT_EQ(p.Pos(), 9);
    EXPECT_EQ(b.blurX, 4.0);
    EXPECT_EQ(b.blurY, 5.0);
    EXPECT_EQ(b.quality, 1);

    Bytes glow;
    glow.rgba(255, 0, 0, 255).u32(0x00060000).u32(0x00060000).u16(256).u8(0x1F);
    p = ParserOver(glow);
    GlowBitmapFilter g(&p);
    EXPECT_EQ(p.Pos(), 15);
    EXPECT_EQ(g.quality, 31);
    EXPECT_EQ(g.distance, 0.0);
    EXPECT_EQ(g.compositeSource, 0);

    Bytes bevel;
    bevel.rgba(1, 2, 3, 4).rgba(5, 6, 7, 8).u32(0x10000).u32(0x10000).u32(0).u32(0x10000).u16(256).u8(0x91);
    p = ParserOver(bevel);
    BevelBitmapFilter v(&p);
    EXPECT_EQ(p.Pos(), 27);
    EXPECT_EQ(v.shadowColor, 0x08050607u);
    EXPECT_EQ(v.inner, 1);
    EXPECT_EQ(v.onTop, 1);
    EXPECT_EQ(v.quality, 1);
    EXPECT_EQ(v.knockout, 0);
    EXPECT_EQ(v.compositeSource, 0);
    EXPECT_EQ(v.isBevel, 1);
}

TEST(FilterRecords, GradientRecordsReadEveryStopAndKeepSixteen) {
    Bytes g;
    g.u8(20);
    for (int i = 0; i < 20; ++i) g.rgba(i, 0, 0, 255);
    for (int i = 0; i < 20; ++i) g.u8(i * 10);
    g.u32(0x40000).u32(0x40000).u32(0).u32(0x40000).u16(256).u8(0x12);
    SParser p = ParserOver(g);
    GradientBitmapFilter f(&p, true);
    EXPECT_EQ(p.Pos(), 20 + 5 * 20);
    EXPECT_FALSE(p.Failed());
    EXPECT_EQ(f.stops.count, 16);
    EXPECT_EQ(f.stops.colors[15], 0xFF0F0000u);
    EXPECT_EQ(f.stops.ratios[15], 150);
    EXPECT_EQ(f.quality, 2);
    EXPECT_EQ(f.onTop, 1);
    EXPECT_EQ(f.GetKind(), 7);
    EXPECT_EQ(f.ramp[0], 0xFF000000u);  // built from the stops
}

Bytes ThreeFilters() {
    Bytes b;
    b.u8(3);
    b.u8(1).u32(0x20000).u32(0x20000).u8(0x08);  // blur
    b.u8(6);                                     // colour matrix: identity
    for (int i = 0; i < 20; ++i) b.f32(i % 6 == 0 ? 1.0f : 0.0f);
    b.u8(5).u8(3).u8(3).f32(9).f32(0);  // convolution 3 x 3
    for (int i = 0; i < 9; ++i) b.f32(1);
    b.rgba(0, 0, 0, 0).u8(3);
    return b;
}

TEST(FilterList, ReadsTagListsAndStopsAtTheEnd) {
    const Bytes all = ThreeFilters();
    SParser p = ParserOver(all);
    FilterList list;
    EXPECT_EQ(list.ReadFromParser(&p), static_cast<int32_t>(all.data.size()));
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.head->GetKind(), 1);
    EXPECT_EQ(list.head->next->GetKind(), 6);
    EXPECT_EQ(list.tail->GetKind(), 5);
    EXPECT_EQ(list.tail->prev, list.head->next);
    EXPECT_TRUE(static_cast<ColorMatrixBitmapFilter*>(list.head->next)->alphaOnly);
    EXPECT_TRUE(static_cast<ConvolutionBitmapFilter*>(list.tail)->UsesFastPath());

    // Data ending after the second record: two filters and 0.
    Bytes cut = all;
    cut.data.resize(1 + 10 + 81);
    p = ParserOver(cut);
    FilterList two;
    EXPECT_EQ(two.ReadFromParser(&p), 0);
    EXPECT_EQ(two.count, 2);

    Bytes none;
    none.u8(0).u8(99);
    p = ParserOver(none);
    FilterList empty;
    EXPECT_EQ(empty.ReadFromParser(&p), 1);
    EXPECT_EQ(empty.count, 0);

    // Kinds 8 and above make nothing and consume only their kind byte.
    Bytes unknown;
    unknown.u8(2).u8(8).u8(1).u32(0x20000).u32(0x20000).u8(0x08);
    p = ParserOver(unknown);
    FilterList one;
    EXPECT_EQ(one.ReadFromParser(&p), 12);
    ASSERT_EQ(one.count, 1);
    EXPECT_EQ(one.head->GetKind(), 1);
}

TEST(FilterList, AssignAndEquals) {
    const Bytes all = ThreeFilters();
    SParser p = ParserOver(all);
    FilterList a;
    a.ReadFromParser(&p);
    FilterList b;
    b.Assign(a);
    EXPECT_EQ(b.count, 3);
    EXPECT_NE(b.head, a.head);
    EXPECT_TRUE(FilterList::Equals(a, b));
    b.Assign(b);
    EXPECT_EQ(b.count, 3);
    static_cast<BlurBitmapFilter*>(b.head)->quality = 2;
    EXPECT_FALSE(FilterList::Equals(a, b));

    // Same kinds in another order.
    FilterList c, d;
    c.Append(new BlurBitmapFilter());
    c.Append(new GlowBitmapFilter());
    d.Append(new GlowBitmapFilter());
    d.Append(new BlurBitmapFilter());
    EXPECT_FALSE(FilterList::Equals(c, d));
    FilterList nothing;
    c.Assign(nothing);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.head, nullptr);
    EXPECT_EQ(c.tail, nullptr);
}

}  // namespace
