#include "modules/text/SkelvLineWalk.h"

#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvLayout.h"
#include "modules/text/SkelvRun.h"

#include <cstring>
#include <initializer_list>

static_assert(sizeof(SkelvRenderRecord) == 32, "a visitor receives the client pointer and render settings");

namespace {

constexpr int32_t kBadKind = 0x01EA2203;
constexpr int32_t kFirstCarets = 0x00642201;
constexpr int32_t kSecondCarets = 0x006F2201;
constexpr int32_t kDeferredRecord = 0x01122201;
constexpr int32_t kProgramObject = 0x04962201;
constexpr int32_t kOpcodeGrowth = 0x03742201;
constexpr int32_t kOperandGrowth = 0x03A02201;
constexpr int32_t kRenderCopy = 0x03D32201;

struct Cluster {
    bool hasExtent;
    int32_t left, right, center;
    int32_t sourceLeft, sourceRight, wordLeft, wordRight, level;
};

struct Deferred {
    int32_t sourceLeft, sourceRight, wordLeft, wordRight, level;
    Deferred* next;
};

struct Walk {
    SkelvRun* run;
    SkelvLineVisitor* v;
    int32_t px, py;
    Cluster current;
    bool pendingValid;
    Cluster pending;
    bool everPending;
    int32_t lastRight;
    Deferred* head;
    Deferred* tail;
};

// Positions saturate: hostile advances must not wrap a glyph to the other end of the line.
int32_t sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

int32_t walkLevel(const SkelvRun* run, int32_t i) {
    uint32_t f = run->elements[i].flags;
    if (f & kSkelvUseParagraphLevel) return (f & kSkelvParagraphParity) ? 1 : 0;
    return SkelvRun_GetLevel(run, i);
}

void send(Walk& w, const Cluster& c) {
    if (w.v->Cluster)
        w.v->Cluster(w.v, c.left, c.center, c.right, c.sourceLeft, c.sourceRight, c.wordLeft, c.wordRight, c.level);
}

void sendDeferred(Walk& w, int32_t x) {
    while (w.head) {
        Deferred* d = w.head;
        w.head = d->next;
        if (w.v->Cluster)
            w.v->Cluster(w.v, x, x, x, d->sourceLeft, d->sourceRight, d->wordLeft, d->wordRight, d->level);
        w.run->host->Free(w.run->host, d);
    }
    w.tail = nullptr;
}

void startCluster(Walk& w, uint64_t entry, int32_t level) {
    w.current = Cluster{};
    w.current.sourceLeft = int32_t(entry & kSkelvSourceMask);
    w.current.wordLeft = (entry & kSkelvWordBoundary) ? 1 : 0;
    w.current.level = level;
}

void extend(Walk& w, int32_t left, int32_t right, int32_t level) {
    if (left == right) return;
    Cluster& c = w.current;
    if (c.hasExtent) {
        if (left < c.left) c.left = left;
        if (right > c.right) c.right = right;
    } else {
        c.left = left;
        c.right = right;
        c.hasExtent = true;
    }
    c.level = level;
}

void finish(Walk& w, uint64_t entry) {
    Cluster c = w.current;
    c.center = int32_t((int64_t(c.left) + c.right) / 2);
    c.sourceRight = int32_t(entry & kSkelvSourceMask);
    c.wordRight = (entry & kSkelvWordBoundary) ? 1 : 0;
    if (c.hasExtent && c.left != c.right) {
        int32_t m = c.left;
        if (w.pendingValid) {
            m = int32_t((int64_t(w.pending.right) + c.left) / 2);
            w.pending.right = m;
            send(w, w.pending);
            w.pendingValid = false;
        }
        sendDeferred(w, m);
        c.left = m;
        w.pending = c;
        w.pendingValid = true;
        w.everPending = true;
        w.lastRight = c.right;
    } else {
        auto* d = static_cast<Deferred*>(w.run->host->Allocate(w.run->host, sizeof(Deferred)));
        if (!d) {
            SkelvRun_SetError(w.run, kDeferredRecord);
        } else {
            *d = Deferred{c.sourceLeft, c.sourceRight, c.wordLeft, c.wordRight, c.level, nullptr};
            if (w.tail)
                w.tail->next = d;
            else
                w.head = d;
            w.tail = d;
        }
    }
    w.current = Cluster{};
}

void visit(SkelvRun* run, int32_t start, int32_t visibleEnd, int32_t end, SkelvLineVisitor* v, int32_t depth);

// A glyph's extent, component by component when it carries a component map. Returns false when
// an error stops the glyph (it then extends nothing and the pen stays).
bool extendGlyph(Walk& w, int32_t i, int32_t originX, int32_t left, int32_t right, int32_t level) {
    SkelvRun* run = w.run;
    const SkelvRunElement& e = run->elements[i];
    const SkelvElementExtra* x = SkelvRun_GetExtra(run, i);
    const int32_t* map = x->components;
    if (!map || map[0] == 0) {
        extend(w, left, right, level);
        return true;
    }
    if (map[0] < 0) {
        if (map[1]) extend(w, left, right, level);
        return true;
    }
    const int32_t n = map[0];
    auto sizeOf = [&](int32_t k) { return map[1 + 2 * k]; };
    auto entryOf = [&](int32_t k) { return uint64_t(uint32_t(map[2 + 2 * (k - 1)])); };  // k = 1..n
    int64_t s = 0;
    for (int32_t k = 0; k <= n; ++k) s += sizeOf(k);
    int32_t* carets = nullptr;
    int32_t* values = nullptr;
    int32_t count = 0;
    if (s >= 2 && s < (1 << 16)) {
        count = int32_t(s - 1);
        SkelvHostOps* host = run->host;
        values = static_cast<int32_t*>(host->Allocate(host, uint64_t(count) * 4));
        if (!values) {
            SkelvRun_SetError(run, kFirstCarets);
            return false;
        }
        carets = static_cast<int32_t*>(host->Allocate(host, uint64_t(count) * 4));
        if (!carets) {
            host->Free(host, values);
            SkelvRun_SetError(run, kSecondCarets);
            return false;
        }
        SkelvError error = 0;
        int32_t got = e.font && SkelvRun_GetKind(run, i) != 0
                          ? SkelvFont_GetLigatureCarets(&error, e.font, uint32_t(e.code), values, count)
                          : 0;
        if (error) {
            host->Free(host, values);
            host->Free(host, carets);
            SkelvRun_SetError(run, error);
            return false;
        }
        const int32_t spanLeft = sat(int64_t(originX) - x->baseAdvanceY);
        const int32_t span = sat(int64_t(x->baseAdvanceY) + e.baseAdvanceX);
        for (int32_t k = 0; k < count; ++k) {
            if (got == count && e.font && e.font->unitsPerEm > 0)
                carets[k] =
                    sat(int64_t(originX) + SkelvFixed_MulDiv11(values[k] * 2048, e.size, e.font->unitsPerEm * 2048));
            else
                carets[k] = sat(int64_t(spanLeft) + SkelvFixed_MulDiv11(span, 2048 * (k + 1), int32_t(2048 * s)));
        }
        host->Free(host, values);
    }
    if (run->error) {
        if (carets) run->host->Free(run->host, carets);
        return false;
    }
    int32_t edge = left, taken = 0;
    for (int32_t k = 0; k < n; ++k) {
        uint64_t entry = entryOf(k + 1);
        if (sizeOf(k) == 0) {
            finish(w, entry);
            startCluster(w, entry, level);
            continue;
        }
        int32_t r = taken < count ? carets[taken++] : right;
        extend(w, edge, r, level);
        finish(w, entry);
        if (w.v->ClusterBreak) w.v->ClusterBreak(w.v, 1);
        startCluster(w, entry, level);
        edge = r;
    }
    if (sizeOf(n)) extend(w, edge, right, level);
    if (carets) run->host->Free(run->host, carets);
    return true;
}

void process(Walk& w, int32_t h, int32_t level, int32_t depth) {
    SkelvRun* run = w.run;
    SkelvLineVisitor* v = w.v;
    const bool even = (level & 1) == 0;
    uint64_t leftEntry = run->boundaries[even ? h : h + 1];
    if (leftEntry & kSkelvAtom) startCluster(w, leftEntry, level);
    SkelvRunElement& e = run->elements[h];
    const SkelvElementExtra* x = SkelvRun_GetExtra(run, h);
    const int32_t ox = sat(int64_t(w.px) + x->spacing + x->placementX);
    const int32_t oy = sat(int64_t(w.py) + x->placementY + x->alternate);
    const int32_t left = sat(int64_t(ox) - x->baseAdvanceY - x->spacing);
    const int32_t right = sat(int64_t(ox) + e.spacing + e.baseAdvanceX);
    const int32_t rotation = SkelvRun_GetRotation(run, h);
    bool advance = true;
    switch (SkelvRun_GetKind(run, h)) {
    case 1:
    case 2:
    case 3:
        if (v->Glyph) v->Glyph(v, e.font, e.code, e.size, &e.render, ox, oy, rotation);
        if (v->ClusterBreak || v->Cluster) advance = extendGlyph(w, h, ox, left, right, level);
        break;
    case 7:
        extend(w, left, right, level);
        w.current.level = level;
        if (v->Graphic) v->Graphic(v, e.code, &e.render, ox, oy, rotation);
        break;
    case 4:
        extend(w, left, right, level);
        w.current.level = level;
        if (v->BeginEmbeddedRun) {
            int32_t ascent = e.box ? e.box[6] : 0, descent = e.box ? e.box[7] : 0;
            if (w.pendingValid) {
                send(w, w.pending);
                w.pendingValid = false;
            }
            v->BeginEmbeddedRun(v, 0, ox, oy, rotation, ascent, descent);
            if (SkelvRun* nested = e.nested) {
                visit(nested, 0, nested->count, nested->count, v, depth + 1);
                if (nested->error) SkelvRun_SetError(run, nested->error);
            }
            if (v->EndEmbeddedRun) v->EndEmbeddedRun(v);
        }
        break;
    case 5:
    case 6: break;
    default: SkelvRun_SetError(run, kBadKind); break;
    }
    if (advance) {
        w.px = sat(int64_t(w.px) + x->spacing + e.advanceX + e.spacing);
        w.py = sat(int64_t(w.py) + x->advanceY);
    }
    uint64_t rightEntry = run->boundaries[even ? h + 1 : h];
    if (rightEntry & kSkelvAtom) {
        finish(w, rightEntry);
        startCluster(w, rightEntry, level);
        if (v->ClusterBreak) v->ClusterBreak(v, 0);
    }
}

// Elements [lo, hi) at level c: forwards when c is even, backwards when odd; every stretch of a
// higher level is walked one level up, so it comes out reversed.
void walkRange(Walk& w, int32_t lo, int32_t hi, int32_t c, int32_t depth) {
    if (lo >= hi || c > 127) return;
    if ((c & 1) == 0) {
        for (int32_t h = lo; h < hi;) {
            if (walkLevel(w.run, h) > c) {
                int32_t k = h;
                while (k < hi && walkLevel(w.run, k) > c) ++k;
                walkRange(w, h, k, c + 1, depth);
                h = k;
            } else {
                process(w, h, c, depth);
                ++h;
            }
        }
    } else {
        for (int32_t h = hi - 1; h >= lo;) {
            if (walkLevel(w.run, h) > c) {
                int32_t k = h;
                while (k >= lo && walkLevel(w.run, k) > c) --k;
                walkRange(w, k + 1, h + 1, c + 1, depth);
                h = k;
            } else {
                process(w, h, c, depth);
                --h;
            }
        }
    }
}

void clearTrailing(SkelvRun* run, int32_t depth) {
    if (depth > 32) return;
    for (int32_t i = 0; i < run->count; ++i) {
        run->elements[i].flags &= ~kSkelvUseParagraphLevel;
        if (SkelvRun_GetKind(run, i) == 4 && run->elements[i].nested) clearTrailing(run->elements[i].nested, depth + 1);
    }
}

void visit(SkelvRun* run, int32_t start, int32_t visibleEnd, int32_t end, SkelvLineVisitor* v, int32_t depth) {
    if (!run || !v || depth > 32 || start < 0 || end > run->count) return;
    if (visibleEnd < start) visibleEnd = start;
    if (visibleEnd > end) visibleEnd = end;
    for (int32_t i = start; i < end; ++i) {
        uint32_t& f = run->elements[i].flags;
        f = i >= visibleEnd ? (f | kSkelvUseParagraphLevel) : (f & ~kSkelvUseParagraphLevel);
        if (SkelvRun_GetKind(run, i) == 4 && run->elements[i].nested) clearTrailing(run->elements[i].nested, depth + 1);
    }
    if (start >= end) return;
    if (v->ClusterBreak) v->ClusterBreak(v, 0);
    Walk w{};
    w.run = run;
    w.v = v;
    startCluster(w, run->boundaries[start], 0);
    if (run->elements[start].flags & kSkelvParagraphParity) {
        int64_t trailing = 0;
        for (int32_t i = visibleEnd; i < end; ++i)
            trailing +=
                int64_t(SkelvRun_GetExtra(run, i)->spacing) + run->elements[i].advanceX + run->elements[i].spacing;
        w.px = int32_t(-trailing);
        walkRange(w, visibleEnd, end, 0, depth);
        walkRange(w, start, visibleEnd, 0, depth);
    } else {
        walkRange(w, start, visibleEnd, 0, depth);
        walkRange(w, visibleEnd, end, 0, depth);
    }
    if (w.pendingValid) send(w, w.pending);
    sendDeferred(w, w.everPending ? w.lastRight : 0);
}

// The recording visitor.
struct Recorder {
    SkelvLineVisitor base;
    SkelvRun* run;
    SkelvLineProgram* program;
    int32_t growHint;
    SkelvFont* font;
    int32_t pointSize, y, rotation;
    SkelvRenderRecord* render;
    int32_t xLeft, xCenter, xRight, sourceLeft, sourceRight;
    int32_t wordLeft, wordRight, level;
};

bool reserve(Recorder* r, int32_t operands) {
    SkelvLineProgram* p = r->program;
    SkelvHostOps* host = r->run->host;
    if (p->opcodeCount == p->opcodeCapacity) {
        int32_t want = p->opcodeCount + 6;
        if (r->growHint > want) want = r->growHint;
        auto* grown = static_cast<uint8_t*>(host->Reallocate(host, p->opcodes, uint64_t(want)));
        if (!grown) {
            SkelvRun_SetError(r->run, kOpcodeGrowth);
            return false;
        }
        p->opcodes = grown;
        p->opcodeCapacity = want;
    }
    if (p->operandCount + operands > p->operandCapacity) {
        int32_t want = p->operandCount + 6;
        auto* grown = static_cast<uint64_t*>(host->Reallocate(host, p->operands, uint64_t(want) * 8));
        if (!grown) {
            SkelvRun_SetError(r->run, kOperandGrowth);
            return false;
        }
        p->operands = grown;
        p->operandCapacity = want;
    }
    return true;
}

// One instruction: its operands, then its opcode. When the arrays cannot grow the whole
// instruction is dropped, so the operands of later ones stay where the opcodes say.
bool emit(Recorder* r, uint8_t opcode, std::initializer_list<uint64_t> operands = {}) {
    if (!reserve(r, int32_t(operands.size()))) return false;
    SkelvLineProgram* p = r->program;
    for (uint64_t v : operands) p->operands[p->operandCount++] = v;
    p->opcodes[p->opcodeCount++] = opcode;
    return true;
}

uint64_t word(int32_t value) { return uint64_t(uint32_t(value)); }

void prefix(Recorder* r, int32_t y, int32_t rotation, const void* render) {
    if (y != r->y && emit(r, 3, {word(y)})) r->y = y;
    if (rotation != r->rotation && emit(r, 4, {word(rotation)})) r->rotation = rotation;
    if (render && (!r->render || std::memcmp(render, r->render, sizeof(SkelvRenderRecord)) != 0)) {
        auto* copy = static_cast<SkelvRenderRecord*>(r->run->host->Allocate(r->run->host, sizeof(SkelvRenderRecord)));
        if (!copy) {
            SkelvRun_SetError(r->run, kRenderCopy);
            return;
        }
        std::memcpy(copy, render, sizeof(SkelvRenderRecord));
        if (!emit(r, 5, {uint64_t(reinterpret_cast<uintptr_t>(copy))})) {
            r->run->host->Free(r->run->host, copy);
            return;
        }
        r->render = copy;
    }
}

Recorder* self(SkelvLineVisitor* v) { return reinterpret_cast<Recorder*>(v); }

void recordGlyph(SkelvLineVisitor* v, SkelvFont* font, int32_t gid, int32_t pointSize, const void* render, int32_t x,
                 int32_t y, int32_t rotation) {
    Recorder* r = self(v);
    if (font != r->font && emit(r, 1, {uint64_t(reinterpret_cast<uintptr_t>(font))})) r->font = font;
    if (pointSize != r->pointSize && emit(r, 2, {word(pointSize)})) r->pointSize = pointSize;
    prefix(r, y, rotation, render);
    if (uint32_t(gid) <= 236)
        emit(r, uint8_t(gid + 19), {word(x)});
    else
        emit(r, 18, {word(gid), word(x)});
}

void recordGraphic(SkelvLineVisitor* v, int32_t code, const void* render, int32_t x, int32_t y, int32_t rotation) {
    Recorder* r = self(v);
    prefix(r, y, rotation, render);
    emit(r, 12, {word(x), word(code)});
}

void recordBegin(SkelvLineVisitor* v, int32_t reserved, int32_t x, int32_t y, int32_t rotation, int32_t ascent,
                 int32_t descent) {
    Recorder* r = self(v);
    prefix(r, y, rotation, nullptr);
    emit(r, 13, {word(x), word(ascent), word(descent), word(reserved)});
}

void recordEnd(SkelvLineVisitor* v) { emit(self(v), 14); }

void recordBreak(SkelvLineVisitor* v, int32_t inside) { emit(self(v), inside ? 17 : 16); }

void recordCluster(SkelvLineVisitor* v, int32_t xLeft, int32_t xCenter, int32_t xRight, int32_t sourceLeft,
                   int32_t sourceRight, int32_t wordLeft, int32_t wordRight, int32_t level) {
    Recorder* r = self(v);
    if (xLeft != r->xLeft && emit(r, 6, {word(xLeft)})) r->xLeft = xLeft;
    if (xRight != r->xRight && emit(r, 8, {word(xRight)})) {
        r->xRight = xRight;
        r->xCenter = int32_t((int64_t(r->xLeft) + xRight) / 2);
    }
    if (xCenter != r->xCenter && emit(r, 7, {word(xCenter)})) r->xCenter = xCenter;
    if (sourceLeft != r->sourceLeft && emit(r, 9, {word(sourceLeft)})) r->sourceLeft = sourceLeft;
    if (sourceRight != r->sourceRight && emit(r, 10, {word(sourceRight)})) r->sourceRight = sourceRight;
    wordLeft &= 0xFF;
    wordRight &= 0xFF;
    level &= 0xFF;
    if ((wordLeft != r->wordLeft || wordRight != r->wordRight || level != r->level) &&
        emit(r, 11, {word((wordLeft << 16) | (wordRight << 8) | level)})) {
        r->wordLeft = wordLeft;
        r->wordRight = wordRight;
        r->level = level;
    }
    emit(r, 15);
    r->xLeft = r->xRight;
    r->sourceLeft = r->sourceRight;
    r->sourceRight = r->sourceRight + 1;
    r->wordLeft = r->wordRight;
}

int32_t operandsOf(uint8_t opcode) {
    if (opcode == 12 || opcode == 18) return 2;
    if (opcode == 13) return 4;
    if (opcode == 0 || (opcode >= 14 && opcode <= 17)) return 0;
    return 1;
}

}  // namespace

