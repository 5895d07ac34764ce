// Layout tables built in the test: feature selection and lookup merging, coverage and classes,
// kerning, ligature carets, the lookup engine's substitutions, positionings and context rules,
// its limits against hostile tables, and the text run edits they stand on.
#include "modules/text/SkelvBaseline.h"
#include "modules/text/SkelvBidi.h"
#include "modules/text/SkelvFallback.h"
#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvLayout.h"
#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvLookup.h"
#include "modules/text/SkelvMeasure.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvShape.h"
#include "modules/text/SkelvShaper.h"
#include "modules/text/SkelvTable.h"
#include "modules/text/SkelvUnicode.h"

#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr uint32_t tagOf(const char* s) { return SkelvTag(s[0], s[1], s[2], s[3]); }

std::vector<uint8_t> coverage(std::vector<uint32_t> glyphs) {
    Bytes b;
    b.u16(1).u16(uint32_t(glyphs.size()));
    for (uint32_t g : glyphs) b.u16(g);
    return b.data;
}

// Appends `child` to `parent` and writes its offset (from `base`) at `at`.
void link(Bytes& parent, size_t at, size_t base, const std::vector<uint8_t>& child) {
    parent.put16(at, uint32_t(parent.size() - base));
    parent.append(child);
}

struct Lookup {
    uint32_t type;
    uint32_t flags;
    std::vector<std::vector<uint8_t>> subtables;
    uint32_t markSet = 0;
};

struct Feature {
    const char* tag;
    std::vector<uint32_t> lookups;
};

struct ScriptSpec {
    const char* tag;
    std::vector<uint32_t> defaultFeatures;  // indices into the feature list
    std::vector<std::pair<const char*, std::vector<uint32_t>>> languages;
};

std::vector<uint8_t> langSys(const std::vector<uint32_t>& features) {
    Bytes b;
    b.u16(0).u16(0xFFFF).u16(uint32_t(features.size()));
    for (uint32_t f : features) b.u16(f);
    return b.data;
}

// A GSUB or GPOS table: scripts, features and lookups.
std::vector<uint8_t> layoutTable(const std::vector<ScriptSpec>& scripts, const std::vector<Feature>& features,
                                 const std::vector<Lookup>& lookups) {
    Bytes t;
    t.u32(0x00010000).u16(0).u16(0).u16(0);
    // Scripts.
    Bytes s;
    s.u16(uint32_t(scripts.size()));
    for (auto& sc : scripts) s.tag(sc.tag).u16(0);
    for (size_t i = 0; i < scripts.size(); ++i) {
        Bytes script;
        script.u16(0).u16(uint32_t(scripts[i].languages.size()));
        for (auto& l : scripts[i].languages) script.tag(l.first).u16(0);
        link(script, 0, 0, langSys(scripts[i].defaultFeatures));
        for (size_t k = 0; k < scripts[i].languages.size(); ++k)
            link(script, 4 + 6 * k + 4, 0, langSys(scripts[i].languages[k].second));
        link(s, 2 + 6 * i + 4, 0, script.data);
    }
    link(t, 4, 0, s.data);
    Bytes f;
    f.u16(uint32_t(features.size()));
    for (auto& fe : features) f.tag(fe.tag).u16(0);
    for (size_t i = 0; i < features.size(); ++i) {
        Bytes table;
        table.u16(0).u16(uint32_t(features[i].lookups.size()));
        for (uint32_t l : features[i].lookups) table.u16(l);
        link(f, 2 + 6 * i + 4, 0, table.data);
    }
    link(t, 6, 0, f.data);
    Bytes l;
    l.u16(uint32_t(lookups.size()));
    for (size_t i = 0; i < lookups.size(); ++i) l.u16(0);
    for (size_t i = 0; i < lookups.size(); ++i) {
        Bytes lookup;
        lookup.u16(lookups[i].type).u16(lookups[i].flags).u16(uint32_t(lookups[i].subtables.size()));
        for (size_t k = 0; k < lookups[i].subtables.size(); ++k) lookup.u16(0);
        if (lookups[i].flags & 0x10) lookup.u16(lookups[i].markSet);
        for (size_t k = 0; k < lookups[i].subtables.size(); ++k) link(lookup, 6 + 2 * k, 0, lookups[i].subtables[k]);
        link(l, 2 + 2 * i, 0, lookup.data);
    }
    link(t, 8, 0, l.data);
    return t.data;
}

// Subtables.
std::vector<uint8_t> singleSubst(std::vector<uint32_t> glyphs, int32_t delta) {
    Bytes b;
    b.u16(1).u16(6).s16(delta).append(coverage(glyphs));
    return b.data;
}

std::vector<uint8_t> multipleSubst(uint32_t glyph, std::vector<uint32_t> sequence) {
    Bytes b;
    b.u16(1).u16(0).u16(1).u16(0);
    link(b, 2, 0, coverage({glyph}));
    Bytes seq;
    seq.u16(uint32_t(sequence.size()));
    for (uint32_t g : sequence) seq.u16(g);
    link(b, 6, 0, seq.data);
    return b.data;
}

std::vector<uint8_t> alternateSubst(uint32_t glyph, std::vector<uint32_t> alternates) {
    std::vector<uint8_t> out = multipleSubst(glyph, alternates);
    return out;  // the alternate set has the layout of a sequence
}

// One ligature set for the first glyph: (ligature glyph, components after the first).
std::vector<uint8_t> ligatureSubst(uint32_t first, std::vector<std::pair<uint32_t, std::vector<uint32_t>>> ligatures) {
    Bytes b;
    b.u16(1).u16(0).u16(1).u16(0);
    link(b, 2, 0, coverage({first}));
    Bytes set;
    set.u16(uint32_t(ligatures.size()));
    for (size_t i = 0; i < ligatures.size(); ++i) set.u16(0);
    for (size_t i = 0; i < ligatures.size(); ++i) {
        Bytes lig;
        lig.u16(ligatures[i].first).u16(uint32_t(ligatures[i].second.size() + 1));
        for (uint32_t g : ligatures[i].second) lig.u16(g);
        link(set, 2 + 2 * i, 0, lig.data);
    }
    link(b, 6, 0, set.data);
    return b.data;
}

// Chained context, coverage form: backtrack, input, lookahead glyph lists; (sequence, lookup).
std::vector<uint8_t> chainCoverage(std::vector<uint32_t> backtrack, std::vector<uint32_t> input,
                                   std::vector<uint32_t> lookahead,
                                   std::vector<std::pair<uint32_t, uint32_t>> records) {
    Bytes b;
    b.u16(3).u16(uint32_t(backtrack.size()));
    size_t back = b.size();
    for (size_t i = 0; i < backtrack.size(); ++i) b.u16(0);
    b.u16(uint32_t(input.size()));
    size_t in = b.size();
    for (size_t i = 0; i < input.size(); ++i) b.u16(0);
    b.u16(uint32_t(lookahead.size()));
    size_t ahead = b.size();
    for (size_t i = 0; i < lookahead.size(); ++i) b.u16(0);
    b.u16(uint32_t(records.size()));
    for (auto& r : records) b.u16(r.first).u16(r.second);
    for (size_t i = 0; i < backtrack.size(); ++i) link(b, back + 2 * i, 0, coverage({backtrack[i]}));
    for (size_t i = 0; i < input.size(); ++i) link(b, in + 2 * i, 0, coverage({input[i]}));
    for (size_t i = 0; i < lookahead.size(); ++i) link(b, ahead + 2 * i, 0, coverage({lookahead[i]}));
    return b.data;
}

// Pair adjustment, format 1: first glyph, (second glyph, x advance of the first, x placement of the second).
std::vector<uint8_t> pairPos(uint32_t first, uint32_t second, int32_t advance, uint32_t format2, int32_t placement) {
    Bytes b;
    b.u16(1).u16(0).u16(4).u16(format2).u16(1).u16(0);
    link(b, 2, 0, coverage({first}));
    Bytes set;
    set.u16(1).u16(second).s16(advance);
    if (format2) set.s16(placement);
    link(b, 10, 0, set.data);
    return b.data;
}

std::vector<uint8_t> anchor(int32_t x, int32_t y) {
    Bytes b;
    b.u16(1).s16(x).s16(y);
    return b.data;
}

// Mark to base (kind 4) or mark to mark (kind 6) with one class: mark glyph with its anchor, base glyphs with theirs.
std::vector<uint8_t> markAttach(uint32_t mark, std::pair<int32_t, int32_t> markAnchor, std::vector<uint32_t> bases,
                                std::pair<int32_t, int32_t> baseAnchor) {
    Bytes b;
    b.u16(1).u16(0).u16(0).u16(1).u16(0).u16(0);
    link(b, 2, 0, coverage({mark}));
    link(b, 4, 0, coverage(bases));
    Bytes marks;
    marks.u16(1).u16(0).u16(6);
    marks.append(anchor(markAnchor.first, markAnchor.second));
    link(b, 8, 0, marks.data);
    Bytes baseArray;
    baseArray.u16(uint32_t(bases.size()));
    for (size_t i = 0; i < bases.size(); ++i) baseArray.u16(uint32_t(2 + 2 * bases.size() + 6 * i));
    for (size_t i = 0; i < bases.size(); ++i) baseArray.append(anchor(baseAnchor.first, baseAnchor.second));
    link(b, 10, 0, baseArray.data);
    return b.data;
}

// Cursive attachment over glyphs 1-3, each with entry (0, y) and exit (100, y).
std::vector<uint8_t> cursive(int32_t y) {
    Bytes b;
    b.u16(1).u16(0).u16(3);
    for (int i = 0; i < 3; ++i) b.u16(0).u16(0);
    for (int i = 0; i < 3; ++i) {
        b.put16(6 + 4 * i, uint32_t(b.size()));
        b.append(anchor(0, y));
        b.put16(8 + 4 * i, uint32_t(b.size()));
        b.append(anchor(100, y));
    }
    link(b, 2, 0, coverage({1, 2, 3}));
    return b.data;
}

// Glyph definitions: (first glyph, classes...) as one format 1 class definition.
std::vector<uint8_t> gdefTable(uint32_t start, std::vector<uint32_t> classes) {
    Bytes b;
    b.u32(0x00010000).u16(12).u16(0).u16(0).u16(0);
    b.u16(1).u16(start).u16(uint32_t(classes.size()));
    for (uint32_t c : classes) b.u16(c);
    return b.data;
}

struct Tables {
    CountingHost host;
    SkelvError error = 0;
    std::vector<uint8_t> bytes, gdefBytes;
    SkelvTable* table = nullptr;
    SkelvTable* gdef = nullptr;
    ~Tables() {
        if (table) table->Release(table);
        if (gdef) gdef->Release(gdef);
    }
    void Set(std::vector<uint8_t> layout, std::vector<uint8_t> glyphDefinitions = {}) {
        bytes = std::move(layout);
        gdefBytes = std::move(glyphDefinitions);
        table = SkelvTable_CreateOverMemory(&host.ops, &error, bytes.data(), int64_t(bytes.size()));
        if (!gdefBytes.empty())
            gdef = SkelvTable_CreateOverMemory(&host.ops, &error, gdefBytes.data(), int64_t(gdefBytes.size()));
    }
};

// A run of glyph ids (kind 1).
struct GlyphRun {
    CountingHost& host;
    SkelvError error = 0;
    SkelvRun* run;
    GlyphRun(CountingHost& h, std::vector<int32_t> glyphs) : host(h) {
        run = SkelvRun_Create(&host.ops, &error, 0);
        std::u16string text(glyphs.size(), u'a');
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()),
                            SkelvUtf16_Next, 0);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            run->elements[i].code = glyphs[i];
            SkelvRun_SetKind(run, int32_t(i), 1);
        }
    }
    ~GlyphRun() { SkelvRun_Destroy(run); }
    std::vector<int32_t> Codes() const {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < run->count; ++i) out.push_back(run->elements[i].code);
        return out;
    }
};

