// The positioning handlers: single and pair adjustments, cursive attachment and the three kinds of
// mark attachment, run by the lookup engine. Values are font units at this stage.
#include "modules/text/SkelvLookup.h"

namespace {

constexpr int32_t kAnchorFormat = 0x052C1407;

uint32_t u16(SkelvLayoutMatch* m, uint64_t o) { return SkelvLayout_U16(m, o); }
int32_t s16(SkelvLayoutMatch* m, uint64_t o) {
    if (o < m->tableLength && m->tableLength - o >= 2) return int16_t(SkelvLayout_U16(m, o));
    return m->table->ReadS16(m->table, m->error, o);
}
uint32_t glyphAt(SkelvLayoutMatch* m, int32_t i) { return uint32_t(m->run->elements[i].code) & 0xFFFF; }

SkelvLayoutResult none() { return {0, 0, 0}; }

int32_t recordSize(uint32_t format) { return 2 * __builtin_popcount(format & 0xFF); }

// Reads a value record and adds it to element i (only when something is non-zero).
void addValue(SkelvLayoutMatch* m, int32_t i, uint32_t format, uint64_t at) {
    int32_t v[4] = {0, 0, 0, 0};
    for (int bit = 0; bit < 4; ++bit)
        if (format & (1u << bit)) {
            v[bit] = s16(m, at);
            at += 2;
        }
    if (v[0] || v[1] || v[2] || v[3]) SkelvRun_AddPositioning(m->run, i, v[0], v[1], v[2], v[3]);
}

int32_t nextUnskipped(SkelvLayoutMatch* m, int32_t i) {
    for (int32_t k = i + 1; k < m->end; ++k) {
        if (!SkelvLayout_Spend(m, 1)) return -1;
        if (!SkelvLayout_IsSkipped(m, k)) return k;
    }
    return -1;
}

}  // namespace

SkelvLayoutResult SkelvGpos_Single(SkelvLayoutMatch* m, uint32_t format) {
    int32_t p = m->position;
    if (!SkelvLayout_Accept(m, &p, 1)) return none();
    uint64_t sub = uint32_t(m->subtable);
    uint32_t valueFormat = u16(m, sub + 4);
    uint64_t at = format == 1 ? sub + 6 : sub + 8 + uint64_t(m->coverageIndex) * uint32_t(recordSize(valueFormat));
    addValue(m, p, valueFormat, at);
    return {1, p + 1, 0};
}

SkelvLayoutResult SkelvGpos_Pair(SkelvLayoutMatch* m, uint32_t format) {
    int32_t p = m->position;
    int32_t q = nextUnskipped(m, p);
    if (q < 0) return none();
    int32_t pair[2] = {p, q};
    if (!SkelvLayout_Accept(m, pair, 2)) return none();
    uint64_t sub = uint32_t(m->subtable);
    uint32_t format1 = u16(m, sub + 4), format2 = u16(m, sub + 6);
    uint32_t size1 = uint32_t(recordSize(format1)), size2 = uint32_t(recordSize(format2));
    uint64_t record = 0;
    if (format == 1) {
        uint64_t set = sub + u16(m, sub + 10 + 2ull * uint32_t(m->coverageIndex));
        uint32_t count = u16(m, set);
        uint32_t second = glyphAt(m, q);
        uint64_t stride = 2 + size1 + size2;
        for (uint32_t k = 0; k < count && !SkelvError_IsSet(m->error); ++k) {
            uint64_t at = set + 2 + stride * k;
            if (u16(m, at) == second) {
                record = at + 2;
                break;
            }
        }
        if (!record) return none();
    } else {
        uint32_t class1 = SkelvLayout_MatchClassOf(m, glyphAt(m, p), uint32_t(sub + u16(m, sub + 8)));
        uint32_t class2 = SkelvLayout_MatchClassOf(m, glyphAt(m, q), uint32_t(sub + u16(m, sub + 10)));
        uint32_t class2Count = u16(m, sub + 14);
        record = sub + 16 + (uint64_t(class1) * class2Count + class2) * (size1 + size2);
    }
    if (format1) addValue(m, p, format1, record);
    if (format2) addValue(m, q, format2, record + size1);
    return {1, format2 ? q + 1 : q, 0};
}

SkelvLayoutResult SkelvGpos_Cursive(SkelvLayoutMatch* m) {
    int32_t p = m->position;
    int32_t q = nextUnskipped(m, p);
    if (q < 0) return none();
    int32_t pair[2] = {p, q};
    if (!SkelvLayout_Accept(m, pair, 2)) return none();
    uint64_t sub = uint32_t(m->subtable);
    uint32_t exit = u16(m, sub + 8 + 4ull * uint32_t(m->coverageIndex));
    uint32_t index = SkelvLayout_MappedCoverageIndex(m->table, m->tableBytes, m->tableLength, m->error, glyphAt(m, q),
                                                     uint32_t(sub + u16(m, sub + 2)));
    if (index != 0xFFFF) {
        uint32_t entry = u16(m, sub + 6 + 4ull * index);
        if (exit && entry) SkelvGpos_AttachAnchors(m, p, sub + exit, q, sub + entry, 1, m->lookupFlags & 1);
    }
    return none();
}