void SkelvLine_Visit(SkelvRun* run, int32_t start, int32_t visibleEnd, int32_t end, SkelvLineVisitor* visitor) {
    visit(run, start, visibleEnd, end, visitor, 0);
}

SkelvLineProgram* SkelvLine_BuildProgram(SkelvRun* run, int32_t start, int32_t visibleEnd, int32_t end,
                                         const int32_t* lineMetrics) {
    if (!run) return nullptr;
    auto* p = static_cast<SkelvLineProgram*>(run->host->Allocate(run->host, sizeof(SkelvLineProgram)));
    if (!p) {
        SkelvRun_SetError(run, kProgramObject);
        return nullptr;
    }
    std::memset(p, 0, sizeof(*p));
    if (lineMetrics) {
        p->ascent = lineMetrics[6];
        p->descent = lineMetrics[7];
    }
    Recorder r{};
    r.base = SkelvLineVisitor{recordGlyph, recordGraphic, recordBegin, recordEnd, recordBreak, recordCluster};
    r.run = run;
    r.program = p;
    r.growHint = (16 * (end - start) - 16) / 10 + 8;
    r.wordLeft = 1;
    SkelvLine_Visit(run, start, visibleEnd, end, &r.base);
    emit(&r, 0);
    return p;
}

void SkelvLine_Walk(const SkelvLineProgram* program, SkelvLineVisitor* v) {
    if (!program || !program->opcodes || !v) return;
    // Bounded by what was recorded: a failed growth may have lost operands or the final opcode.
    const uint64_t* operand = program->operands;
    const uint64_t* operandEnd = operand ? operand + program->operandCount : operand;
    auto next = [&]() -> uint64_t { return operand < operandEnd ? *operand++ : 0; };
    auto nextInt = [&]() { return int32_t(uint32_t(next())); };
    SkelvFont* font = nullptr;
    const void* render = nullptr;
    int32_t pointSize = 0, y = 0, rotation = 0, xLeft = 0, xCenter = 0, xRight = 0, sourceLeft = 0, sourceRight = 0;
    int32_t wordLeft = 1, wordRight = 0, level = 0;
    const uint8_t* opEnd = program->opcodes + program->opcodeCount;
    for (const uint8_t* op = program->opcodes; op < opEnd && *op; ++op) {
        switch (*op) {
        case 1: font = reinterpret_cast<SkelvFont*>(uintptr_t(next())); break;
        case 2: pointSize = nextInt(); break;
        case 3: y = nextInt(); break;
        case 4: rotation = nextInt(); break;
        case 5: render = reinterpret_cast<const void*>(uintptr_t(next())); break;
        case 6: xLeft = nextInt(); break;
        case 7: xCenter = nextInt(); break;
        case 8:
            xRight = nextInt();
            xCenter = int32_t((int64_t(xLeft) + xRight) / 2);
            break;
        case 9: sourceLeft = nextInt(); break;
        case 10: sourceRight = nextInt(); break;
        case 11: {
            int32_t packed = nextInt();
            wordLeft = (packed >> 16) & 0xFF;
            wordRight = (packed >> 8) & 0xFF;
            level = packed & 0xFF;
            break;
        }
        case 12: {
            int32_t x = nextInt(), code = nextInt();
            if (v->Graphic) v->Graphic(v, code, render, x, y, rotation);
            break;
        }
        case 13: {
            int32_t x = nextInt(), ascent = nextInt(), descent = nextInt(), reserved = nextInt();
            if (v->BeginEmbeddedRun) v->BeginEmbeddedRun(v, reserved, x, y, rotation, ascent, descent);
            break;
        }
        case 14:
            if (v->EndEmbeddedRun) v->EndEmbeddedRun(v);
            break;
        case 15:
            if (v->Cluster) v->Cluster(v, xLeft, xCenter, xRight, sourceLeft, sourceRight, wordLeft, wordRight, level);
            xLeft = xRight;
            sourceLeft = sourceRight;
            sourceRight = sourceRight + 1;
            wordLeft = wordRight;
            break;
        case 16:
        case 17:
            if (v->ClusterBreak) v->ClusterBreak(v, *op == 17 ? 1 : 0);
            break;
        case 18: {
            int32_t gid = nextInt(), x = nextInt();
            if (v->Glyph) v->Glyph(v, font, gid, pointSize, render, x, y, rotation);
            break;
        }
        default: {
            int32_t x = nextInt();
            if (v->Glyph) v->Glyph(v, font, *op - 19, pointSize, render, x, y, rotation);
            break;
        }
        }
    }
}

void SkelvLineProgram_Destroy(SkelvHostOps* host, SkelvLineProgram* program) {
    if (!host || !program) return;
    if (program->opcodes) {
        int32_t operand = 0;
        const uint8_t* opEnd = program->opcodes + program->opcodeCount;
        for (const uint8_t* op = program->opcodes; op < opEnd && *op; ++op) {
            if (*op == 5 && operand < program->operandCount)
                host->Free(host, reinterpret_cast<void*>(uintptr_t(program->operands[operand])));
            operand += operandsOf(*op);
        }
        host->Free(host, program->opcodes);
    }
    if (program->operands) host->Free(host, program->operands);
    host->Free(host, program);
}