// Runs the lookups of the wanted features over the whole run; returns the new end.
int32_t apply(Tables& t, SkelvRun* run, uint32_t tableTag, std::vector<uint32_t> wanted,
              const void* condition = nullptr) {
    SkelvLayoutFeatures* sel =
        SkelvLayoutFeatures_Select(&t.host.ops, &t.error, t.table, tagOf("latn"), tagOf("dflt"), 0);
    SkelvLayoutLookups* lookups =
        SkelvLayoutLookups_Build(&t.host.ops, &t.error, t.table, sel, wanted.data(), int32_t(wanted.size()));
    int32_t end = SkelvLayout_ApplyLookups(&t.host.ops, &t.error, run, tableTag, t.table, t.gdef, nullptr, lookups, 0,
                                           run->count, 0, run->count, condition, nullptr, nullptr);
    SkelvLayoutLookups_Destroy(lookups);
    SkelvLayoutFeatures_Destroy(sel);
    return end;
}

TEST(SkelvLayoutTables, FeatureSelectionFallsBackToDefaultScriptAndLanguage) {
    Tables t;
    std::vector<Feature> features = {{"liga", {0}}, {"smcp", {1}}, {"kern", {2}}};
    std::vector<Lookup> lookups(3, Lookup{1, 0, {singleSubst({1}, 1)}});
    t.Set(layoutTable({{"DFLT", {2}, {}}, {"latn", {0}, {{"TRK ", {1}}}}}, features, lookups));
    struct Case {
        const char* script;
        const char* language;
        uint32_t expected;  // tag of the only selected feature, 0 for none
    } cases[] = {
        {"latn", "dflt", tagOf("liga")},
        {"latn", "TRK ", tagOf("smcp")},
        {"latn", "DEU ", tagOf("liga")},  // missing language: the default language system
        {"cyrl", "dflt", tagOf("kern")},  // missing script: DFLT
    };
    for (const Case& c : cases) {
        SkelvLayoutFeatures* sel =
            SkelvLayoutFeatures_Select(&t.host.ops, &t.error, t.table, tagOf(c.script), tagOf(c.language), 0);
        ASSERT_NE(sel, nullptr);
        ASSERT_EQ(sel->featureCount, 1) << c.script << " " << c.language;
        EXPECT_EQ(sel->features[0].tag, c.expected) << c.script << " " << c.language;
        SkelvLayoutFeatures_Destroy(sel);
    }
    // Neither the script nor DFLT: nothing selected.
    Tables none;
    none.Set(layoutTable({{"latn", {0}, {}}}, features, lookups));
    SkelvLayoutFeatures* sel =
        SkelvLayoutFeatures_Select(&none.host.ops, &none.error, none.table, tagOf("arab"), tagOf("dflt"), 0);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->featureCount, 0);
    SkelvLayoutFeatures_Destroy(sel);
    EXPECT_EQ(t.error, 0);
}

TEST(SkelvLayoutTables, MergedLookupsFollowLookupOrderWithTheirOwningFeatures) {
    Tables t;
    std::vector<Lookup> lookups(4, Lookup{1, 0, {singleSubst({1}, 1)}});
    t.Set(layoutTable({{"latn", {0, 1, 2}, {}}}, {{"ccmp", {3, 1}}, {"liga", {2, 3}}, {"vert", {0}}}, lookups));
    SkelvLayoutFeatures* sel =
        SkelvLayoutFeatures_Select(&t.host.ops, &t.error, t.table, tagOf("latn"), tagOf("dflt"), 0);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->features[0].lookupIndices[0], 1);  // put in ascending order
    uint32_t wanted[] = {tagOf("ccmp"), tagOf("liga")};
    SkelvLayoutLookups* merged = SkelvLayoutLookups_Build(&t.host.ops, &t.error, t.table, sel, wanted, 2);
    ASSERT_NE(merged, nullptr);
    ASSERT_EQ(merged->count, 4);
    std::vector<int32_t> offsets(merged->lookupOffsets, merged->lookupOffsets + 4);
    std::vector<int32_t> owners(merged->featureIndices, merged->featureIndices + 4);
    EXPECT_EQ(owners, (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_LT(offsets[0], offsets[1]);
    EXPECT_LT(offsets[1], offsets[2]);
    EXPECT_EQ(offsets[2], offsets[3]);
    SkelvLayoutLookups_Destroy(merged);
    SkelvLayoutFeatures_Destroy(sel);
    EXPECT_EQ(t.error, 0);
}

TEST(SkelvLayoutTables, CoverageAndClassDefinitionsInBothFormats) {
    Bytes b;
    b.u16(1).u16(3).u16(5).u16(9).u16(40);                           // coverage 1 at 0
    b.u16(2).u16(2).u16(10).u16(19).u16(0).u16(30).u16(30).u16(10);  // coverage 2 at 10
    b.u16(1).u16(7).u16(2).u16(4).u16(5);                            // class 1 at 26: glyphs 7, 8
    b.u16(2).u16(1).u16(100).u16(200).u16(3);                        // class 2 at 36
    b.u16(9);                                                        // an unknown format at 46
    CountingHost host;
    SkelvError error = 0;
    SkelvTable* t = SkelvTable_CreateOverMemory(&host.ops, &error, b.data.data(), int64_t(b.size()));
    struct Case {
        uint32_t glyph, offset, coverage;
    } coverages[] = {{5, 0, 0},   {9, 0, 1},   {40, 0, 2},   {6, 0, 0xFFFF},
                     {10, 10, 0}, {19, 10, 9}, {30, 10, 10}, {20, 10, 0xFFFF}};
    for (const Case& c : coverages)
        EXPECT_EQ(SkelvLayout_CoverageIndex(t, &error, c.glyph, c.offset), c.coverage) << c.glyph;
    EXPECT_EQ(SkelvLayout_ClassOf(t, &error, 7, 26), 4u);
    EXPECT_EQ(SkelvLayout_ClassOf(t, &error, 8, 26), 5u);
    EXPECT_EQ(SkelvLayout_ClassOf(t, &error, 9, 26), 0u);
    EXPECT_EQ(SkelvLayout_ClassOf(t, &error, 150, 36), 3u);
    EXPECT_EQ(SkelvLayout_ClassOf(t, &error, 201, 36), 0u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(SkelvLayout_CoverageIndex(t, &error, 5, 46), 0xFFFFu);
    EXPECT_EQ(error, 0x02951404);
    // Counts that run past the table end read nothing outside it.
    SkelvError past = 0;
    Bytes huge;
    huge.u16(1).u16(0xFFFF).u16(1);
    SkelvTable* h = SkelvTable_CreateOverMemory(&host.ops, &past, huge.data.data(), int64_t(huge.size()));
    EXPECT_EQ(SkelvLayout_CoverageIndex(h, &past, 60000, 0), 0xFFFFu);
    EXPECT_EQ(SkelvErrorKind(past), kSkelvReadPastEnd);
    h->Release(h);
    t->Release(t);
}

// A font of glyphs 0-29 with the given extra tables.
std::vector<uint8_t> fontWith(std::map<std::string, std::vector<uint8_t>> extra) {
    SfntBuilder b;
    b.tables["head"] = headTable(1000);
    b.tables["cmap"] = cmapTable({{3, 1, format4({{'A', 'Z', 1 - 'A'}})}});
    b.tables["hhea"] = hheaTable(800, -200, 0, 30);
    Bytes hmtx;
    for (int i = 0; i < 30; ++i) hmtx.u16(500 + i).s16(0);
    b.tables["hmtx"] = hmtx.data;
    for (auto& [tag, bytes] : extra) b.tables[tag] = bytes;
    return b.font();
}

struct OpenFont {
    CountingHost host;
    SkelvError error = 0;
    std::vector<uint8_t> bytes;
    SkelvFontStream* stream = nullptr;
    SkelvFont* font = nullptr;
    explicit OpenFont(std::vector<uint8_t> b) : bytes(std::move(b)) {
        stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
        font = SkelvFont_Create(&host.ops, &error, stream, 0);
    }
    ~OpenFont() {
        SkelvFont_Destroy(font);
        if (stream) stream->Destroy(stream);
        EXPECT_EQ(host.live, 0);
    }
};

TEST(SkelvLayoutTables, KerningPairsAndClassesInBothFormats) {
    Bytes kern;
    kern.u16(0).u16(2);
    // Format 0: pairs (3, 4) = -50, (3, 9) = 20.
    kern.u16(0).u16(6 + 8 + 12).u16(0x0001).u16(2).u16(12).u16(1).u16(0).u16(3).u16(4).s16(-50).u16(3).u16(9).s16(20);
    // Format 2: left glyph 5 has class value 10 (row offset), right glyphs 10-19 class values 2..; value at offset 10
    // + 2.
    size_t sub = kern.size();
    kern.u16(0).u16(0).u16(0x0201);
    size_t data = kern.size();
    kern.u16(2).u16(0).u16(0).u16(0);
    size_t values = kern.size() - sub;
    kern.s16(0).s16(0).s16(0).s16(0).s16(0).s16(0).s16(-75);  // value at subtable + values + 12
    kern.put16(data + 6, uint32_t(values));
    kern.put16(data + 2, uint32_t(kern.size() - sub));
    kern.u16(5).u16(1).u16(uint32_t(values + 10));
    kern.put16(data + 4, uint32_t(kern.size() - sub));
    kern.u16(10).u16(10);
    for (int i = 0; i < 10; ++i) kern.u16(2);
    kern.put16(sub + 2, uint32_t(kern.size() - sub));
    OpenFont f(fontWith({{"kern", kern.data}}));
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    struct Case {
        uint32_t left, right;
        int32_t value;
    } cases[] = {{3, 4, -50}, {3, 9, 20}, {4, 3, 0}, {5, 15, -75}, {5, 10, -75}, {5, 25, 0}, {6, 15, 0}};
    for (const Case& c : cases) {
        SkelvError e = 0;
        int32_t value = 7, second = 7;
        SkelvFont_GetKerning(&e, f.font, c.left, c.right, &value, &second);
        EXPECT_EQ(value, c.value) << c.left << "," << c.right;
        EXPECT_EQ(second, 0);
        EXPECT_EQ(e, 0);
    }
}

// Failing each allocation of opening a font with a kern table in turn: the kerning index and its
// subtable array each fail with their own code.
TEST(SkelvLayoutTables, AKerningIndexThatCannotBeAllocatedSaysWhichPart) {
    Bytes kern;
    kern.u16(0).u16(1);
    kern.u16(0).u16(6 + 8 + 6).u16(0x0001).u16(1).u16(6).u16(0).u16(0).u16(3).u16(4).s16(-50);
    std::vector<uint8_t> bytes = fontWith({{"kern", kern.data}});
    std::set<int32_t> codes;
    for (int64_t failAt = 0; failAt < 200; ++failAt) {
        CountingHost host;
        host.failAt = failAt;
        SkelvError error = 0;
        SkelvFontStream* stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
        SkelvFont* font = stream ? SkelvFont_Create(&host.ops, &error, stream, 0) : nullptr;
        codes.insert(error);
        SkelvFont_Destroy(font);
        if (stream) stream->Destroy(stream);
        EXPECT_EQ(host.live, 0);
        if (font && error == 0) break;
    }
    EXPECT_TRUE(codes.count(0x005B1301)) << ::testing::PrintToString(codes);
    EXPECT_TRUE(codes.count(0x00631301)) << ::testing::PrintToString(codes);
}

TEST(SkelvLayoutTables, LigatureCaretsAndTheUnsupportedCaretFormat) {
    Bytes gdef;
    gdef.u32(0x00010000).u16(0).u16(0).u16(12).u16(0);
    // Caret list at 12: coverage, count 1, ligature glyph table.
    gdef.u16(0).u16(1).u16(0);
    size_t list = 12;
    gdef.put16(list, uint32_t(gdef.size() - list));
    gdef.append(coverage({7}));
    gdef.put16(list + 4, uint32_t(gdef.size() - list));
    size_t lig = gdef.size();
    gdef.u16(2).u16(6).u16(10).u16(1).s16(300).u16(2).u16(4);  // carets: format 1 at 300, format 2
    OpenFont f(fontWith({{"GDEF", gdef.data}}));
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    (void)lig;
    int32_t carets[4] = {-1, -1, -1, -1};
    SkelvError e = 0;
    EXPECT_EQ(SkelvFont_GetLigatureCarets(&e, f.font, 7, carets, 1), 2);  // too small: the count only
    EXPECT_EQ(carets[0], -1);
    EXPECT_EQ(SkelvFont_GetLigatureCarets(&e, f.font, 8, carets, 4), 0);
    EXPECT_EQ(SkelvFont_GetLigatureCarets(&e, f.font, 7, carets, 4), -1);
    EXPECT_EQ(carets[0], 300);
    EXPECT_EQ(carets[1], 0);
    EXPECT_EQ(e, 0x08C01404);
}

TEST(SkelvLookupEngine, SubstitutionsChangeTheRunAndMoveTheEnd) {
    struct Case {
        const char* name;
        Lookup lookup;
        std::vector<int32_t> before, after;
    } cases[] = {
        {"single", {1, 0, {singleSubst({3, 4}, 10)}}, {3, 4, 5}, {13, 14, 5}},
        {"multiple", {2, 0, {multipleSubst(4, {7, 8, 9})}}, {3, 4, 5, 4}, {3, 7, 8, 9, 5, 7, 8, 9}},
        {"alternate takes the first", {3, 0, {alternateSubst(4, {20, 21})}}, {4, 4}, {20, 20}},
        {"ligature, longest listed first",
         {4, 0, {ligatureSubst(1, {{30, {2, 3}}, {31, {2}}})}},
         {1, 2, 3, 1, 2, 5},
         {30, 31, 5}},
    };
    for (const Case& c : cases) {
        Tables t;
        t.Set(layoutTable({{"latn", {0}, {}}}, {{"test", {0}}}, {c.lookup}));
        GlyphRun r(t.host, c.before);
        int32_t end = apply(t, r.run, kSkelvGSUB, {tagOf("test")});
        EXPECT_EQ(r.Codes(), c.after) << c.name;
        EXPECT_EQ(end, int32_t(c.after.size())) << c.name;
        EXPECT_EQ(t.error, 0) << c.name;
        EXPECT_EQ(r.run->error, 0) << c.name;
    }
}

TEST(SkelvLookupEngine, EachLookupSeesTheGlyphsTheEarlierOnesMade) {
    // 3 becomes 13, then 13 becomes 20; the third lookup covers no glyph of the run. A lookup
    // passed over for the glyphs the run held before the first one would leave 13.
    std::vector<uint8_t> gsub =
        layoutTable({{"latn", {0}, {}}}, {{"test", {0, 1, 2}}},
                    {{1, 0, {singleSubst({3}, 10)}}, {1, 0, {singleSubst({13}, 7)}}, {1, 0, {singleSubst({25}, 1)}}});
    const std::vector<int32_t> want{20, 4, 20};
    {
        Tables t;
        t.Set(gsub);
        GlyphRun r(t.host, {3, 4, 3});
        apply(t, r.run, kSkelvGSUB, {tagOf("test")});
        EXPECT_EQ(r.Codes(), want);
    }
    // Through a font, whose digests are built on the first application and kept for the next,
    // and through a styled copy made before there were any (it keeps none of its own).
    OpenFont f(fontWith({{"GSUB", gsub}}));
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    SkelvError e = 0;
    SkelvFont* copy = SkelvFont_CloneWithStyle(&e, f.font, 1, 0);
    ASSERT_NE(copy, nullptr);
    const uint32_t feature = tagOf("test");
    for (SkelvFont* font : {f.font, f.font, copy}) {
        GlyphRun r(f.host, {3, 4, 3});
        SkelvFont_ApplyLookups(font, kSkelvGSUB, tagOf("latn"), tagOf("dflt"), &feature, 1, r.run, 0, 3, 0, 3, nullptr);
        EXPECT_EQ(r.Codes(), want) << (font == copy ? "copy" : "font");
        EXPECT_EQ(r.run->error, 0);
    }
    SkelvFont_Destroy(copy);
}

TEST(SkelvLookupEngine, LigatureOverAnIgnoredMarkKeepsTheMarkAfterIt) {
    Tables t;
    // Glyph 1 f, 2 i, 5 a mark, 9 the fi ligature (class 2).
    t.Set(layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}}, {{4, 8, {ligatureSubst(1, {{9, {2}}})}}}),
          gdefTable(1, {1, 1, 0, 0, 3, 0, 0, 0, 2}));
    GlyphRun r(t.host, {1, 5, 2, 4});
    int32_t end = apply(t, r.run, kSkelvGSUB, {tagOf("liga")});
    EXPECT_EQ(r.Codes(), (std::vector<int32_t>{9, 5, 4}));
    EXPECT_EQ(end, 3);
    // The mark follows the first component: component index 0; the ligature counts two components.
    EXPECT_EQ(SkelvRun_GetLigatureBase(r.run, 1), 0u);
    EXPECT_EQ(SkelvRun_GetLigatureAux(r.run, 0), 2u);
    // The component map keeps the swallowed boundary of i (source index 2).
    const int32_t* map = SkelvRun_GetExtra(r.run, 0)->components;
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map[0], 1);
    EXPECT_EQ(uint32_t(map[2]) & kSkelvSourceMask, 2u);
    EXPECT_EQ(t.error, 0);
}

