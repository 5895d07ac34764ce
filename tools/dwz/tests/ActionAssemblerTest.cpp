// Action text to records: bytes worked out by hand, branch offsets, the record lengths as a
// reader walks them, and the errors with their lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "dwz/ActionAssembler.h"

namespace {

TEST(ActionAssemblerTest, HandComputedBytes) {
    ActionAssembly a = AssembleActions(R"(
        constantPool "a" "bc"      # 10 bytes
        push "x" 7 c:0 true        # 15 bytes
      loop:
        getVariable
        if loop                    # back over itself and getVariable: -6
        jump done                  # over stop: +1
        stop
      done:
    )");
    ASSERT_EQ(a.error, "");
    const std::vector<uint8_t> want = {
        0x88, 0x07, 0x00, 0x02, 0x00, 'a', 0, 'b', 'c', 0,
        0x96, 0x0C, 0x00, 0x00, 'x', 0, 0x07, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x05, 0x01,
        0x1C,
        0x9D, 0x02, 0x00, 0xFA, 0xFF,
        0x99, 0x02, 0x00, 0x01, 0x00,
        0x07,
        0x00,
    };
    EXPECT_EQ(a.bytes, want);

    ActionAssembly numbers = AssembleActions("push float:1.5 double:1.5 reg:3 null undefined c:300 -2");
    ASSERT_EQ(numbers.error, "");
    EXPECT_EQ(numbers.bytes, (std::vector<uint8_t>{0x96, 0x1A, 0x00, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0x06, 0x00, 0x00,
                                                   0xF8, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x03, 0x09,
                                                   0x2C, 0x01, 0x07, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}));
}

TEST(ActionAssemblerTest, BlockSizesFromLabels) {
    ActionAssembly f = AssembleActions("defineFunction2 \"f\" 2 0x0005 1 \"a\" e\npush 1\ne:\nwith w\nstop\nw:");
    ASSERT_EQ(f.error, "");
    // The definition, its body, then a with block of one action.
    EXPECT_EQ(f.bytes, (std::vector<uint8_t>{0x8E, 12, 0, 'f', 0, 1, 0, 2, 5, 0, 1, 'a', 0, 8, 0, 0x96, 5, 0, 7, 1,
                                             0, 0, 0, 0x94, 2, 0, 1, 0, 0x07, 0x00}));
    // try: a catch block of one action and no finally, with the name form and the register form.
    ActionAssembly t = AssembleActions("try \"e\" c f end\nthrow\nc:\npop\nf:\nend:");
    ASSERT_EQ(t.error, "");
    EXPECT_EQ(t.bytes, (std::vector<uint8_t>{0x8F, 9, 0, 0x01, 1, 0, 1, 0, 0, 0, 'e', 0, 0x2A, 0x17, 0x00}));
    ActionAssembly r = AssembleActions("try reg:3 c f end\nthrow\nc:\nf:\npop\nend:");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0x8F, 8, 0, 0x06, 1, 0, 0, 0, 1, 0, 3, 0x2A, 0x17, 0x00}));
    EXPECT_NE(AssembleActions("with nowhere").error, "");
    EXPECT_NE(AssembleActions("e:\nwith e").error, "");  // a block cannot end before it starts
}

TEST(ActionAssemblerTest, RecordsWalkByTheirLengths) {
    ActionAssembly a = AssembleActions(R"(
        gotoFrame 2
        goToLabel "end"
        getURL "http://example.invalid/" "_blank"
        waitForFrame 4 1
        storeRegister 0
        setTarget "/clip"
        play
        getURL2 2
        gotoFrame2 1
    )");
    ASSERT_EQ(a.error, "");
    SParser p;
    p.Attach(a.bytes.data(), 0, static_cast<int32_t>(a.bytes.size()));
    std::vector<uint8_t> codes;
    for (;;) {
        uint8_t code = p.GetByte();
        if (code == kActionEnd) break;
        codes.push_back(code);
        if (code >= kActionHasLength) p.SkipBytes(p.GetWord());
        ASSERT_FALSE(p.Failed());
    }
    EXPECT_EQ(p.Pos(), p.End());
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x81, 0x8C, 0x83, 0x8A, 0x87, 0x8B, 0x06, 0x9A, 0x9F}));
}

TEST(ActionAssemblerTest, ErrorsNameTheirLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"stop\nfly", "line 2: unknown action fly"},
        {"jump nowhere", "line 1: no label nowhere"},
        {"a:\na:", "line 2: label a given twice"},
        {"gotoFrame 70000", "line 1: bad number 70000"},
        {"push \"open", "line 1: unterminated string"},
        {"push", "line 1: push takes entries"},
        {"stop 1", "line 1: stop takes nothing"},
        {"setTarget 5", "line 1: setTarget takes strings"},
    };
    for (auto [text, error] : cases) {
        ActionAssembly a = AssembleActions(text);
        EXPECT_EQ(a.error, error) << text;
    }
}

}  // namespace
