// Line walking: the events of a line in display order, and the line program replaying exactly
// the calls of the walk that recorded it.
#include "modules/text/SkelvLineWalk.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"

#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// A visitor that writes every call it gets as text.
struct Log : SkelvLineVisitor {
    std::ostringstream out;
    explicit Log(bool all = true) {
        std::memset(static_cast<SkelvLineVisitor*>(this), 0, sizeof(SkelvLineVisitor));
        Glyph = [](SkelvLineVisitor* v, SkelvFont*, int32_t gid, int32_t size, const void*, int32_t x, int32_t y,
                   int32_t r) { self(v) << "G" << gid << "@" << x << "," << y << "/" << size << "r" << r << " "; };
        if (!all) return;
        Graphic = [](SkelvLineVisitor* v, int32_t code, const void*, int32_t x, int32_t y, int32_t) {
            self(v) << "P" << code << "@" << x << "," << y << " ";
        };
        BeginEmbeddedRun = [](SkelvLineVisitor* v, int32_t, int32_t x, int32_t y, int32_t, int32_t a, int32_t d) {
            self(v) << "E(" << x << "," << y << "," << a << "," << d << " ";
        };
        EndEmbeddedRun = [](SkelvLineVisitor* v) { self(v) << ") "; };
        ClusterBreak = [](SkelvLineVisitor* v, int32_t inside) { self(v) << (inside ? "b1 " : "b "); };
        Cluster = [](SkelvLineVisitor* v, int32_t l, int32_t c, int32_t r, int32_t sl, int32_t sr, int32_t wl,
                     int32_t wr, int32_t level) {
            self(v) << "C[" << l << "," << c << "," << r << " " << sl << "-" << sr << " w" << wl << wr << " L" << level
                    << "] ";
        };
    }
    static std::ostringstream& self(SkelvLineVisitor* v) { return static_cast<Log*>(v)->out; }
    std::string str() const { return out.str(); }
};

// Glyphs 1..n of kind 1, each its own cluster, `advance` wide.
struct Line {
    CountingHost host;
    SkelvError error = 0;
    SkelvRun* run = nullptr;
    Line(const std::u16string& text, int32_t advance = 100, bool rightToLeft = false) {
        run = SkelvRun_Create(&host.ops, &error, rightToLeft ? 1 : 0);
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()),
                            SkelvUtf16_Next, 0);
        for (int32_t i = 0; i < run->count; ++i) {
            SkelvRun_SetKind(run, i, 1);
            run->elements[i].code = i + 1;
            run->elements[i].size = 2048;
            run->elements[i].advanceX = advance;
            run->elements[i].baseAdvanceX = advance;
            if (rightToLeft) {
                run->elements[i].flags |= kSkelvParagraphParity;
                SkelvRun_SetLevel(run, i, 1);
            }
        }
        for (int32_t i = 0; i <= run->count; ++i) run->boundaries[i] |= kSkelvAtom;
    }
    ~Line() {
        SkelvRun_Destroy(run);
        EXPECT_EQ(host.live, 0);
    }
    // The walk's calls, checked against the replay of its program.
    std::string walk(int32_t visibleEnd = -1, bool all = true) {
        if (visibleEnd < 0) visibleEnd = run->count;
        Log direct(all);
        SkelvLine_Visit(run, 0, visibleEnd, run->count, &direct);
        int32_t metrics[8] = {0, 0, 0, 0, 0, 0, 1900, 500};
        SkelvLineProgram* program = SkelvLine_BuildProgram(run, 0, visibleEnd, run->count, metrics);
        EXPECT_NE(program, nullptr);
        EXPECT_EQ(program->ascent, 1900);
        EXPECT_EQ(program->descent, 500);
        Log replay(all);
        SkelvLine_Walk(program, &replay);
        EXPECT_EQ(direct.str(), replay.str());
        SkelvLineProgram_Destroy(&host.ops, program);
        EXPECT_EQ(run->error, 0) << std::hex << run->error;
        return direct.str();
    }
};

TEST(SkelvLineWalk, PlainGlyphsSendEachClusterOneGlyphLate) {
    Line line(u"abc");
    EXPECT_EQ(line.walk(), "b G1@0,0/2048r0 b G2@100,0/2048r0 C[0,50,100 0-1 w00 L0] b G3@200,0/2048r0 "
                           "C[100,150,200 1-2 w00 L0] b C[200,250,300 2-3 w00 L0] ");
    // Only glyphs: the same glyphs at the same places.
    EXPECT_EQ(line.walk(-1, false), "G1@0,0/2048r0 G2@100,0/2048r0 G3@200,0/2048r0 ");
    Line empty(u"");
    EXPECT_EQ(empty.walk(), "");
}

TEST(SkelvLineWalk, OverlappingEdgesMeetHalfWayAndZeroWidthClustersTakeTheNextEdge) {
    Line line(u"ab\u0301c");
    // a reaches 20 into b; the mark has no extent of its own.
    line.run->elements[0].baseAdvanceX = 120;
    line.run->elements[2].advanceX = 0;
    line.run->elements[2].baseAdvanceX = 0;
    line.run->elements[3].baseAdvanceX = 0;  // the last glyph has no extent either
    EXPECT_EQ(line.walk(), "b G1@0,0/2048r0 b G2@100,0/2048r0 C[0,60,110 0-1 w00 L0] b G3@200,0/2048r0 b "
                           "G4@200,0/2048r0 b C[110,150,200 1-2 w00 L0] C[200,200,200 2-3 w00 L0] "
                           "C[200,200,200 3-4 w00 L0] ");
}