TEST(SkelvLookupEngine, TheSameLookupOfTwoFeaturesRunsOnceWithBothOwners) {
    Tables t;
    t.Set(layoutTable({{"latn", {0, 1}, {}}}, {{"liga", {0}}, {"clig", {0}}}, {{1, 0, {singleSubst({3}, 1)}}}));
    GlyphRun r(t.host, {3, 3});
    struct Seen {
        SkelvMatchConditionFn fn;
        std::vector<int32_t> owners;
        int32_t calls = 0;
    } seen{[](const void* c, SkelvRun*, const int32_t*, int32_t, const int32_t* f, int32_t n) -> int32_t {
               auto* s = const_cast<Seen*>(static_cast<const Seen*>(c));
               ++s->calls;
               s->owners.assign(f, f + n);
               return 1;
           },
           {}};
    apply(t, r.run, kSkelvGSUB, {tagOf("liga"), tagOf("clig")}, &seen);
    EXPECT_EQ(r.Codes(), (std::vector<int32_t>{4, 4}));  // once per position: 3 + 1, not 3 + 2
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.owners, (std::vector<int32_t>{0, 1}));
}

TEST(SkelvLookupEngine, ChainedContextRunsItsNestedLookupWhereTheContextMatches) {
    Tables t;
    // Lookup 0: in context 1 [2] 3, replace 2 by 12 (lookup 1).
    t.Set(layoutTable({{"latn", {0}, {}}}, {{"calt", {0}}},
                      {{6, 0, {chainCoverage({1}, {2}, {3}, {{0, 1}})}}, {1, 0, {singleSubst({2}, 10)}}}));
    GlyphRun r(t.host, {1, 2, 3, 2, 3, 1, 2, 4});
    apply(t, r.run, kSkelvGSUB, {tagOf("calt")});
    EXPECT_EQ(r.Codes(), (std::vector<int32_t>{1, 12, 3, 2, 3, 1, 2, 4}));
    EXPECT_EQ(t.error, 0);
}

TEST(SkelvLookupEngine, HostileContextLookupsEndWithinTheirLimits) {
    // A chained rule whose nested lookup is itself, and one that expands every glyph into three
    // copies of itself through a context: both must end, with a limit error, not hang or grow without end.
    struct Case {
        const char* name;
        std::vector<Lookup> lookups;
    } cases[] = {
        {"self-nesting", {{6, 0, {chainCoverage({}, {1}, {}, {{0, 0}})}}}},
        {"growth", {{6, 0, {chainCoverage({}, {1}, {}, {{0, 1}, {0, 0}})}}, {2, 0, {multipleSubst(1, {1, 1, 1})}}}},
    };
    for (const Case& c : cases) {
        Tables t;
        t.Set(layoutTable({{"latn", {0}, {}}}, {{"calt", {0}}}, c.lookups));
        GlyphRun r(t.host, std::vector<int32_t>(50, 1));
        apply(t, r.run, kSkelvGSUB, {tagOf("calt")});
        EXPECT_EQ(SkelvErrorKind(t.error), kSkelvLimitExceeded) << c.name << std::hex << " " << t.error;
        EXPECT_LE(r.run->count, 50 * 65 + 64) << c.name;
    }
}

TEST(SkelvLookupEngine, PairAdjustmentWithoutSecondValueGoesOnFromTheSecondGlyph) {
    Tables t;
    // Pairs (1, 2) and (2, 3): the second glyph of the first pair starts the second.
    t.Set(layoutTable({{"latn", {0}, {}}}, {{"kern", {0}}},
                      {{2, 0, {pairPos(1, 2, -40, 0, 0), pairPos(2, 3, -30, 0, 0)}}}));
    GlyphRun r(t.host, {1, 2, 3});
    apply(t, r.run, kSkelvGPOS, {tagOf("kern")});
    EXPECT_EQ(r.run->elements[0].advanceX, -40);
    EXPECT_EQ(r.run->elements[1].advanceX, -30);
    // With a second value the pair is consumed whole.
    Tables both;
    both.Set(layoutTable({{"latn", {0}, {}}}, {{"kern", {0}}},
                         {{2, 0, {pairPos(1, 2, -40, 1, 7), pairPos(2, 3, -30, 0, 0)}}}));
    GlyphRun r2(both.host, {1, 2, 3});
    apply(both, r2.run, kSkelvGPOS, {tagOf("kern")});
    EXPECT_EQ(SkelvRun_GetPlacementX(r2.run, 1), 7);
    EXPECT_EQ(r2.run->elements[1].advanceX, 0);
}

TEST(SkelvLookupEngine, MarksAttachToTheirBaseInBothDirections) {
    // Base 1 (anchor 300, 500) with advance 600, mark 6 of advance 200 between, mark 5 (anchor 50, 0).
    struct Case {
        int32_t level;
        std::vector<int32_t> glyphs;
        int32_t markIndex, x, y;
    } cases[] = {
        {0, {1, 5}, 1, 300 - 50 - 600, 500},
        {1, {1, 6, 5}, 2, 300 - 50 + 200 + 0, 500},  // right to left: right by the advances after the base
    };
    for (const Case& c : cases) {
        Tables t;
        t.Set(layoutTable({{"latn", {0}, {}}}, {{"mark", {0}}}, {{4, 0, {markAttach(5, {50, 0}, {1, 2}, {300, 500})}}}),
              gdefTable(1, {1, 1, 0, 0, 3, 3}));
        GlyphRun r(t.host, c.glyphs);
        int32_t advances[] = {600, 200, 0};
        for (int32_t i = 0; i < r.run->count; ++i) {
            SkelvRun_SetLevel(r.run, i, c.level);
            r.run->elements[i].advanceX = advances[i];
        }
        apply(t, r.run, kSkelvGPOS, {tagOf("mark")});
        EXPECT_EQ(SkelvRun_GetPlacementX(r.run, c.markIndex), c.x) << c.level;
        EXPECT_EQ(SkelvRun_GetPlacementY(r.run, c.markIndex), c.y) << c.level;
        EXPECT_NE(r.run->boundaries[c.markIndex] & kSkelvInAttachment, 0u);
        EXPECT_EQ(t.error, 0);
    }
}

