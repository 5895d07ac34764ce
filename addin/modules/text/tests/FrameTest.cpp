// The frame: fixed-point rounding and saturation, the error latch and the table readers' bounds.
#include "modules/text/Skelv.h"
#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvTable.h"

#include "TextTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct FixedCase {
    const char* what;
    int32_t (*op)(int32_t, int32_t);
    int32_t a, b, expected;
};

TEST(SkelvFixed, RoundsHalvesUpAndSaturates) {
    const FixedCase cases[] = {
        {"one times one", SkelvFixed_Mul, 0x10000, 0x10000, 0x10000},
        {"21.11 identity", SkelvFixed_Mul11, 2048, 3, 3},
        {"half rounds up", SkelvFixed_Mul11, 1, 1024, 1},
        {"negative half rounds up to 0", SkelvFixed_Mul11, -1, 1024, 0},
        {"product beyond the 16.16 range", SkelvFixed_Mul, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {"negative product beyond the range", SkelvFixed_Mul, 0x7FFFFFFF, -0x7FFFFFFF, INT32_MIN},
        {"division by zero", SkelvFixed_Div, 1, 0, 0x7FFFFFFF},
        {"negative division by zero", SkelvFixed_Div, -1, 0, INT32_MIN},
        {"a third", SkelvFixed_Div, 0x10000, 0x30000, 0x5555},
        {"two thirds rounds", SkelvFixed_Div, 0x20000, 0x30000, 0xAAAB},
        {"negative two thirds", SkelvFixed_Div, -0x20000, 0x30000, -0xAAAB},
        {"negative half of an ulp rounds towards zero", SkelvFixed_Div, -1, 0x20000, 0},
        {"quotient beyond the range", SkelvFixed_Div, 0x40000000, 0x100, 0x7FFFFFFF},
        {"21.11 division", SkelvFixed_Div11, 3 * 2048, 2 * 2048, 3072},
    };
    for (const auto& c : cases) EXPECT_EQ(c.op(c.a, c.b), c.expected) << c.what;
    EXPECT_EQ(SkelvFixed_MulDiv(0x40000000, 4, 1), 0x7FFFFFFF);
    EXPECT_EQ(SkelvFixed_MulDiv(-0x40000000, 4, 1), INT32_MIN);
    EXPECT_EQ(SkelvFixed_MulDiv(7, 3, 2), 11);    // 10.5 rounds up
    EXPECT_EQ(SkelvFixed_MulDiv(-7, 3, 2), -10);  // -10.5 rounds up too
    EXPECT_EQ(SkelvFixed_MulDiv(5, 5, 0), 0x7FFFFFFF);
    EXPECT_EQ(SkelvFixed_MulDiv11(556 * 2048, 12 * 2048, 1000 * 2048), 13664);
}

TEST(SkelvFixed, ScalerHelpers) {
    EXPECT_EQ(SkelvFixed_Sqrt64(int64_t(3 * 65536) * (3 * 65536) + int64_t(4 * 65536) * (4 * 65536)), 5 * 65536);
    EXPECT_EQ(SkelvFixed_Sqrt64(2), 1);
    EXPECT_EQ(SkelvFixed_Sqrt64(3), 2);  // 1.732 rounds to 2
    EXPECT_EQ(SkelvFixed_Sqrt64(-1), INT32_MIN);
    EXPECT_EQ(SkelvFixed_Sqrt30(1 << 28), 1 << 29);  // sqrt(0.25) = 0.5
    EXPECT_EQ(SkelvFixed_Mul30(0x10000, 1 << 29), 0x8000);
    EXPECT_EQ(SkelvFixed_Div30(1, 2), 1 << 29);
    EXPECT_EQ(SkelvFixed_Div64(int64_t(1) << 40, 1 << 20), 1 << 20);
    EXPECT_EQ(SkelvFixed_Div64(int64_t(1) << 62, 1), 0x7FFFFFFF);
}

TEST(SkelvRotation, QuarterTurns) {
    EXPECT_EQ(SkelvRotation_Add(3, 2), 1);
    EXPECT_EQ(SkelvRotation_IsOdd(3), 1);
    EXPECT_EQ(SkelvRotation_IsOdd(2), 0);
    int32_t l = 1, r = 5, lo = -2, up = 7;
    SkelvRotation_RotateBox(1, &l, &r, &lo, &up);
    EXPECT_EQ((std::array{l, r, lo, up}), (std::array{2, -7, 5, 1}));
    l = 1, r = 5, lo = -2, up = 7;
    SkelvRotation_RotateBox(2, &l, &r, &lo, &up);
    SkelvRotation_RotateBox(2, &l, &r, &lo, &up);
    EXPECT_EQ((std::array{l, r, lo, up}), (std::array{1, 5, -2, 7}));
    SkelvRotation_RotateBox(3, &l, &r, &lo, &up);
    EXPECT_EQ((std::array{l, r, lo, up}), (std::array{7, -2, -1, -5}));
}

TEST(SkelvError, FirstErrorWinsAndNullSlotIsSilent) {
    SkelvError slot = 0;
    SkelvError_Set(&slot, 0x00780206);
    SkelvError_Set(&slot, 0x01450206);
    EXPECT_EQ(slot, 0x00780206);
    SkelvError_Set(nullptr, 5);  // no crash, nothing recorded
    EXPECT_EQ(SkelvErrorKind(slot), kSkelvReadPastEnd);
    EXPECT_EQ(SkelvErrorUnit(slot), 2);
}

TEST(SkelvHostOps, OptionRules) {
    CountingHost host;
    host.options[0] = 2, host.options[1] = 2, host.options[2] = 2, host.options[3] = 1;
    EXPECT_EQ(SkelvHostOps_GetOption(&host.ops, 0), 0);  // only exactly 1 enables 0 and 3
    EXPECT_EQ(SkelvHostOps_GetOption(&host.ops, 1), 2);  // kept as given
    EXPECT_EQ(SkelvHostOps_GetOption(&host.ops, 2), 1);  // any non-zero
    EXPECT_EQ(SkelvHostOps_GetOption(&host.ops, 3), 1);
    host.ops.GetOption = nullptr;
    EXPECT_EQ(SkelvHostOps_GetOption(&host.ops, 2), 0);
}

TEST(SkelvTable, ReadsCheckTheirOwnBounds) {
    CountingHost host;
    const uint8_t bytes[] = {0x80, 0x01, 0xFF, 0xFE, 0x12, 0x34};
    SkelvError error = 0;
    SkelvTable* t = SkelvTable_CreateOverMemory(&host.ops, &error, bytes, sizeof bytes);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ReadU8(t, &error, 0), 0x80u);
    EXPECT_EQ(t->ReadS8(t, &error, 0), -128);
    EXPECT_EQ(t->ReadS16(t, &error, 2), -2);
    EXPECT_EQ(t->ReadU24(t, &error, 3), 0xFE1234u);
    EXPECT_EQ(t->ReadS32(t, &error, 2), int32_t(0xFFFE1234));
    EXPECT_EQ(t->ReadU16(t, &error, 4), 0x1234u);  // the last two bytes
    EXPECT_EQ(error, 0);
    EXPECT_EQ(t->ReadU16(t, &error, 5), 0u);  // starts at the last byte
    EXPECT_EQ(error, 0x00940206);
    error = 0;
    EXPECT_EQ(t->ReadU32(t, &error, ~uint64_t(0) - 1), 0u);  // the offset must not wrap
    EXPECT_EQ(error, 0x00EB0206);
    EXPECT_EQ(t->ReadU8(t, &error, 6), 0u);  // a later failure keeps the first code
    EXPECT_EQ(error, 0x00EB0206);
    EXPECT_EQ(t->ReadU8(t, &error, 1), 1u);  // reads go on working after an error
    EXPECT_EQ(t->ReadU8(t, nullptr, 99), 0u);
    t->Release(t);
    EXPECT_EQ(host.live, 0);

    error = 0;
    EXPECT_EQ(SkelvTable_CreateOverMemory(&host.ops, &error, bytes, -1), nullptr);
    EXPECT_EQ(error, 0x01C70203);
}