TEST(SkelvLineWalk, RightToLeftTrailingSpacesLieLeftOfTheOrigin) {
    Line line(u"ab ", 100, true);
    std::string log = line.walk(2);
    // Displayed from the left: the trailing space, then b, then a.
    EXPECT_EQ(log, "b G3@-100,0/2048r0 b G2@0,0/2048r0 C[-100,-50,0 3-2 w00 L1] b G1@100,0/2048r0 "
                   "C[0,50,100 2-1 w00 L1] b C[100,150,200 1-0 w00 L1] ");
    EXPECT_TRUE(line.run->elements[2].flags & kSkelvUseParagraphLevel);
    EXPECT_FALSE(line.run->elements[1].flags & kSkelvUseParagraphLevel);
}

TEST(SkelvLineWalk, MixedLevelsComeOutReversed) {
    Line line(u"abcd");
    SkelvRun_SetLevel(line.run, 1, 1);
    SkelvRun_SetLevel(line.run, 2, 1);
    Log glyphs(false);
    SkelvLine_Visit(line.run, 0, 4, 4, &glyphs);
    EXPECT_EQ(glyphs.str(), "G1@0,0/2048r0 G3@100,0/2048r0 G2@200,0/2048r0 G4@300,0/2048r0 ");
}

TEST(SkelvLineWalk, LigatureComponentsSplitTheGlyphEvenly) {
    Line line(u"f");
    line.run->elements[0].advanceX = 300;
    line.run->elements[0].baseAdvanceX = 300;
    auto* map = static_cast<int32_t*>(line.host.ops.Allocate(&line.host.ops, 6 * sizeof(int32_t)));
    int32_t words[6] = {2, 1, int32_t(kSkelvAtom | 1), 1, int32_t(kSkelvAtom | 2), 1};
    std::memcpy(map, words, sizeof(words));
    line.run->boundaries[1] = (line.run->boundaries[1] & ~kSkelvSourceMask) | 3;
    SkelvRun_WritableExtra(line.run, 0)->components = map;
    EXPECT_EQ(line.walk(), "b G1@0,0/2048r0 b1 C[0,50,100 0-1 w00 L0] b1 C[100,150,200 1-2 w00 L0] b "
                           "C[200,250,300 2-3 w00 L0] ");
}

TEST(SkelvLineWalk, GraphicsEmbeddedRunsAndUnshapedCharacters) {
    Line inner(u"x");
    Line line(u"ab");
    SkelvRun_SetKind(line.run, 0, 7);
    line.run->elements[0].code = 77;
    SkelvRun_SetKind(line.run, 1, 4);
    int32_t box[8] = {0, 0, 0, 0, 0, 0, 900, 300};
    line.run->elements[1].nested = inner.run;
    line.run->elements[1].box = box;
    // The graphic's cluster goes out before the embedded run begins.
    EXPECT_EQ(line.walk(), "b P77@0,0 b C[0,50,100 0-1 w00 L0] E(100,0,900,300 b G1@0,0/2048r0 b "
                           "C[0,50,100 0-1 w00 L0] ) b C[100,150,200 1-2 w00 L0] ");
    // Without the embedded-run operation nothing of it is seen.
    Log glyphs(false);
    SkelvLine_Visit(line.run, 0, 2, 2, &glyphs);
    EXPECT_EQ(glyphs.str(), "");
    line.run->elements[1].nested = nullptr;  // the test owns both
    line.run->elements[1].box = nullptr;

    Line raw(u"a");
    SkelvRun_SetKind(raw.run, 0, 0);
    Log log;
    SkelvLine_Visit(raw.run, 0, 1, 1, &log);
    EXPECT_EQ(raw.run->error, 0x01EA2203);
    raw.run->error = 0;
}

TEST(SkelvLineProgram, GlyphIdsShareTheOpcodeUpTo236AndNullVisitorsConsumeIt) {
    Line line(u"abc");
    line.run->elements[0].code = 236;
    line.run->elements[1].code = 237;
    SkelvLineProgram* program = SkelvLine_BuildProgram(line.run, 0, 3, 3, nullptr);
    ASSERT_NE(program, nullptr);
    std::string ops;
    for (const uint8_t* op = program->opcodes; *op; ++op) ops += std::to_string(*op) + " ";
    // The first break; size and render record (the font is null, as the current one); glyph 236
    // in the opcode, 237 as an operand; each cluster sent with what changed.
    EXPECT_EQ(ops, "16 2 5 255 16 18 8 10 11 15 16 22 8 15 16 8 15 ");
    SkelvLineVisitor none{};
    SkelvLine_Walk(program, &none);
    SkelvLineProgram_Destroy(&line.host.ops, program);
    // Allocation failures: no program object, or lost opcodes; never a crash or a leak.
    for (int64_t fail = 0; fail < 12; ++fail) {
        line.run->error = 0;
        line.host.failAt = line.host.allocations + fail;
        SkelvLineProgram* p = SkelvLine_BuildProgram(line.run, 0, 3, 3, nullptr);
        line.host.failAt = -1;
        Log log;
        SkelvLine_Walk(p, &log);
        SkelvLineProgram_Destroy(&line.host.ops, p);
        if (fail == 0) EXPECT_EQ(p, nullptr);
    }
    line.run->error = 0;
}

}  // namespace