TEST(SkelvLookupEngine, CursiveChainsJoinAnchorsAndComeBackToTheBaseline) {
    for (int32_t level : {0, 1}) {
        Tables t;
        t.Set(layoutTable({{"latn", {0}, {}}}, {{"curs", {0}}}, {{3, level ? 1u : 0u, {cursive(120)}}}));
        GlyphRun r(t.host, {1, 2, 3, 5});
        for (int32_t i = 0; i < 4; ++i) {
            SkelvRun_SetLevel(r.run, i, level);
            r.run->elements[i].advanceX = 300;
        }
        apply(t, r.run, kSkelvGPOS, {tagOf("curs")});
        // Walk in visual order: every glyph of the chain on the baseline, and the pen back on it after.
        int32_t penY = 0;
        for (int32_t k = 0; k < 4; ++k) {
            int32_t i = level ? 3 - k : k;
            EXPECT_EQ(penY + SkelvRun_GetPlacementY(r.run, i), 0) << "level " << level << " element " << i;
            penY += SkelvRun_GetAdvanceY(r.run, i);
        }
        EXPECT_EQ(penY, 0) << level;
        // The two boundaries inside the chain hold the attachment bit; the one after it does not.
        EXPECT_NE(r.run->boundaries[1] & kSkelvInAttachment, 0u);
        EXPECT_NE(r.run->boundaries[2] & kSkelvInAttachment, 0u);
        EXPECT_EQ(r.run->boundaries[3] & kSkelvInAttachment, 0u);
        EXPECT_EQ(t.error, 0);
    }
}

TEST(SkelvLookupEngine, OldCompilerVersionStrings) {
    struct Case {
        std::string version;
        int32_t flagged;
    } cases[] = {
        {"OTF 1.010;PS 001.001;Core 1.0.31", 1},
        {"OTF 1.010;PS 001.001;Core 1.0.41", 0},
        {"Version 2.0;Core 1.0.22;quorvex.lib1.2", 1},
        {"Version 2.0;Core 1.0.22;other.lib1.2", 0},
    };
    for (const Case& c : cases) {
        Bytes name;
        name.u16(0).u16(1).u16(18).u16(1).u16(0).u16(0).u16(5).u16(uint32_t(c.version.size())).u16(0);
        for (char ch : c.version) name.u8(uint8_t(ch));
        OpenFont f(fontWith({{"name", name.data}}));
        ASSERT_NE(f.font, nullptr);
        EXPECT_EQ(SkelvFont_IsBuiltByOldCompiler(f.font), c.flagged) << c.version;
    }
}

TEST(SkelvFeatures, DefaultLatinRequestsAndTheirConditions) {
    // liga over glyphs 1 2, kern pair (1, 2): the boundary decides both.
    std::vector<uint8_t> gsub =
        layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}}, {{4, 0, {ligatureSubst(3, {{9, {4}}})}}});
    std::vector<uint8_t> gpos = layoutTable({{"latn", {0}, {}}}, {{"kern", {0}}}, {{2, 0, {pairPos(1, 2, -40, 0, 0)}}});
    OpenFont f(fontWith({{"GSUB", gsub}, {"GPOS", gpos}}));
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    struct Case {
        uint32_t ligatureMask, kerning;
        std::vector<int32_t> codes;
        int32_t firstAdvance;
    } cases[] = {
        {3, 1, {9, 1, 2}, 500 + 9 - 0},  // common ligatures and kerning on
        {1, 2, {3, 4, 1, 2}, 503},       // minimum ligatures only, automatic kerning: neither applies
    };
    for (const Case& c : cases) {
        SkelvError e = 0;
        SkelvRun* run = SkelvRun_Create(&f.host.ops, &e, 0);
        std::u16string text = u"abcd";
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, 4, SkelvUtf16_Next, 0);
        int32_t glyphs[] = {3, 4, 1, 2};
        for (int32_t i = 0; i < 4; ++i) {
            run->elements[i].code = glyphs[i];
            run->elements[i].font = f.font;
            SkelvRun_SetKind(run, i, 1);
            SkelvRun_SetLigatureMask(run, i, c.ligatureMask);
            SkelvRun_SetKerning(run, i, c.kerning);
        }
        int32_t end = SkelvShaper_ApplyFeatures(run, 0, 4, 0, tagOf("latn"), nullptr, 0, nullptr, 0);
        std::vector<int32_t> codes;
        for (int32_t i = 0; i < run->count; ++i) codes.push_back(run->elements[i].code);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(end, int32_t(c.codes.size()));
        EXPECT_EQ(run->elements[0].advanceX, c.firstAdvance);
        int32_t kernedAt = c.kerning == 1 ? 1 : 2;
        EXPECT_EQ(run->elements[kernedAt].advanceX, c.kerning == 1 ? 501 - 40 : 501);
        EXPECT_EQ(run->error, 0);
        SkelvRun_Destroy(run);
    }
    EXPECT_EQ(SkelvScript_GetOpenTypeTag(254), tagOf("DFLT"));
    EXPECT_EQ(SkelvScript_GetOpenTypeTag(34), tagOf("lao "));
}

// Splitting many elements in one pass leaves the run as expanding them one at a time does: codes,
// flags, boundaries and private extra records copied to the second parts, with elements after the
// range, elements the predicate skips and a range that does not start at 0.
TEST(SkelvRunEdits, SplitEachEqualsOneExpansionAtATime) {
    CountingHost host;
    SkelvError error = 0;
    auto picked = [](const SkelvRun* r, int32_t i) {
        return r->elements[i].code == u'v' || r->elements[i].code == u'w';
    };
    const std::u16string text = u"avbwvvcdwxvvyv";
    const int32_t first = 1, end = 12;
    SkelvRun* runs[2];
    for (SkelvRun*& run : runs) {
        run = SkelvRun_Create(&host.ops, &error, 0);
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()),
                            SkelvUtf16_Next, 0);
        for (int32_t i = 0; i < run->count; ++i) run->boundaries[i] |= uint64_t(i) << 40;
        SkelvRun_SetLigatureBase(run, 3, 5);
        SkelvRun_SetLigatureBase(run, 10, 9);
        SkelvRun_SetKind(run, 4, 1);  // a glyph already: skipped by the predicate below
    }
    int32_t oneAtATime = end;
    for (int32_t i = first; i < oneAtATime; ++i) {
        if (SkelvRun_GetKind(runs[0], i) != 0 || !picked(runs[0], i)) continue;
        int32_t parts[2] = {0x17C1, runs[0]->elements[i].code};
        SkelvRun_Expand(runs[0], i, parts, 2);
        ++oneAtATime;
        ++i;
    }
    const int32_t inOnePass = SkelvRun_SplitEach(
        runs[1], first, end,
        [](const SkelvRun* r, int32_t i) {
            return SkelvRun_GetKind(r, i) == 0 && (r->elements[i].code == u'v' || r->elements[i].code == u'w');
        },
        0x17C1);
    EXPECT_EQ(inOnePass, oneAtATime);
    ASSERT_EQ(runs[1]->count, runs[0]->count);
    EXPECT_EQ(runs[1]->count, int32_t(text.size()) + 6);
    for (int32_t i = 0; i < runs[0]->count; ++i) {
        EXPECT_EQ(runs[1]->elements[i].code, runs[0]->elements[i].code) << i;
        EXPECT_EQ(runs[1]->elements[i].flags, runs[0]->elements[i].flags) << i;
        EXPECT_EQ(runs[1]->elements[i].format, runs[0]->elements[i].format) << i;
        EXPECT_EQ(SkelvRun_GetLigatureBase(runs[1], i), SkelvRun_GetLigatureBase(runs[0], i)) << i;
        EXPECT_EQ(runs[1]->elements[i].extra == nullptr, runs[0]->elements[i].extra == nullptr) << i;
    }
    for (int32_t i = 0; i <= runs[0]->count; ++i) EXPECT_EQ(runs[1]->boundaries[i], runs[0]->boundaries[i]) << i;
    EXPECT_EQ(runs[1]->error, 0);
    for (SkelvRun* run : runs) SkelvRun_Destroy(run);
    EXPECT_EQ(host.live, 0);
}

TEST(SkelvRunEdits, AppendExpandAndLigate) {
    CountingHost host;
    SkelvError error = 0;
    SkelvRun* run = SkelvRun_Create(&host.ops, &error, 0);
    std::u16string text = u"ab\U0001F600c";
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, 0, SkelvUtf16_Next, 0);
    EXPECT_EQ(run->count, 0);
    EXPECT_EQ(run->boundaries[0], kSkelvFreshBoundary);
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        10);
    ASSERT_EQ(run->count, 4);
    EXPECT_EQ(run->elements[2].code, 0x1F600);
    EXPECT_EQ(uint32_t(run->boundaries[3]) & kSkelvSourceMask, 14u);  // after the surrogate pair
    EXPECT_EQ(uint32_t(run->boundaries[4]) & kSkelvSourceMask, 15u);
    // A private extra record is copied to every new element; writing the default allocates nothing.
    int64_t before = host.live;
    SkelvRun_SetLigatureBase(run, 1, 0);
    EXPECT_EQ(host.live, before);
    SkelvRun_SetLigatureBase(run, 1, 7);
    int32_t codes[] = {20, 21, 22};
    SkelvRun_Expand(run, 1, codes, 3);
    ASSERT_EQ(run->count, 6);
    EXPECT_EQ(SkelvRun_GetLigatureBase(run, 3), 7u);
    EXPECT_NE(run->elements[2].extra, run->elements[1].extra);
    EXPECT_EQ(run->boundaries[2] >> 32, 0x9Fu);  // no break, every ligature level, kerning on
    SkelvRun_Ligate(run, 1, 4, 30);
    ASSERT_EQ(run->count, 4);
    EXPECT_EQ(run->elements[1].code, 30);
    EXPECT_EQ(uint32_t(run->boundaries[2]) & kSkelvSourceMask, 12u);  // the inner boundaries are gone
    // A lone surrogate appends nothing of its range.
    std::u16string bad = u"x";
    bad.push_back(char16_t(0xD800));
    bad.push_back(u'y');
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(bad.data()), 0, 3, SkelvUtf16_Next, 0);
    EXPECT_EQ(run->count, 4);
    EXPECT_EQ(run->error, 0x02291D03);
    SkelvRun_Destroy(run);
    EXPECT_EQ(host.live, 0);
}

// Ligatures made with removal deferred (as a ligature lookup's pass makes them) leave the run as
// ligatures made one at a time do: elements, boundaries and component maps.
TEST(SkelvRunEdits, DeferredRemovalEndsAsImmediateRemoval) {
    CountingHost host;
    SkelvError error = 0;
    std::u16string text = u"abcdefghijklmnop";
    auto make = [&]() {
        SkelvRun* run = SkelvRun_Create(&host.ops, &error, 0);
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()),
                            SkelvUtf16_Next, 0);
        SkelvRun_SetLigatureBase(run, 6, 3);  // a private extra record dropped with its element
        return run;
    };
    SkelvRun* now = make();
    SkelvRun* later = make();
    // Contiguous and sparse ligatures, left to right as a pass makes them.
    const int32_t sparse[] = {9, 11, 13};       // j l n
    const int32_t sparseShifted[] = {5, 7, 9};  // the same after four removals
    SkelvRun_Ligate(now, 1, 4, 100);            // b c d
    SkelvRun_Ligate(now, 3, 6, 101);            // f g h, two places earlier by then
    SkelvRun_LigateSparse(now, sparseShifted, 3, 102);
    SkelvRun_BeginDeferredRemoval(later);
    SkelvRun_Ligate(later, 1, 4, 100);
    SkelvRun_Ligate(later, 5, 8, 101);
    SkelvRun_LigateSparse(later, sparse, 3, 102);
    EXPECT_EQ(later->count, int32_t(text.size()));  // nothing moved yet
    EXPECT_EQ(SkelvRun_EndDeferredRemoval(later), 6);
    ASSERT_EQ(later->count, now->count);
    for (int32_t i = 0; i < now->count; ++i) {
        EXPECT_EQ(later->elements[i].code, now->elements[i].code) << i;
        EXPECT_EQ(later->elements[i].flags, now->elements[i].flags) << i;
        const int32_t* a = SkelvRun_GetExtra(now, i)->components;
        const int32_t* b = SkelvRun_GetExtra(later, i)->components;
        ASSERT_EQ(a == nullptr, b == nullptr) << i;
        if (a) EXPECT_TRUE(std::equal(a, a + 2 + 2 * a[0], b)) << i;
    }
    for (int32_t i = 0; i <= now->count; ++i) EXPECT_EQ(later->boundaries[i], now->boundaries[i]) << i;
    SkelvRun_Destroy(now);
    SkelvRun_Destroy(later);
    EXPECT_EQ(host.live, 0);
}

