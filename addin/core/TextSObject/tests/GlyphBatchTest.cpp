// The glyph walk of a composed line, driven through the visitor as the text library's walk calls
// it: runs split where font, size, record or rotation change, device and embedded glyphs go their
// own ways, embedded runs move and turn the pen, and the buffer holds what the walk announced.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Skelv_Support/SkelvSupport.h"
#include "core/TextSObject/GlyphBatch.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"
#include "vm/memory/GCHeap.h"

namespace {

// Two stand-in fonts: the first a system font, the second embedded.
SkelvFont* const kSystem = reinterpret_cast<SkelvFont*>(0x1000);
SkelvFont* const kEmbedded = reinterpret_cast<SkelvFont*>(0x2000);
bool IsSystem(const SkelvFont* font) { return font == kSystem; }

const int kRed = 0, kBlue = 0;  // two render records, told apart by address

// Each flush as "font size rotation/inForce: gid@x,y ...".
class RecordingSink : public GlyphRunSink {
public:
    void FlushRun(const GlyphRun& run, const GlyphItem* items, int32_t count) override {
        std::string line = std::string(run.font == kSystem ? "system" : "embedded") + " " + std::to_string(run.size) +
                           (run.renderRecord == &kBlue ? " blue" : "") + " " + std::to_string(run.rotation) + "/" +
                           std::to_string(run.rotationInForce) + ":";
        for (int32_t i = 0; i < count; ++i)
            line += " " + std::to_string(items[i].glyph) + "@" + std::to_string(items[i].x) + "," +
                    std::to_string(items[i].y);
        runs.push_back(line);
    }
    std::vector<std::string> runs;
};

void Glyph(GlyphBatch& b, SkelvFont* font, int32_t gid, int32_t x, int32_t y, const void* record = &kRed,
           int32_t size = 2048, int32_t rotation = 0) {
    b.visitor()->Glyph(b.visitor(), font, gid, size, record, x, y, rotation);
}

// A line mixing both fonts, a colour change and a quarter-turned embedded run.
void MixedLine(GlyphBatch& b) {
    Glyph(b, kSystem, 1, 0, 0);
    Glyph(b, kSystem, 2, 100, 0);
    Glyph(b, kEmbedded, 3, 200, 0);
    Glyph(b, kEmbedded, 4, 300, 0, &kBlue);
    b.visitor()->BeginEmbeddedRun(b.visitor(), 0, 1000, 50, 1, 0, 0);
    Glyph(b, kEmbedded, 5, 10, 20, &kBlue);
    Glyph(b, kEmbedded, 6, 30, 20, &kBlue);
    b.visitor()->EndEmbeddedRun(b.visitor());
    Glyph(b, kSystem, 7, 2000, 0);
    b.Finish();
}

}  // namespace

