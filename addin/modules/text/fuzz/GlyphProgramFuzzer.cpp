// Glyph programs from outside, without the font around them: the input is split at its first
// 0xFF 0xFF pair into two parts. As a TrueType font, part one is glyph 1's glyf record and part
// two glyph 2's (composites may name glyphs 0 to 2; their contour count -1 is written 7F FF); as
// a CFF font, part one is the charstring of glyph 1 and part two the only local and global
// subroutine. When part two holds two more FF FF pairs, what follows them is the TrueType font's
// font program and its CVT program, and every glyph is also loaded hinted, so the glyph records'
// instructions run too. Outlines and bitmaps of every glyph are asked for; every read must stay
// inside the tables and every run end within its budgets.
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvScaler.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

void* allocate(SkelvHostOps*, uint64_t size) { return size > (64u << 20) ? nullptr : std::malloc(size ? size : 1); }
void* reallocate(SkelvHostOps*, void* block, uint64_t size) {
    return size > (64u << 20) ? nullptr : std::realloc(block, size ? size : 1);
}
void release(SkelvHostOps*, void* block) { std::free(block); }
SkelvHostOps gOps{allocate, reallocate, release, nullptr};

struct Out {
    std::vector<uint8_t> b;
    Out& u8(uint32_t v) { return b.push_back(uint8_t(v)), *this; }
    Out& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Out& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    Out& add(const std::vector<uint8_t>& more) { return b.insert(b.end(), more.begin(), more.end()), *this; }
};

std::vector<uint8_t> sfnt(uint32_t signature, const std::map<std::string, std::vector<uint8_t>>& tables) {
    Out o;
    o.u32(signature).u16(uint32_t(tables.size())).u16(0).u16(0).u16(0);
    uint32_t offset = 12 + 16 * uint32_t(tables.size());
    for (auto& [tag, data] : tables) {
        for (char c : tag) o.u8(uint8_t(c));
        o.u32(0).u32(offset).u32(uint32_t(data.size()));
        offset += (uint32_t(data.size()) + 3) & ~3u;
    }
    for (auto& [tag, data] : tables) {
        o.add(data);
        while (o.b.size() % 4) o.u8(0);
    }
    return o.b;
}

std::map<std::string, std::vector<uint8_t>> common(uint32_t glyphs) {
    Out head, hhea, hmtx, cmap;
    head.u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(1000);
    for (int i = 0; i < 16; ++i) head.u8(0);
    head.u16(0).u16(0).u16(1000).u16(1000).u16(0).u16(8).u16(2).u16(1).u16(0);
    hhea.u32(0x00010000).u16(800).u16(0xFF38).u16(0);
    for (int i = 0; i < 24; ++i) hhea.u8(0);
    hhea.u16(glyphs);
    for (uint32_t i = 0; i < glyphs; ++i) hmtx.u16(500).u16(0);
    cmap.u16(0).u16(1).u16(3).u16(1).u32(12).u16(4).u16(24).u16(0).u16(2).u16(0).u16(0).u16(0);
    cmap.u16(0xFFFF).u16(0).u16(0xFFFF).u16(1).u16(0);
    return {{"head", head.b}, {"hhea", hhea.b}, {"hmtx", hmtx.b}, {"cmap", cmap.b}};
}

std::vector<uint8_t> trueType(const std::vector<uint8_t>& one, const std::vector<uint8_t>& two,
                              const std::vector<uint8_t>& fpgm, const std::vector<uint8_t>& prep) {
    auto tables = common(3);
    Out maxp, glyf, loca, cvt;
    maxp.u32(0x00010000).u16(3).u16(64).u16(8).u16(64).u16(8).u16(2).u16(4).u16(8).u16(8).u16(2).u16(64);
    maxp.u16(0).u16(4).u16(2);
    for (int i = 0; i < 8; ++i) cvt.u16(uint32_t(i * 40));
    tables["cvt "] = cvt.b;
    if (!fpgm.empty()) tables["fpgm"] = fpgm;
    if (!prep.empty()) tables["prep"] = prep;
    std::vector<std::vector<uint8_t>> glyphs = {{}, one, two};
    for (auto& g : glyphs) {
        loca.u32(uint32_t(glyf.b.size()));
        glyf.add(g);
    }
    loca.u32(uint32_t(glyf.b.size()));
    tables["maxp"] = maxp.b;
    tables["glyf"] = glyf.b;
    tables["loca"] = loca.b;
    return sfnt(0x00010000, tables);
}

std::vector<uint8_t> index(const std::vector<std::vector<uint8_t>>& items) {
    Out o;
    o.u16(uint32_t(items.size())).u8(4);
    uint32_t offset = 1;
    for (auto& i : items) o.u32(offset), offset += uint32_t(i.size());
    o.u32(offset);
    for (auto& i : items) o.add(i);
    return o.b;
}