SkelvLayoutResult SkelvGpos_AttachMark(SkelvLayoutMatch* m, int32_t kind) {
    int32_t mark = m->position;
    int32_t t = -1;
    for (int32_t k = mark - 1; k >= m->contextStart; --k) {
        if (!SkelvLayout_Spend(m, 1)) return none();
        if (SkelvLayout_IsSkipped(m, k)) continue;
        if (kind != 3 && m->glyphDefinitions &&
            SkelvGlyphClass_Get(m->glyphDefinitions, m->classCache, m->error, glyphAt(m, k)) == 3)
            continue;
        t = k;
        break;
    }
    if (t < 0) return none();
    uint64_t sub = uint32_t(m->subtable);
    uint32_t b = SkelvLayout_MappedCoverageIndex(m->table, m->tableBytes, m->tableLength, m->error, glyphAt(m, t),
                                                 uint32_t(sub + u16(m, sub + 4)));
    if (b == 0xFFFF) return none();
    int32_t pair[2] = {t, mark};
    if (!SkelvLayout_Accept(m, pair, 2)) return none();
    if (kind == 3 && SkelvRun_GetLigatureBase(m->run, t) != SkelvRun_GetLigatureBase(m->run, mark)) return none();
    uint32_t classCount = u16(m, sub + 6);
    uint64_t markArray = sub + u16(m, sub + 8);
    uint64_t markRecord = markArray + 2 + 4ull * uint32_t(m->coverageIndex);
    uint32_t markClass = u16(m, markRecord);
    uint32_t markAnchor = u16(m, markRecord + 2);
    uint64_t baseArray = sub + u16(m, sub + 10);
    uint64_t anchorBase;
    uint32_t targetAnchor;
    if (kind == 2) {
        uint64_t attach = baseArray + u16(m, baseArray + 2 + 2ull * b);
        uint32_t r = SkelvRun_GetLigatureBase(m->run, mark);
        targetAnchor = u16(m, attach + 2 + 2 * (uint64_t(r) * classCount + markClass));
        anchorBase = attach;
    } else {
        targetAnchor = u16(m, baseArray + 2 + 2 * (uint64_t(b) * classCount + markClass));
        anchorBase = baseArray;
    }
    if (targetAnchor && markAnchor)
        SkelvGpos_AttachAnchors(m, t, anchorBase + targetAnchor, mark, markArray + markAnchor, 0, 0);
    return {1, mark + 1, 0};
}

void SkelvGpos_AttachAnchors(SkelvLayoutMatch* m, int32_t first, uint64_t firstAnchor, int32_t second,
                             uint64_t secondAnchor, int32_t cursive, int32_t rightToLeft) {
    uint32_t f1 = u16(m, firstAnchor), f2 = u16(m, secondAnchor);
    if (f1 < 1 || f1 > 3 || f2 < 1 || f2 > 3) {
        SkelvError_Set(m->error, kAnchorFormat);
        return;
    }
    SkelvGpos_PlaceAttachment(m->run, first, s16(m, firstAnchor + 2), s16(m, firstAnchor + 4), second,
                              s16(m, secondAnchor + 2), s16(m, secondAnchor + 4), cursive, rightToLeft);
}

void SkelvGpos_PlaceAttachment(SkelvRun* run, int32_t a, int32_t ax, int32_t ay, int32_t o, int32_t ox, int32_t oy,
                               int32_t cursive, int32_t rightToLeft) {
    // Sums of font values; kept in 64 bits and wrapped, as hostile anchors could overflow.
    auto wrap = [](int64_t v) { return int32_t(uint32_t(uint64_t(v))); };
    int32_t level = SkelvRun_GetLevel(run, a);
    if (!cursive) {
        int64_t dx = int64_t(ax) + SkelvRun_GetPlacementX(run, a) - ox - SkelvRun_GetPlacementX(run, o);
        int64_t dy = int64_t(ay) + SkelvRun_GetPlacementY(run, a) - oy - SkelvRun_GetPlacementY(run, o);
        if (!(level & 1)) {
            for (int32_t i = a; i < o; ++i) dx -= run->elements[i].advanceX, dy -= SkelvRun_GetAdvanceY(run, i);
        } else {
            for (int32_t i = a + 1; i <= o; ++i) dx += run->elements[i].advanceX, dy += SkelvRun_GetAdvanceY(run, i);
        }
        SkelvRun_AddPositioning(run, o, wrap(dx), wrap(dy), 0, 0);
        SkelvRun_SetAttachment(run, o, 0);
    } else {
        int32_t apx = SkelvRun_GetPlacementX(run, a), apy = SkelvRun_GetPlacementY(run, a);
        int32_t opx = SkelvRun_GetPlacementX(run, o), opy = SkelvRun_GetPlacementY(run, o);
        int32_t aax = run->elements[a].advanceX, aay = SkelvRun_GetAdvanceY(run, a);
        int32_t oax = run->elements[o].advanceX, oay = SkelvRun_GetAdvanceY(run, o);
        if (!(level & 1)) {
            // The pen leaves a at its exit anchor: its placement plus the anchor, in y as in x.
            SkelvRun_SetPositioning(run, a, apx, apy, wrap(int64_t(ax) + apx), wrap(int64_t(ay) + apy));
            SkelvRun_SetPositioning(run, o, -ox, -oy, wrap(int64_t(oax) - opx - ox), wrap(int64_t(oay) - opy - oy));
        } else {
            // Mirrors the left-to-right case: the pen leaves the pair at the height it entered it
            // (a's y advance gives back its exit anchor), as the x advance does.
            SkelvRun_SetPositioning(run, a, -ax, -ay, wrap(int64_t(aax) - ax - apx), wrap(int64_t(aay) - ay - apy));
            SkelvRun_SetPositioning(run, o, opx, opy, wrap(int64_t(ox) + opx), wrap(int64_t(oy) + opy));
        }
        SkelvRun_SetAttachment(run, rightToLeft ? a : o, 0);
    }
    for (int32_t i = a + 1; i <= o; ++i) SkelvRun_SetInAttachment(run, i, 1);
}