TEST(SkelvTable, MapRangeCutsAtTheEnd) {
    CountingHost host;
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SkelvError error = 0;
    SkelvTable* t = SkelvTable_CreateOverMemory(&host.ops, &error, bytes, sizeof bytes);
    SkelvTableRange range{nullptr, kSkelvWholeLength, 3, nullptr};
    EXPECT_EQ(t->MapRange(t, &error, &range), bytes + 3);
    EXPECT_EQ(range.length, 5u);
    EXPECT_NE(range.owner, nullptr);
    range.offset = 6, range.length = 100;  // a mapped range is unmapped first
    EXPECT_EQ(t->MapRange(t, &error, &range), bytes + 6);
    EXPECT_EQ(range.length, 2u);
    t->UnmapRange(t, &range);
    EXPECT_EQ(range.owner, nullptr);
    range = {nullptr, 4, 8, nullptr};  // at the end: nothing, no error
    EXPECT_EQ(t->MapRange(t, &error, &range), nullptr);
    EXPECT_EQ(range.length, 0u);
    EXPECT_EQ(error, 0);
    range = {nullptr, 4, 9, nullptr};
    EXPECT_EQ(t->MapRange(t, &error, &range), nullptr);
    EXPECT_EQ(error, 0x01450206);
    t->Release(t);
}