TEST(SkelvArabicJoining, FormsFollowTheJoiningTypes) {
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<int32_t> forms;
    } cases[] = {
        {"a lone letter between spaces", u" \u0628 ", {0, 0, 0}},
        {"dual, dual, dual", u"\u0628\u0628\u0628", {1, 2, 3}},
        {"a right-joining letter ends the join; the next dual one starts anew",
         u"\u0628\u0627\u0628\u0628",
         {1, 3, 1, 3}},
        {"a transparent mark does not break the join", u"\u0628\u064E\u0628", {1, 4, 3}},
        {"the tatweel joins both sides", u"\u0628\u0640\u0628", {1, 2, 3}},
        {"a Latin letter breaks it", u"\u0628a\u0628", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        CountingHost host;
        SkelvError error = 0;
        SkelvRun* run = SkelvRun_Create(&host.ops, &error, 1);
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(c.text.data()), 0, int32_t(c.text.size()),
                            SkelvUtf16_Next, 0);
        SkelvShape_ArabicJoin(run, 0, run->count);
        std::vector<int32_t> forms;
        for (int32_t i = 0; i < run->count; ++i) forms.push_back(SkelvRun_GetForm(run, i));
        EXPECT_EQ(forms, c.forms) << c.name;
        // Only the mark is hidden (zero advance).
        for (int32_t i = 0; i < run->count; ++i)
            EXPECT_EQ(SkelvRun_IsHidden(run, i), run->elements[i].code == 0x064E ? 1 : 0) << c.name;
        SkelvRun_Destroy(run);
        EXPECT_EQ(host.live, 0);
    }
}

// A run of characters, every boundary an atom boundary unless `atoms` says otherwise.
SkelvRun* characterRun(CountingHost& host, const std::u16string& text, int32_t level = 0) {
    SkelvError error = 0;
    SkelvRun* run = SkelvRun_Create(&host.ops, &error, level);
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        0);
    for (int32_t i = 0; i <= run->count; ++i) run->boundaries[i] |= kSkelvAtom;
    for (int32_t i = 0; i < run->count; ++i) SkelvRun_SetLevel(run, i, level);
    return run;
}

std::vector<int32_t> codesOf(const SkelvRun* run) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < run->count; ++i) out.push_back(run->elements[i].code);
    return out;
}

TEST(SkelvCharacterPreparation, SeparatorsControlsJoinersAndMirroring) {
    CountingHost host;
    {
        // CR LF in one atom: a visible space and a hidden one; a lone TAB: one visible space.
        SkelvRun* run = characterRun(host, u"a\r\n\tb");
        run->boundaries[2] &= ~kSkelvAtom;
        int32_t end = SkelvShape_PrepareCharacters(run, 0, run->count, 15, 0);
        EXPECT_EQ(end, 5);
        EXPECT_EQ(codesOf(run), (std::vector<int32_t>{'a', ' ', ' ', ' ', 'b'}));
        EXPECT_EQ(SkelvRun_IsHidden(run, 1), 0);
        EXPECT_EQ(SkelvRun_IsHidden(run, 2), 1);
        EXPECT_EQ(SkelvRun_IsHidden(run, 3), 0);
        SkelvRun_Destroy(run);
    }
    {
        // A control after a letter across a no-break boundary merges into it; at the start it
        // becomes a hidden space. The joiners set the masks after them.
        SkelvRun* run = characterRun(host, u"\u0001a\u0001b\u200Dc\u200Cd");
        run->boundaries[2] |= 1ull << kSkelvBreakShift;
        int32_t end = SkelvShape_PrepareCharacters(run, 0, run->count, 15, 0);
        EXPECT_EQ(end, 7);
        EXPECT_EQ(codesOf(run), (std::vector<int32_t>{' ', 'a', 'b', ' ', 'c', ' ', 'd'}));
        EXPECT_EQ(SkelvRun_IsHidden(run, 0), 1);
        EXPECT_EQ(SkelvRun_GetLigatureMask(run, 4), 15u);  // after the joiner
        EXPECT_EQ(SkelvRun_GetLigatureMask(run, 6), 0u);   // after the non-joiner
        SkelvRun_Destroy(run);
    }
    for (int32_t level : {0, 1}) {
        SkelvRun* run = characterRun(host, u"(a]", level);
        SkelvShape_PrepareCharacters(run, 0, run->count, 15, 0);
        EXPECT_EQ(codesOf(run), level ? (std::vector<int32_t>{')', 'a', '['}) : (std::vector<int32_t>{'(', 'a', ']'}));
        SkelvRun_Destroy(run);
    }
    EXPECT_EQ(host.live, 0);
}

TEST(SkelvThaiShaping, SaraAmGoesBeforeTheToneMarks) {
    CountingHost host;
    SkelvRun* run = characterRun(host, u"\u0E01\u0E48\u0E33");
    int32_t end = SkelvShape_ThaiSubstitute(run, 0, run->count);
    EXPECT_EQ(end, 4);
    EXPECT_EQ(codesOf(run), (std::vector<int32_t>{0x0E01, 0x0E4D, 0x0E48, 0x0E32}));
    EXPECT_EQ(SkelvRun_GetForm(run, 1), 0x4D);
    SkelvRun_Destroy(run);
    // Lao: the same split, no shaping forms.
    run = characterRun(host, u"\u0E81\u0EC8\u0EB3");
    SkelvShape_ThaiSubstitute(run, 0, run->count);
    EXPECT_EQ(codesOf(run), (std::vector<int32_t>{0x0E81, 0x0ECD, 0x0EC8, 0x0EB2}));
    EXPECT_EQ(SkelvRun_GetForm(run, 0), 0);
    SkelvRun_Destroy(run);
    EXPECT_EQ(host.live, 0);
}

TEST(SkelvThaiShaping, FontsWithoutSubstitutionsTakeThePresentationForms) {
    std::vector<uint8_t> bytes;
    {
        FILE* in = std::fopen(dataPath("garuda-thai-no-layout.ttf").c_str(), "rb");
        ASSERT_NE(in, nullptr);
        for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(uint8_t(c));
        std::fclose(in);
    }
    OpenFont f(bytes);
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    ASSERT_EQ(SkelvFont_HasSubstitutions(f.font), 0);
    auto glyph = [&](int32_t c) { return int32_t(SkelvFont_GetGlyph(&f.error, f.font, uint32_t(c))); };
    struct Case {
        std::u16string text;
        std::vector<int32_t> drawn;  // code points whose glyphs are drawn
    } cases[] = {
        {u"\u0E0D\u0E38", {0xF70F, 0x0E38}},  // YO YING loses its descender under SARA U
        {u"\u0E1B\u0E34", {0x0E1B, 0xF701}},  // SARA I shifted left of PO PLA's ascender
        {u"\u0E01\u0E48", {0x0E01, 0xF70A}},  // a low MAI EK
        {u"\u0E1B\u0E48", {0x0E1B, 0xF705}},  // a low MAI EK shifted left
        {u"\u0E1B\u0E34\u0E48", {0x0E1B, 0xF701, 0xF713}},
        {u"\u0E0E\u0E38", {0x0E0E, 0xF718}},  // SARA U lowered under a descender
    };
    for (const Case& c : cases) {
        SkelvRun* run = characterRun(f.host, c.text);
        int32_t end = SkelvShape_ThaiSubstitute(run, 0, run->count);
        for (int32_t i = 0; i < end; ++i) {
            run->elements[i].code = glyph(run->elements[i].code);
            run->elements[i].font = f.font;
            SkelvRun_SetKind(run, i, 1);
        }
        SkelvShape_ThaiPosition(run, 0, end, 0);
        std::vector<int32_t> expected;
        for (int32_t cp : c.drawn) expected.push_back(glyph(cp));
        EXPECT_EQ(codesOf(run), expected);
        EXPECT_EQ(run->error, 0);
        SkelvRun_Destroy(run);
    }
}

std::string utf8(const SkelvFontName* name) {
    std::string out;
    for (int32_t i = 0; i < name->length; ++i) out += char(name->name[i]);  // the test's names are ASCII
    return out;
}

std::vector<std::string> candidates(SkelvFallbackTable* table, int32_t script, int32_t code, const char* locale) {
    SkelvError error = 0;
    const SkelvLocale* l = SkelvLocale::Parse(locale, int32_t(std::strlen(locale)));
    SkelvFallbackIterator* it = SkelvFallbackIterator_Begin(table, script, code, l, nullptr, &error);
    std::vector<std::string> out;
    while (SkelvFallbackIterator_HasNext(it)) out.push_back(utf8(SkelvFallbackIterator_NextName(it)));
    SkelvFallbackIterator_End(it);
    return out;
}

TEST(SkelvFallbackTable, CandidatesByScriptThenBlockWalkingTheLocaleParents) {
    CountingHost host;
    SkelvError error = 0;
    SkelvFallbackTable* table = SkelvFallbackTable_Create(&host.ops, &error, nullptr);
    ASSERT_NE(table, nullptr);
    SkelvFallbackTable_FillDefaults(table);
    EXPECT_EQ(table->error, 0);
    using Names = std::vector<std::string>;
    const Names cjkDefault = {"DejaVu Serif",     "Noto Serif CJK JP", "Noto Sans CJK KR",
                              "Noto Sans CJK TC", "Noto Sans CJK SC",  "DejaVu Sans"};
    // Latin in de_DE: de_DE, de and the default locale for the script.
    EXPECT_EQ(candidates(table, 35, 'a', "de_DE"), (Names{"DejaVu Serif", "DejaVu Sans"}));
    // Kana (script 30, no script row) in zh_TW: its own node, then the default one; no zh node.
    Names kanaTw = {"Noto Sans CJK TC"};
    kanaTw.insert(kanaTw.end(), cjkDefault.begin(), cjkDefault.end());
    EXPECT_EQ(candidates(table, 30, 0x3042, "zh_TW"), kanaTw);
    EXPECT_EQ(candidates(table, 30, 0x3042, "de"), cjkDefault);
    EXPECT_EQ(candidates(table, 1, 0x0627, "ar"), (Names{"Amiri", "DejaVu Sans"}));
    EXPECT_EQ(candidates(table, 14, 0x0915, ""), (Names{"Lohit Devanagari"}));
    EXPECT_EQ(candidates(table, 254, 0x1F600, ""), (Names{}));
    // Global fonts come before every list.
    std::u16string mine = u"Mine";
    SkelvFontName global = {reinterpret_cast<const uint16_t*>(mine.data()), 1, 4};
    SkelvFallbackTable_AddGlobal(table, &global);
    EXPECT_EQ(candidates(table, 60, 0x0E01, "th"), (Names{"Mine", "Garuda", "DejaVu Sans"}));
    EXPECT_EQ(candidates(table, 254, 0x1F600, ""), (Names{"Mine"}));
    int released = 0;
    static int* counter;
    counter = &released;
    SkelvFallbackTable_Destroy(table, [](SkelvHostOps*, const SkelvFontName*) { ++*counter; });
    EXPECT_GT(released, 40);
    EXPECT_EQ(host.live, 0);
}

TEST(SkelvFallbackTable, BlockGroupsOfCharacters) {
    struct Case {
        int32_t code, group;
    } cases[] = {{'A', 0},     {0x03A9, 1},   {0x0416, 2},   {0x05D0, 5},   {0x0627, 6},  {0x0915, 10}, {0x0E01, 20},
                 {0x1780, 34}, {0x19E0, 34},  {0x2014, 44},  {0x2200, 47},  {0x3042, 56}, {0x4E00, 61}, {0xAC00, 24},
                 {0xFF21, 55}, {0x10000, 74}, {0x1D400, 47}, {0x1F600, 95}, {0x2A700, 96}};
    for (const Case& c : cases) EXPECT_EQ(SkelvFallback_GetBlockGroup(c.code), c.group) << std::hex << c.code;
}