std::vector<uint8_t> compact(const std::vector<uint8_t>& charString, const std::vector<uint8_t>& subr) {
    auto tables = common(2);
    std::vector<uint8_t> names = index({{'F'}}), strings = {0, 0}, globals = index({subr});
    std::vector<uint8_t> chars = index({{14}, charString}), locals = index({subr});
    auto int5 = [](Out& o, uint32_t v) { o.u8(29).u32(v); };
    Out priv;
    int5(priv, 0);  // Subrs right after the Private DICT (patched below)
    priv.u8(19);
    uint32_t privSize = uint32_t(priv.b.size());
    Out top;
    int5(top, 0), top.u8(17), int5(top, privSize), int5(top, 0), top.u8(18);
    uint32_t topIndexSize = uint32_t(index({top.b}).size());
    uint32_t charsAt = 4 + uint32_t(names.size()) + topIndexSize + uint32_t(strings.size() + globals.size());
    uint32_t privAt = charsAt + uint32_t(chars.size());
    Out realTop;
    int5(realTop, charsAt), realTop.u8(17), int5(realTop, privSize), int5(realTop, privAt), realTop.u8(18);
    Out realPriv;
    int5(realPriv, privSize), realPriv.u8(19);
    Out cff;
    cff.u8(1).u8(0).u8(4).u8(4).add(names).add(index({realTop.b})).add(strings).add(globals).add(chars);
    cff.add(realPriv.b).add(locals);
    Out maxp;
    maxp.u32(0x00005000).u16(2);
    tables["maxp"] = maxp.b;
    tables["CFF "] = cff.b;
    return sfnt(0x4F54544F, tables);
}

void exercise(const std::vector<uint8_t>& bytes) {
    SkelvError e = 0;
    SkelvFontStream* stream = SkelvMemoryStream_Create(&gOps, &e, bytes.data(), bytes.size(), 0, nullptr);
    if (!stream) return;
    SkelvFont* font = SkelvFont_Create(&gOps, &e, stream, 0);
    SkelvScaler* scaler = font ? SkelvScaler_Create(&gOps, &e, font, &gOps, 1, 0) : nullptr;
    if (scaler) {
        SkelvGlyphOutline outline{};
        SkelvGlyphBitmap bitmap{};
        const SkelvTransform t{16 << 16, 0, 0, -(16 << 16), 3, 5};
        for (uint32_t g = 0; g < 3; ++g) {
            for (int32_t mode = 0; mode < 4; ++mode) {
                SkelvScaler_SetOutlineMode(scaler, &e, mode);
                SkelvScaler_GetOutline(scaler, &e, g, &t, &outline);
                e = 0;
            }
            SkelvScaler_RenderGlyph(scaler, &e, g, &t, &bitmap);
            e = 0;
        }
        SkelvScaler_SetRenderFlags(scaler, &e, 2);  // stem darkening moves every point
        for (uint32_t g = 0; g < 3; ++g) {
            SkelvScaler_GetOutline(scaler, &e, g, &t, &outline);
            SkelvScaler_RenderGlyph(scaler, &e, g, &t, &bitmap);
            e = 0;
        }
        // Hinted, in the three render modes: the font program, the CVT program and glyph programs;
        // at 8 pixels the anti-aliased modes load detailed glyphs again from the doubled transform.
        const SkelvTransform small{8 << 16, 0, 0, -(8 << 16), 3, 5};
        for (int32_t mode = 0; mode < 3; ++mode) {
            SkelvScaler_SetRenderMode(scaler, &e, mode);
            SkelvScaler_SetRenderFlags(scaler, &e, 1);
            for (const SkelvTransform* at : {&t, &small}) {
                for (uint32_t g = 0; g < 3; ++g) {
                    SkelvScaler_GetOutline(scaler, &e, g, at, &outline);
                    SkelvScaler_RenderGlyph(scaler, &e, g, at, &bitmap);
                    e = 0;
                }
            }
        }
        SkelvScaler_SetRenderMode(scaler, &e, 1);
        // Hinted and darkened at once (CFF: edge maps and offset joins together), grey.
        SkelvScaler_SetRenderFlags(scaler, &e, 3);
        for (uint32_t g = 0; g < 3; ++g) {
            SkelvScaler_GetOutline(scaler, &e, g, &t, &outline);
            SkelvScaler_RenderGlyph(scaler, &e, g, &t, &bitmap);
            e = 0;
        }
        std::free(outline.words);
        std::free(bitmap.pixels);
        SkelvScaler_Destroy(scaler);
    }
    SkelvFont_Destroy(font);
    stream->Destroy(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    size_t split = size;
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xFF) {
            split = i;
            break;
        }
    std::vector<uint8_t> one(data, data + split);
    std::vector<uint8_t> two(data + std::min(size, split + 2), data + size);
    // Cuts the rest of part two off at its next FF FF pair.
    auto cut = [](std::vector<uint8_t>& part) {
        std::vector<uint8_t> rest;
        for (size_t i = 0; i + 1 < part.size(); ++i)
            if (part[i] == 0xFF && part[i + 1] == 0xFF) {
                rest.assign(part.begin() + int64_t(i) + 2, part.end());
                part.resize(i);
                break;
            }
        return rest;
    };
    std::vector<uint8_t> glyphTwo = two;
    std::vector<uint8_t> fpgm = cut(glyphTwo);
    std::vector<uint8_t> prep = cut(fpgm);
    // A composite's contour count -1 would read as the separator: 7F FF stands for it.
    std::vector<uint8_t> glyphOne = one;
    for (std::vector<uint8_t>* record : {&glyphOne, &glyphTwo})
        if (record->size() >= 2 && (*record)[0] == 0x7F && (*record)[1] == 0xFF) (*record)[0] = 0xFF;
    exercise(trueType(glyphOne, glyphTwo, fpgm, prep));
    exercise(compact(one, two));
    return 0;
}