// An access-kind-1 stream over one table, counting how often it copies.
struct CopyingStream {
    SkelvFontStream stream{};
    std::vector<uint8_t> table;
    int copies = 0;
};

TEST(SkelvTable, PagedReaderCopiesTheTableOnceUntilPurged) {
    CountingHost host;
    CopyingStream s;
    s.table = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    s.stream.accessKind = 1;
    s.stream.BeginAccess = [](SkelvError*, SkelvFontStream*) -> int32_t { return 1; };
    s.stream.EndAccess = [](SkelvError*, SkelvFontStream*) {};
    s.stream.ReadTable = [](SkelvError*, SkelvFontStream* stream, uint32_t, uint32_t, uint64_t offset, uint64_t* length,
                            uint8_t* buffer) {
        auto* self = reinterpret_cast<CopyingStream*>(stream);
        uint64_t size = self->table.size();
        if (!buffer) {
            *length = size;
            return;
        }
        ++self->copies;
        uint64_t n = offset >= size ? 0 : std::min(*length, size - offset);
        std::copy_n(self->table.begin() + int64_t(offset), n, buffer);
        *length = n;
    };
    SkelvError error = 0;
    SkelvTable* t =
        SkelvPagedTable_Create(&host.ops, &error, &s.stream, 0, SkelvTag('t', 'e', 's', 't'), 1, kSkelvWholeLength);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetLength(t), 10u);
    EXPECT_EQ(t->ReadU16(t, &error, 8), 0x0809u);
    EXPECT_EQ(t->ReadU32(t, &error, 2), 0x02030405u);
    EXPECT_EQ(s.copies, 1);
    EXPECT_EQ(t->ReadU16(t, &error, 9), 0u);
    EXPECT_EQ(error, 0x01330306);
    error = 0;
    SkelvTableRange range{nullptr, kSkelvWholeLength, 7, nullptr};
    const uint8_t* mapped = t->MapRange(t, &error, &range);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(range.length, 3u);
    EXPECT_EQ(mapped[2], 9);
    t->Purge(t);  // a mapped range keeps the page
    EXPECT_EQ(t->ReadU8(t, &error, 0), 0u);
    EXPECT_EQ(s.copies, 1);
    t->UnmapRange(t, &range);
    t->Purge(t);
    EXPECT_EQ(t->ReadU8(t, &error, 1), 1u);
    EXPECT_EQ(s.copies, 2);
    t->Release(t);
    EXPECT_EQ(host.live, 0);
    EXPECT_EQ(error, 0);

    SkelvFontStream memoryKind{};
    EXPECT_EQ(SkelvPagedTable_Create(&host.ops, &error, &memoryKind, 0, 0, 1, kSkelvWholeLength), nullptr);
    EXPECT_EQ(error, 0x02E30303);
}

}  // namespace