TEST(GlyphBatch, ModesSplitTheLineByFontAndRun) {
    struct Case {
        GlyphBatch::Mode mode;
        std::vector<std::string> runs;
    } cases[] = {
        {GlyphBatch::kDeviceGlyphs, {"system 2048 0/0: 1@0,0 2@100,0", "system 2048 0/0: 7@2000,0"}},
        // In the run turned a quarter, (dx, dy) lands at (x - dy, y + dx) from its origin.
        {GlyphBatch::kEmbeddedGlyphs,
         {"embedded 2048 0/0: 3@200,0", "embedded 2048 blue 0/0: 4@300,0",
          "embedded 2048 blue 0/1: 5@980,60 6@980,80"}},
        {GlyphBatch::kAllGlyphs,
         {"system 2048 0/0: 1@0,0 2@100,0", "embedded 2048 0/0: 3@200,0", "embedded 2048 blue 0/0: 4@300,0",
          "embedded 2048 blue 0/1: 5@980,60 6@980,80", "system 2048 0/0: 7@2000,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        RecordingSink sink;
        GlyphBatch batch(c.mode, 7, &sink, &IsSystem);
        MixedLine(batch);
        EXPECT_EQ(sink.runs, c.runs);
    }
}

TEST(GlyphBatch, NestedEmbeddedRunsTurnAndRestoreThePen) {
    RecordingSink sink;
    GlyphBatch batch(GlyphBatch::kAllGlyphs, 4, &sink, &IsSystem);
    SkelvLineVisitor* v = batch.visitor();
    v->BeginEmbeddedRun(v, 0, 100, 0, 1, 0, 0);  // origin (100, 0), a quarter turn
    v->BeginEmbeddedRun(v, 0, 10, 0, 1, 0, 0);   // (10, 0) turned: origin (100, 10), half a turn
    Glyph(batch, kEmbedded, 1, 5, 0);            // (5, 0) turned half: (95, 10)
    v->EndEmbeddedRun(v);
    Glyph(batch, kEmbedded, 2, 5, 0);  // a quarter again: (100, 5)
    v->EndEmbeddedRun(v);
    Glyph(batch, kEmbedded, 3, 5, 0);
    v->EndEmbeddedRun(v);  // one end too many changes nothing
    Glyph(batch, kEmbedded, 4, 6, 0);
    batch.Finish();
    EXPECT_EQ(sink.runs, (std::vector<std::string>{"embedded 2048 0/2: 1@95,10", "embedded 2048 0/1: 2@100,5",
                                                   "embedded 2048 0/0: 3@5,0 4@6,0"}));
}

// A line turned as a whole turns every glyph's place and run about its origin, embedded runs
// adding their own turns to it.
TEST(GlyphBatch, ALinesOwnTurnIsInForceAroundEveryRun) {
    RecordingSink sink;
    GlyphBatch batch(GlyphBatch::kAllGlyphs, 3, &sink, &IsSystem, 5);  // 5 quarter turns: one
    SkelvLineVisitor* v = batch.visitor();
    Glyph(batch, kSystem, 1, 100, 0);           // (100, 0) turned a quarter: (0, 100)
    v->BeginEmbeddedRun(v, 0, 10, 0, 1, 0, 0);  // origin (0, 10), half a turn in force
    Glyph(batch, kSystem, 2, 5, 0);             // (5, 0) turned half: (-5, 10)
    v->EndEmbeddedRun(v);
    Glyph(batch, kSystem, 3, 0, 7);  // (0, 7) turned a quarter: (-7, 0)
    batch.Finish();
    EXPECT_EQ(sink.runs, (std::vector<std::string>{"system 2048 0/1: 1@0,100", "system 2048 0/2: 2@-5,10",
                                                   "system 2048 0/1: 3@-7,0"}));
}

TEST(GlyphBatch, TheBufferHoldsWhatTheWalkAnnounced) {
    RecordingSink sink;
    GlyphBatch fifty(GlyphBatch::kAllGlyphs, 50, &sink, &IsSystem);
    EXPECT_TRUE(fifty.usesInlineItems());
    EXPECT_EQ(fifty.capacity(), 50);
    GlyphBatch more(GlyphBatch::kAllGlyphs, 51, &sink, &IsSystem);
    EXPECT_FALSE(more.usesInlineItems());
    EXPECT_EQ(more.capacity(), 51);
    // A walk that gives more than it announced flushes a full buffer instead of overrunning it.
    for (int32_t i = 0; i < 120; ++i) Glyph(fifty, kEmbedded, i, i, 0);
    fifty.Finish();
    ASSERT_EQ(sink.runs.size(), 3u);
    EXPECT_EQ(sink.runs[2].rfind("embedded 2048 0/0: 100@100,0", 0), 0u);
    // Glyph ids keep their low 16 bits.
    sink.runs.clear();
    Glyph(more, kEmbedded, 0x12345, 0, 0);
    more.Finish();
    EXPECT_EQ(sink.runs, std::vector<std::string>{"embedded 2048 0/0: 9029@0,0"});
}

TEST(GlyphBatch, OutlineMatricesFollowTheRotation) {
    struct Case {
        int32_t rotation;
        bool italic;
        double a, b, c, d;  // times 1024, for a size of two pixels
    } cases[] = {
        {0, false, 2, 0, 0, 2},    {0, true, 2, 0, -0.4, 2},  {1, true, 0, -2, 2, 0.4},
        {2, true, -2, 0, 0.4, -2}, {3, true, 0, 2, -2, -0.4},
    };
    for (const Case& c : cases) {
        double m[4];
        ASSERT_TRUE(GlyphOutlineMatrix(4096, c.rotation, c.italic, m));
        const double want[4] = {c.a, c.b, c.c, c.d};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(m[i] * 1024, want[i], 1e-12) << c.rotation << " " << i;
    }
    double untouched[4] = {7, 7, 7, 7};
    EXPECT_FALSE(GlyphOutlineMatrix(4096, 4, false, untouched));
    EXPECT_EQ(untouched[0], 7);
}

// A line the text library records and walks: sixty glyphs of one run, each 100 units wide.
TEST(GlyphBatch, WalksTheLibrarysLineProgram) {
    if (zvm::GCHeap::instance() == nullptr) zvm::GCHeap::init(zvm::GCHeapConfig());
    SkelvSupport support;
    SkelvError error = 0;
    SkelvRun* run = SkelvRun_Create(support.hostOps(), &error, 0);
    ASSERT_NE(run, nullptr);
    const std::u16string text(60, u'x');
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                        SkelvUtf16_Next, 0);
    ASSERT_EQ(run->count, 60);
    for (int32_t i = 0; i < run->count; ++i) {
        SkelvRun_SetKind(run, i, 1);
        run->elements[i].code = i + 1;
        run->elements[i].size = 2048;
        run->elements[i].advanceX = 100;
        run->elements[i].baseAdvanceX = 100;
    }
    for (int32_t i = 0; i <= run->count; ++i) run->boundaries[i] |= kSkelvAtom;
    int32_t metrics[8] = {0, 0, 0, 0, 0, 0, 1900, 500};
    SkelvLineProgram* program = SkelvLine_BuildProgram(run, 0, run->count, run->count, metrics);
    ASSERT_NE(program, nullptr);
    RecordingSink sink;
    GlyphBatch batch(GlyphBatch::kEmbeddedGlyphs, run->count, &sink, &IsSystem);
    EXPECT_EQ(batch.capacity(), 60);
    batch.Walk(program);
    ASSERT_EQ(sink.runs.size(), 1u);
    std::string expected = "embedded 2048 0/0:";
    for (int32_t i = 0; i < 60; ++i) expected += " " + std::to_string(i + 1) + "@" + std::to_string(i * 100) + ",0";
    EXPECT_EQ(sink.runs[0], expected);
    // Device glyphs of the same walk: none are system glyphs.
    RecordingSink device;
    GlyphBatch none(GlyphBatch::kDeviceGlyphs, 0, &device, &IsSystem);
    none.Walk(program);
    EXPECT_TRUE(device.runs.empty());
    SkelvLineProgram_Destroy(support.hostOps(), program);
    SkelvRun_Destroy(run);
}