// A font mapping the space to glyph 1 (advance 250) and "A"-"Z" to glyphs 2-27 (advance 500 + i),
// or only "a"-"z" to glyphs 2-27 for the second font.
std::vector<uint8_t> itemFont(bool upper) {
    SfntBuilder b;
    b.tables["head"] = headTable(1000);
    std::vector<std::array<int32_t, 3>> segments = {{' ', ' ', 1 - ' '}};
    if (upper)
        segments.push_back({'A', 'Z', 2 - 'A'});
    else
        segments.push_back({'a', 'z', 2 - 'a'});
    b.tables["cmap"] = cmapTable({{3, 1, format4(segments)}});
    b.tables["hhea"] = hheaTable(800, -200, 0, 28);
    Bytes hmtx;
    hmtx.u16(600).s16(0).u16(250).s16(0);
    for (int i = 0; i < 26; ++i) hmtx.u16(500 + i).s16(0);
    b.tables["hmtx"] = hmtx.data;
    return b.font();
}

TEST(SkelvItemize, GlyphMappingSpacesFallbackGraphicsAndScaling) {
    OpenFont main(itemFont(true)), second(itemFont(false));
    ASSERT_NE(main.font, nullptr);
    ASSERT_NE(second.font, nullptr);
    struct Provider : SkelvFallbackProvider {
        SkelvFont* fonts[2];
    } provider;
    provider.fonts[0] = main.font;
    provider.fonts[1] = second.font;
    provider.OpenByName = [](SkelvFallbackProvider* p, SkelvHostOps*, SkelvError*, const SkelvFontName* name,
                             const SkelvFontRequest*) -> void* {
        return static_cast<Provider*>(p)->fonts[name->name[0] == 'B' ? 1 : 0];
    };
    CountingHost& host = main.host;
    SkelvError error = 0;
    SkelvFallbackTable* table = SkelvFallbackTable_Create(&host.ops, &error, &provider);
    std::u16string a = u"A", bb = u"B";
    SkelvFontName first = {reinterpret_cast<const uint16_t*>(a.data()), 1, 1};
    SkelvFontName secondName = {reinterpret_cast<const uint16_t*>(bb.data()), 1, 1};
    SkelvFallbackTable_AddGlobal(table, &first);
    SkelvFallbackTable_AddGlobal(table, &secondName);

    // "A", no-break space, zero-width space, "b" (only in the second font), an inline graphic 10
    // pixels wide, and "C" at twice the size.
    std::u16string text = u"A\u00A0\u200Bb\uFDEFC";
    SkelvRun* run = SkelvRun_Create(&host.ops, &error, 0);
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        0);
    int32_t box[4] = {0, 10 * 2048, 0, -12 * 2048};
    run->elements[4].flags = (run->elements[4].flags & ~kSkelvKindMask) | 7;
    run->elements[4].graphicBox = static_cast<int32_t*>(host.ops.Allocate(&host.ops, sizeof box));
    std::memcpy(run->elements[4].graphicBox, box, sizeof box);
    for (int32_t i = 0; i < run->count; ++i) {
        run->elements[i].font = main.font;
        run->elements[i].size = i == 5 ? 2 * 12 * 2048 : 12 * 2048;  // 12 pixels, the last 24
    }
    SkelvRun_Analyze(run, 0, run->count);
    int32_t end = SkelvRun_Shape(run, 0, run->count, table, 0);
    ASSERT_EQ(end, 6);
    EXPECT_EQ(run->error, 0) << std::hex << run->error;
    auto px = [](int32_t units, int32_t pixels) {
        return SkelvFixed_MulDiv11(units * 2048, pixels * 2048, 1000 * 2048);
    };
    struct Expect {
        int32_t code, kind, advance;
        bool fallback;
    } expected[] = {
        {2, 1, px(500, 12), false},  // A
        {1, 3, px(250, 12), false},  // no-break space: the space glyph with the space's advance
        {1, 1, 0, false},            // zero-width space: an ignorable, hidden as a space
        {3, 1, px(501, 12), true},   // b from the second font
        {int32_t(0xFDEF), 7, 10 * 2048, false},
        {4, 1, px(502, 24), false},  // C at its own size
    };
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(run->elements[i].code, expected[i].code) << i;
        EXPECT_EQ(SkelvRun_GetKind(run, i), expected[i].kind) << i;
        EXPECT_EQ(run->elements[i].advanceX, expected[i].advance) << i;
        EXPECT_EQ((run->elements[i].flags & kSkelvFeatureApplied) != 0, expected[i].fallback) << i;
    }
    EXPECT_EQ(run->elements[3].font, second.font);
    EXPECT_EQ(run->elements[4].baseAdvanceX, 10 * 2048);
    SkelvRun_Destroy(run);
    SkelvFallbackTable_Destroy(table, nullptr);
    // Device fonts: the sans list for French starts with the Latin face.
    const SkelvFontName* sans = SkelvDeviceFonts_GetList(1, SkelvLocale::Parse("fr", 2));
    EXPECT_EQ(utf8(&sans[0]), "DejaVu Sans");
    EXPECT_EQ(SkelvDeviceFonts_GetList(9, nullptr)[0].length, 0);
}

TEST(SkelvItemize, ClustersTheFontLacksPartsOfTakeTheirPrecomposedGlyph) {
    // Glyphs: 1 'e', 2 U+00E9, 3 'a', 4 U+0308, 5 U+AC00; no U+0301, no jamo.
    SfntBuilder b;
    b.tables["head"] = headTable(1000);
    b.tables["cmap"] = cmapTable({{3, 1,
                                   format4({{'a', 'a', 3 - 'a'},
                                            {'e', 'e', 1 - 'e'},
                                            {0xE9, 0xE9, 2 - 0xE9},
                                            {0x308, 0x308, 4 - 0x308},
                                            {0xAC00, 0xAC00, 5 - 0xAC00}})}});
    b.tables["hhea"] = hheaTable(800, -200, 0, 6);
    Bytes hmtx;
    for (int i = 0; i < 6; ++i) hmtx.u16(500 + i).s16(0);
    b.tables["hmtx"] = hmtx.data;
    OpenFont f(b.font());
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    struct Case {
        const char* what;
        std::u16string text;
        int32_t result;
        std::vector<int32_t> codes;  // after mapping; characters stay when the result is 0
    } cases[] = {
        {"e acute, no acute glyph", u"e\u0301", 1, {2}},
        {"a diaeresis, both glyphs", u"a\u0308", 2, {3, 4}},
        {"nothing to compose to", u"a\u0301", 0, {'a', 0x301}},
        {"Hangul jamo", u"\u1100\u1161", 1, {5}},
        {"LV and the vowel U+11A7 stay apart", u"\uAC00\u11A7", 0, {0xAC00, 0x11A7}},
    };
    for (const auto& c : cases) {
        SkelvRun* run = characterRun(f.host, c.text);
        for (int32_t i = 0; i < run->count; ++i) run->elements[i].font = f.font;
        EXPECT_EQ(SkelvRun_MapCluster(run, 0, run->count, f.font), c.result) << c.what;
        std::vector<int32_t> codes;
        for (int32_t i = 0; i < run->count; ++i) codes.push_back(run->elements[i].code);
        EXPECT_EQ(codes, c.codes) << c.what;
        if (c.result) EXPECT_EQ(SkelvRun_GetKind(run, 0), 1) << c.what;
        EXPECT_EQ(run->error, 0) << c.what;
        SkelvRun_Destroy(run);
    }
}

TEST(SkelvFeatures, SystemFontsAtDeviceResolutionTakeTheirDeviceAdvances) {
    // Device metrics at 12 and 24 pixels for glyphs 0-29; glyph 3 (503 units) is 7 pixels at 12
    // and 13 at 24.
    Bytes hdmx;
    const uint32_t recordSize = 32;  // 2 + 30 glyphs
    hdmx.u16(0).u16(2).u32(recordSize);
    for (int ppem : {12, 24}) {
        hdmx.u8(uint32_t(ppem)).u8(0);
        for (int g = 0; g < 30; ++g) hdmx.u8(g == 3 ? (ppem == 12 ? 7 : 13) : uint32_t(ppem / 2));
    }
    OpenFont f(fontWith({{"hdmx", hdmx.data}}));
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    constexpr int32_t k72 = 0x24000, k144 = 0x48000;
    struct Case {
        const char* what;
        bool system;
        int32_t resolution, pixels11, expected;
    } cases[] = {
        {"system font at 72 dpi, 12 px", true, k72, 12 * 2048, 583},  // 7 * 1000 / 12
        {"system font at 72 dpi, 24 px", true, k72, 24 * 2048, 542},  // 13 * 1000 / 24
        {"rounded to the whole pixel size", true, k72, 12 * 2048 - 900, 583},
        {"at 144 dpi, 6 pt is 12 px", true, k144, 6 * 2048, 583},
        {"no device record at 13 px", true, k72, 13 * 2048, 503},
        {"no device resolution", true, 0, 12 * 2048, 503},
        {"a font from memory", false, k72, 12 * 2048, 503},
        {"below one pixel", true, k72, 500, 503},
    };
    for (const auto& c : cases) {
        f.stream->isSystemFont = c.system ? 1 : 0;
        SkelvRun* run = characterRun(f.host, u"xy");
        for (int32_t i = 0; i < 2; ++i) {
            run->elements[i].font = f.font;
            run->elements[i].size = c.pixels11;
            run->elements[i].code = 3;
            SkelvRun_SetKind(run, i, 1);
        }
        run->elements[1].flags |= kSkelvHidden;
        SkelvShaper_SetAdvances(run, 0, 2, f.font, c.resolution);
        EXPECT_EQ(run->elements[0].advanceX, c.expected) << c.what;
        EXPECT_EQ(run->elements[0].baseAdvanceX, c.expected) << c.what;
        EXPECT_EQ(run->elements[1].advanceX, 0) << c.what;  // hidden
        EXPECT_EQ(run->error, 0) << c.what;
        SkelvRun_Destroy(run);
    }
    f.stream->isSystemFont = 0;
    // A record count past the table's end counts as no device metrics and sets no error.
    Bytes broken;
    broken.u16(0).u16(9).u32(recordSize).u8(12).u8(0);
    OpenFont g(fontWith({{"hdmx", broken.data}}));
    ASSERT_NE(g.font, nullptr);
    EXPECT_EQ(SkelvFont_GetDeviceAdvance(g.font, 3, 12), -1);
    EXPECT_EQ(SkelvFont_GetDeviceAdvance(f.font, 3, 24), 13);
    EXPECT_EQ(SkelvFont_GetDeviceAdvance(f.font, 30, 24), -1);
}

TEST(SkelvAnalysis, AutomaticRotationByTheWidthOfEachAtom) {
    CountingHost host;
    // Han, Latin with a combining mark, a fullwidth A, a narrow katakana, a nested Han character,
    // and a Han character whose rotation is set already.
    SkelvRun* run = characterRun(host, u"\u4E00e\u0301\uFF21\uFF71\uFDEF\u4E01");
    SkelvRun* nested = characterRun(host, u"\u4E02");
    ASSERT_EQ(run->count, 7);
    auto setRotation = [](SkelvRun* r, int32_t i, uint32_t rotation) {
        r->elements[i].flags = (r->elements[i].flags & ~kSkelvRotationMask) | (rotation << kSkelvRotationShift);
    };
    for (int32_t i = 0; i < 6; ++i) setRotation(run, i, 4);
    setRotation(run, 6, 2);
    setRotation(nested, 0, 4);
    run->elements[5].flags = (run->elements[5].flags & ~kSkelvKindMask) | 4;
    run->elements[5].nested = nested;
    run->boundaries[2] &= ~uint64_t(kSkelvAtom);  // e + acute is one atom
    SkelvRun_ResolveRotation(run, 0, run->count, 1, 0);
    const int32_t expected[] = {1, 0, 0, 1, 0, 4, 2};
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(SkelvRun_GetRotation(run, i), expected[i]) << i;
    EXPECT_EQ(SkelvRun_GetRotation(nested, 0), 0);  // nested runs stay upright
    run->elements[5].nested = nullptr;
    run->elements[5].flags &= ~kSkelvKindMask;
    SkelvRun_Destroy(nested);
    SkelvRun_Destroy(run);
}

TEST(SkelvAnalysis, SymbolFontsTakeTheirPrivateUseCodes) {
    SfntBuilder b;
    b.tables["head"] = headTable(1000);
    b.tables["cmap"] = cmapTable({{3, 0, format4({{0xF041, 0xF042, 5 - 0xF041}})}});
    OpenFont symbol(b.font()), plain(itemFont(true));
    ASSERT_NE(symbol.font, nullptr) << std::hex << symbol.error;
    ASSERT_NE(plain.font, nullptr);
    SkelvRun* run = characterRun(symbol.host, u"ABCA");
    for (int32_t i = 0; i < 4; ++i) run->elements[i].font = i == 3 ? plain.font : symbol.font;
    SkelvRun_RemapSymbols(run, 0, run->count);
    // C has no private-use form in the font and stays; a font of Unicode encoding is left alone.
    EXPECT_EQ(codesOf(run), (std::vector<int32_t>{0xF041, 0xF042, 'C', 'A'}));
    EXPECT_EQ(run->error, 0);
    SkelvRun_Destroy(run);
}

TEST(SkelvAnalysis, CaseTransformationExpandsAndMarksTypographicCase) {
    CountingHost host;
    auto caseOf = [](const SkelvRun* run, int32_t i) {
        return int32_t((run->elements[i].format & kSkelvCaseMask) >> kSkelvCaseShift);
    };
    struct Case {
        const char* what;
        std::u16string text;
        int32_t mode;
        const char* locale;
        std::vector<int32_t> codes, cases;
    } cases[] = {
        {"upper case of sharp s grows the range", u"a\u00DF", 1, "de", {'A', 'S', 'S'}, {2, 2, 2}},
        {"caps and small caps", u"Aa\u00DF", 3, "en", {'A', 'A', 'S', 'S'}, {0, 3, 3, 3}},
        {"lower case", u"AB", 2, "en", {'a', 'b'}, {0, 0}},
        {"Turkish upper case", u"i", 1, "tr", {0x130}, {2}},
        {"nothing", u"a", 0, "en", {'a'}, {0}},
    };
    for (const auto& c : cases) {
        SkelvRun* run = characterRun(host, c.text);
        for (int32_t i = 0; i < run->count; ++i)
            run->elements[i].locale = SkelvLocale::Parse(c.locale, int32_t(std::strlen(c.locale)));
        int32_t end = SkelvRun_MapCase(run, 0, run->count, c.mode);
        EXPECT_EQ(end, int32_t(c.codes.size())) << c.what;
        EXPECT_EQ(codesOf(run), c.codes) << c.what;
        std::vector<int32_t> got;
        for (int32_t i = 0; i < run->count; ++i) got.push_back(caseOf(run, i));
        EXPECT_EQ(got, c.cases) << c.what;
        SkelvRun_Destroy(run);
    }
}

TEST(SkelvRunQueries, TheSummaryHoldsWhatOneElementAmongLikeNeighboursCarries) {
    CountingHost host;
    // Each mark sits among neighbours whose format, extra record and boundary bits are alike.
    GlyphRun r(host, {1, 1, 1, 1, 1, 1, 1, 1});
    SkelvRun_SetLigatureMask(r.run, 2, 1);
    SkelvRun_WritableExtra(r.run, 4)->featureBits = 5;
    SkelvRun_SetKerning(r.run, 7, 2);
    r.run->elements[7].format = (r.run->elements[7].format & ~kSkelvCaseMask) | (3u << kSkelvCaseShift);
    struct Case {
        int32_t end, property, value, want;
    } cases[] = {
        {8, 1, 0, 1},  {8, 1, 3, 1},  {7, 1, 3, 0},  // the case of the last element, only inside the range
        {8, 6, 2, 1},  {8, 7, 1, 1},                 // kerning and a ligature mask at boundaries inside
        {8, 11, 5, 1}, {8, 11, 0, 1},                // the feature bits of one element beside the others'
    };
    for (const Case& c : cases) {
        uint32_t masks[2];
        SkelvRun_Summarize(r.run, 0, c.end, masks);
        EXPECT_EQ(SkelvRun_TestSummary(masks, c.property, c.value), c.want)
            << "end " << c.end << " property " << c.property << " value " << c.value;
    }
}

TEST(SkelvRunQueries, BoundariesThroughLigaturesAndCountedGlyphs) {
    CountingHost host;
    // "ab cd": word boundaries at 0, 2, 3 and 5; "ab" ligated keeps its inner boundary in the
    // ligature's components.
    SkelvRun* run = characterRun(host, u"ab cd");
    for (int32_t i : {0, 2, 3, 5}) run->boundaries[i] |= kSkelvWordBoundary;
    SkelvRun_Ligate(run, 0, 2, 7);
    ASSERT_EQ(run->count, 4);
    struct Case {
        bool next;
        int32_t source, word, expected;
    } cases[] = {
        {true, 0, 0, 1},  {true, 0, 1, 2},  {true, 3, 0, 4},  {true, 4, 1, 5},   {true, 5, 0, -1},
        {false, 5, 1, 3}, {false, 2, 0, 1}, {false, 1, 1, 0}, {false, 0, 0, -1}, {true, -1, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.next ? SkelvRun_NextBoundary(run, c.source, c.word)
                         : SkelvRun_PreviousBoundary(run, c.source, c.word),
                  c.expected)
            << c.next << " " << c.source << " " << c.word;
    EXPECT_EQ(run->error, 0);

    // Counting: shaped glyphs of an embedded font, an inline graphic, a nested run with one glyph;
    // a character not shaped yet is an error.
    SkelvRun* nested = characterRun(host, u"x");
    SkelvRun_SetKind(nested, 0, 1);
    for (int32_t i = 0; i < 4; ++i) SkelvRun_SetKind(run, i, 1);
    SkelvRun_SetKind(run, 2, 7);
    run->elements[3].flags = (run->elements[3].flags & ~kSkelvKindMask) | 4;
    run->elements[3].nested = nested;
    int32_t counts[3] = {};
    SkelvRun_CountGlyphs(run, 0, run->count, counts);
    EXPECT_EQ(std::vector<int32_t>(counts, counts + 3), (std::vector<int32_t>{0, 3, 1}));
    EXPECT_EQ(run->error, 0);
    SkelvRun_SetKind(nested, 0, 0);
    SkelvRun_CountGlyphs(run, 0, run->count, counts);
    EXPECT_EQ(run->error, 0x0C372003);
    run->elements[3].nested = nullptr;
    run->elements[3].flags &= ~kSkelvKindMask;
    SkelvRun_Destroy(nested);
    SkelvRun_Destroy(run);
}

TEST(SkelvRunQueries, GroupingMovesElementsIntoANestedRun) {
    CountingHost host;
    SkelvRun* run = characterRun(host, u"abcde");
    for (int32_t i = 0; i <= run->count; ++i) run->boundaries[i] |= uint64_t(i) << 20;  // tell them apart
    SkelvRun_WritableExtra(run, 1)->baselineShift = 77;
    SkelvRun_Group(run, 1, 4);
    ASSERT_EQ(run->count, 3);
    EXPECT_EQ(codesOf(run)[0], 'a');
    EXPECT_EQ(codesOf(run)[2], 'e');
    ASSERT_EQ(SkelvRun_GetKind(run, 1), 4);
    SkelvRun* nested = run->elements[1].nested;
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(codesOf(nested), (std::vector<int32_t>{'b', 'c', 'd'}));
    // Boundaries 1-4 went with the group; the one after it follows the group element.
    for (int32_t i = 0; i <= 3; ++i) EXPECT_EQ((nested->boundaries[i] >> 20) & 0xFF, uint64_t(i + 1)) << i;
    EXPECT_EQ((run->boundaries[1] >> 20) & 0xFF, 1u);
    EXPECT_EQ((run->boundaries[2] >> 20) & 0xFF, 4u);
    EXPECT_EQ((run->boundaries[3] >> 20) & 0xFF, 5u);
    // The group element has a copy of the first member's extra record, the member keeps its own.
    EXPECT_EQ(SkelvRun_GetExtra(run, 1)->baselineShift, 77);
    EXPECT_EQ(SkelvRun_GetExtra(nested, 0)->baselineShift, 77);
    EXPECT_NE(SkelvRun_GetExtra(run, 1), SkelvRun_GetExtra(nested, 0));
    SkelvRun_Group(run, 2, 2);  // empty: nothing
    SkelvRun_Group(run, 1, 9);  // past the end: nothing
    EXPECT_EQ(run->count, 3);
    EXPECT_EQ(run->error, 0);
    SkelvRun_Destroy(run);  // frees the nested run and both extra records
}

TEST(SkelvBaselines, GlyphsGraphicsAndNestedRunsOnTheLineBaselines) {
    OpenFont f(fontWith({}));
    ASSERT_NE(f.font, nullptr);
    CountingHost& host = f.host;
    SkelvError error = 0;
    const int32_t line[6] = {-1700, -700, 300, 0, -1600, 400};  // relative to a roman dominant baseline
    SkelvRun* run = characterRun(host, u"abcd");
    SkelvRun* nested = characterRun(host, u"xy");
    for (int32_t i = 0; i < 2; ++i) {
        SkelvRun_SetKind(nested, i, 1);
        nested->elements[i].advanceX = 1000 + i;
    }
    for (int32_t i = 0; i < 4; ++i) {
        run->elements[i].font = f.font;
        run->elements[i].size = 2048 * 10;
        run->elements[i].code = 3;  // advance 503 units
        SkelvRun_SetKind(run, i, 1);
    }
    // 0: roman on roman, shifted by 50. 1: rotated a quarter turn, hanging by its ideographic centre
    // on the line's ideographic top. 2: a graphic 8 pixels high on the roman baseline. 3: a nested
    // run rotated a quarter turn.
    SkelvRun_WritableExtra(run, 0)->baselineShift = 50;
    run->elements[1].flags |= 1u << kSkelvRotationShift;
    SkelvRun_WritableExtra(run, 1)->dominantBaseline = 1;
    SkelvRun_WritableExtra(run, 1)->alignmentBaseline = 0;
    run->elements[2].flags = (run->elements[2].flags & ~kSkelvKindMask) | 7;
    run->elements[2].graphicBox = static_cast<int32_t*>(host.ops.Allocate(&host.ops, 16));
    int32_t box[4] = {0, 5 * 2048, 0, -8 * 2048};
    std::memcpy(run->elements[2].graphicBox, box, 16);
    run->elements[3].flags =
        (run->elements[3].flags & ~(kSkelvKindMask | kSkelvRotationMask)) | 4 | (1u << kSkelvRotationShift);
    run->elements[3].nested = nested;
    run->elements[3].box = static_cast<int32_t*>(host.ops.Allocate(&host.ops, 32));
    int32_t bounds[8] = {-900, -400, 100, 0, -800, 200, -800, 200};
    std::memcpy(run->elements[3].box, bounds, 32);
    SkelvRun_AlignBaselines(run, 0, 4, line);
    int32_t halfAdvance = SkelvFixed_Mul11(SkelvFixed_MulDiv11(503 * 2048, 2048 * 10, 1000 * 2048), 1024);
    EXPECT_EQ(SkelvRun_GetExtra(run, 0)->alternate, 50);
    EXPECT_EQ(SkelvRun_GetExtra(run, 1)->alternate, line[0] - halfAdvance);
    EXPECT_EQ(SkelvRun_GetExtra(run, 2)->alternate, 8 * 2048);
    EXPECT_EQ(SkelvRun_GetExtra(run, 3)->alternate, -(1000 + 1001) / 2 + line[1]);
    // The nested elements hang on the nested run's own baselines.
    EXPECT_EQ(SkelvRun_GetExtra(nested, 0)->alternate, bounds[3]);
    EXPECT_EQ(run->error, 0);
    SkelvRun_Destroy(run);
    // The font's own baselines at 10 pixels, relative to its roman baseline; the roman one is 0.
    int32_t scaledLine[6];
    SkelvFont_ScaledBaselines(&error, f.font, 10 * 2048, 3, 0, scaledLine);
    EXPECT_EQ(scaledLine[3], 0);
    EXPECT_EQ(scaledLine[4],
              SkelvFixed_MulDiv11(SkelvFont_GetBaseline(&error, f.font, 4, 0) * 2048, 10 * 2048, 1000 * 2048) -
                  SkelvFixed_MulDiv11(SkelvFont_GetBaseline(&error, f.font, 3, 0) * 2048, 10 * 2048, 1000 * 2048));
    EXPECT_EQ(error, 0);
}

TEST(SkelvLineMeasure, DistributionReachesTargetsStageByStage) {
    CountingHost host;
    SkelvError error = 0;
    SkelvMeasure* m = SkelvMeasure_Create(&host.ops, &error);
    ASSERT_NE(m, nullptr);
    // Two word spaces of a 10-pixel font (stage 0: 0.75 to 1.5 of the optimum) and 100 pixels of text.
    const SkelvSpacingRule word = {0, 1536, 2048, 3072, 0, -1};
    const int32_t size = 10 * 2048;
    SkelvMeasure_AddWidth(m, 100 * 2048);
    SkelvMeasure_AddRule(m, &word, size);
    SkelvMeasure_AddRule(m, &word, size * 2);  // a second space of twice the size
    int32_t natural = 100 * 2048 + 3 * size;
    ASSERT_EQ(SkelvMeasure_GetWidth(m), natural);
    int32_t stretch = 3 * size / 2, shrink = 3 * size / 4;
    struct Case {
        int32_t target, reached;
    } cases[] = {
        {natural, natural},
        {natural + stretch / 3, natural + stretch / 3},
        {natural + stretch, natural + stretch},
        {natural + stretch + 500, natural + stretch},
        {natural - shrink / 2, natural - shrink / 2},
        {natural - shrink - 700, natural - shrink},
    };
    for (const Case& c : cases) {
        SkelvMeasureResult r;
        EXPECT_EQ(SkelvMeasure_Distribute(m, c.target, &r), c.reached) << c.target - natural;
        if (c.reached == c.target) {
            // Both rules evaluated at the distribution fill the gap, to the resolution of a stage
            // position (1/2048 of the stage's amount), rounded once in the position and once in the rule.
            int32_t spaces =
                SkelvMeasure_EvaluateRule(&r, &word, size, 0) + SkelvMeasure_EvaluateRule(&r, &word, 2 * size, 0);
            EXPECT_NEAR(100 * 2048 + spaces, c.target, 2 * stretch / 2048 + 4) << c.target - natural;
        }
    }
    EXPECT_EQ(SkelvMeasure_Fits(m, natural - shrink), 1);
    EXPECT_EQ(SkelvMeasure_Fits(m, natural - shrink - 1), 0);
    int32_t stage = 0, amount = 0;
    SkelvMeasure_GetAdjustment(m, natural + stretch / 2, &stage, &amount);
    EXPECT_EQ(stage, 0);
    EXPECT_EQ(amount, 1024);  // halfway through stage 0
    // A copy of the measure distributes alike.
    SkelvMeasure* copy = SkelvMeasure_Copy(m);
    SkelvMeasureResult a, b;
    EXPECT_EQ(SkelvMeasure_Distribute(copy, natural + 100, &b), SkelvMeasure_Distribute(m, natural + 100, &a));
    EXPECT_EQ(a.adjustment, b.adjustment);
    SkelvMeasure_Clear(copy);
    EXPECT_EQ(SkelvMeasure_Distribute(copy, natural + 100, &b), natural);
    SkelvMeasure_Destroy(copy);
    SkelvMeasure_Destroy(m);
    EXPECT_EQ(host.live, 0);
}

TEST(SkelvLineMeasure, LaterStagesAndTheRemainder) {
    CountingHost host;
    SkelvError error = 0;
    SkelvMeasure* m = SkelvMeasure_Create(&host.ops, &error);
    // Stage 0 stretches by 1000, stage 1 by 2000, stage 2 by 3000; beyond, the remainder of stage 2.
    const SkelvSpacingRule s0 = {-1, 2048, 2048, 3048, 0, -1}, s1 = {-1, 2048, 2048, 4048, 1, -1},
                           s2 = {-1, 2048, 2048, 5048, 2, 2};
    SkelvMeasure_AddRule(m, &s0, 2048);
    SkelvMeasure_AddRule(m, &s1, 2048);
    SkelvMeasure_AddRule(m, &s2, 2048);
    int32_t natural = SkelvMeasure_GetWidth(m);
    SkelvMeasureResult r;
    EXPECT_EQ(SkelvMeasure_Distribute(m, natural + 2000, &r), natural + 2000);
    EXPECT_EQ(r.adjustment, 2048 + 1024);  // halfway through stage 1
    EXPECT_EQ(SkelvMeasure_Distribute(m, natural + 7000, &r), natural + 7000);
    EXPECT_EQ(r.level, 2);
    EXPECT_EQ(r.remainderNeed, 1000);
    EXPECT_EQ(SkelvMeasure_EvaluateRule(&r, &s2, 2048, 0), 5048 + 1000);
    // With host option 0 the odd stages are passed: 1500 needs stage 0 whole and then stage 2.
    host.options[0] = 1;
    int32_t stage = 0, amount = 0;
    SkelvMeasure_GetAdjustment(m, natural + 1500, &stage, &amount);
    EXPECT_EQ(stage, 0);
    EXPECT_GT(amount, 2 * 2048);
    host.options[0] = 0;
    SkelvMeasure_GetAdjustment(m, natural + 1500, &stage, &amount);
    EXPECT_LT(amount, 2 * 2048);
    SkelvMeasure_Destroy(m);
    EXPECT_EQ(host.live, 0);
}

TEST(SkelvTibetanShaping, DecompositionMarkOrderAndControls) {
    CountingHost host;
    struct Case {
        std::u16string text;
        std::vector<int32_t> atomStarts;  // the clusters, by their first element
        std::vector<int32_t> codes;
    } cases[] = {
        {u"\u0F40\u0F7A\u0F71", {0}, {0x0F40, 0x0F71, 0x0F7A}},  // reordered
        {u"\u0F40\u0F7A", {0}, {0x0F40, 0x0F7A}},                // two elements: never
        {u"\u0F40\u0F73", {0}, {0x0F40, 0x0F71, 0x0F72}},        // decomposed
        {u"\u0F40\u200D\u0F41", {0, 1, 2}, {0x0F40, 0x0F41}},    // the joiner is removed
        {u"\u0F40\u0F72\u0F39\u0F90", {0}, {0x0F40, 0x0F39, 0x0F90, 0x0F72}},
    };
    for (const Case& c : cases) {
        SkelvRun* run = characterRun(host, c.text);
        for (int32_t i = 0; i < run->count; ++i) run->boundaries[i] &= ~kSkelvAtom;
        for (int32_t start : c.atomStarts) run->boundaries[start] |= kSkelvAtom;
        int32_t end = SkelvShape_TibetanSubstitute(run, 0, run->count);
        EXPECT_EQ(codesOf(run), c.codes);
        EXPECT_EQ(end, int32_t(c.codes.size()));
        SkelvRun_Destroy(run);
    }
    EXPECT_EQ(host.live, 0);
}

}  // namespace

TEST(SkelvIndicAnalysis, SyllableFormsMasksAndSplitVowels) {
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<int32_t> codes;
        std::vector<int32_t> forms;
        std::vector<uint32_t> masks;      // inner boundaries 1 .. count-1
        std::vector<int32_t> atoms = {};  // inner cluster starts (of the text); none: one cluster
    } cases[] = {
        {"KA VIRAMA SSA: a consonant run, joined", u"\u0915\u094D\u0937", {0x0915, 0x094D, 0x0937}, {1, 2, 1}, {3, 3}},
        {"a non-joiner after the virama is removed and stops the half form",
         u"\u0915\u094D\u200C\u0937",
         {0x0915, 0x094D, 0x0937},
         {1, 2, 1},
         {0, 0}},
        {"a joiner after the virama asks for the half form",
         u"\u0915\u094D\u200D\u0937",
         {0x0915, 0x094D, 0x0937},
         {1, 2, 1},
         {1, 0}},
        {"RA VIRAMA KA: reph", u"\u0930\u094D\u0915", {0x0930, 0x094D, 0x0915}, {0x71, 0x71, 1}, {3, 3}},
        {"a joiner between RA and VIRAMA keeps the RA a consonant",
         u"\u0930\u200D\u094D\u0915",
         {0x0930, 0x094D, 0x0915},
         {1, 2, 1},
         {1, 3}},
        {"KA VIRAMA RA: a below-base pair", u"\u0915\u094D\u0930", {0x0915, 0x094D, 0x0930}, {1, 0x61, 0x61}, {3, 3}},
        {"a final virama makes no half form", u"\u0915\u094D", {0x0915, 0x094D}, {1, 2}, {0}},
        {"matras take their class bytes", u"\u0915\u093F\u0902", {0x0915, 0x093F, 0x0902}, {1, 0x04, 0x26}, {3, 3}},
        {"Bengali O splits", u"\u0995\u09CB", {0x0995, 0x09C7, 0x09BE}, {1, 0x04, 0x14}, {3, 3}},
        {"RA VIRAMA alone makes no reph", u"\u0930\u094D", {0x0930, 0x094D}, {1, 2}, {0}},
        {"a nukta after a non-joiner", u"\u0915\u200C\u093C", {0x0915, 0x093C}, {1, 37}, {0}},
        {"a nukta after the last consonant keeps the below-base pair",
         u"\u0915\u094D\u0930\u093C",
         {0x0915, 0x094D, 0x0930, 0x093C},
         {1, 0x61, 0x61, 0x35},
         {3, 3, 3}},
        {"a register shifter before an above sign becomes 0x35",
         u"\u1780\u17C9\u17B7",
         {0x1780, 0x17C9, 0x17B7},
         {1, 0x35, 0x24},
         {3, 3}},
        {"a register shifter goes to the end of the consonant run",
         u"\u1780\u17C9\u17D2\u1798",
         {0x1780, 0x17D2, 0x1798, 0x17C9},
         {1, 0x41, 0x41, 0x65},
         {3, 3, 3}},
        {"a tab cluster becomes spaces", u"\u0009\u093F", {0x20, 0x20}, {0, 0}, {3}},
        {"clusters are the atoms: KA VIRAMA | KA",
         u"\u0915\u094D\u0915",
         {0x0915, 0x094D, 0x0915},
         {1, 2, 1},
         {0, 3},
         {2}},
    };
    for (const Case& c : cases) {
        CountingHost host;
        SkelvRun* run = characterRun(host, c.text);
        // The whole text is one cluster unless the case says otherwise.
        for (int32_t i = 1; i < run->count; ++i) run->boundaries[i] &= ~kSkelvAtom;
        run->boundaries[0] |= kSkelvAtom;
        run->boundaries[run->count] |= kSkelvAtom;
        for (int32_t a : c.atoms) run->boundaries[a] |= kSkelvAtom;
        int32_t end = SkelvShape_IndicAnalyze(run, 0, run->count);
        EXPECT_EQ(end, run->count) << c.name;
        EXPECT_EQ(codesOf(run), c.codes) << c.name;
        std::vector<int32_t> forms;
        std::vector<uint32_t> masks;
        for (int32_t i = 0; i < run->count; ++i) {
            forms.push_back(SkelvRun_GetForm(run, i));
            if (i > 0) masks.push_back(SkelvRun_GetLigatureMask(run, i));
        }
        EXPECT_EQ(forms, c.forms) << c.name;
        EXPECT_EQ(masks, c.masks) << c.name;
        if (c.codes[0] == 0x20) EXPECT_TRUE(SkelvRun_IsHidden(run, 1)) << c.name;
        SkelvRun_Destroy(run);
        EXPECT_EQ(host.live, 0);
    }
}
