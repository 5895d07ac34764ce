#include "modules/text/SkelvRun.h"

#include "modules/text/SkelvFont.h"

#include <climits>
#include <cstring>

namespace {

// clang-format off
constexpr int32_t kRecordAlloc = 0x01FD1D01, kElementAlloc = 0x01E31D01, kBoundaryAlloc = 0x01EC1D01;
constexpr int32_t kUndecodable = 0x02291D03, kExtraAlloc = 0x02D91D01, kComponentAlloc = 0x05121D01;
constexpr int32_t kTooLong = 0x01E41D02;
// clang-format on

constexpr SkelvElementExtra kDefaultExtra = {0, 3, 3, 0, nullptr, 0, 0, 0, 0, nullptr, 0, 1, 0, 0, 0, 0, 0, 0};
// Half-word of a boundary made inside an expanded element: no break, every ligature level, kerning on.
constexpr uint64_t kInnerBoundary =
    (15ull << kSkelvLigatureShift) | (1ull << kSkelvBreakShift) | (1ull << kSkelvKerningShift);
constexpr int32_t kMaxElements = 0x0FFFFFFF;

void freeElement(SkelvRun* run, SkelvRunElement* e);

void freeExtra(SkelvRun* run, SkelvElementExtra* extra) {
    if (!extra) return;
    SkelvFree(run->host, extra->components);
    SkelvRun_Destroy(extra->saved);
    SkelvFree(run->host, extra);
}

void freeElement(SkelvRun* run, SkelvRunElement* e) {
    freeExtra(run, e->extra);
    e->extra = nullptr;
    uint32_t kind = e->flags & kSkelvKindMask;
    if (kind == 4) {
        SkelvRun_Destroy(e->nested);
        SkelvFree(run->host, e->box);
        e->nested = nullptr;
        e->box = nullptr;
    } else if (kind == 7) {
        SkelvFree(run->host, e->graphicBox);
        e->graphicBox = nullptr;
    }
}

// Grows both arrays to hold exactly `count` elements.
bool reserve(SkelvRun* run, int64_t count) {
    if (count <= run->capacity) return true;
    if (count > kMaxElements) {
        SkelvRun_SetError(run, kTooLong);
        return false;
    }
    auto* elements = static_cast<SkelvRunElement*>(
        run->host->Reallocate(run->host, run->elements, uint64_t(count) * sizeof(SkelvRunElement)));
    if (!elements) {
        SkelvRun_SetError(run, kElementAlloc);
        return false;
    }
    run->elements = elements;
    auto* boundaries =
        static_cast<uint64_t*>(run->host->Reallocate(run->host, run->boundaries, uint64_t(count + 1) * 8));
    if (!boundaries) {
        SkelvRun_SetError(run, kBoundaryAlloc);
        return false;
    }
    run->boundaries = boundaries;
    run->capacity = int32_t(count);
    return true;
}

void defaultElement(SkelvRunElement* e) {
    std::memset(e, 0, sizeof(*e));
    e->code = 32;
    e->size = 2048;
    e->format = kSkelvDefaultFormat;
}

SkelvElementExtra* copyExtra(SkelvRun* run, const SkelvElementExtra* from) {
    auto* extra = static_cast<SkelvElementExtra*>(run->host->Allocate(run->host, sizeof(SkelvElementExtra)));
    if (!extra) {
        SkelvRun_SetError(run, kExtraAlloc);
        return nullptr;
    }
    *extra = *from;
    extra->components = nullptr;
    extra->saved = nullptr;
    extra->savedCount = 0;
    return extra;
}

// The component map entries a ligature of the listed elements gets; see SkelvElementExtra.
struct MapBuilder {
    SkelvRun* run;
    int32_t* words;
    int32_t count;  // pairs written
    int32_t flags;  // trailing flags collected
    bool Add(int32_t flagsBefore, int32_t word) {
        words[1 + 2 * count] = flagsBefore;
        words[2 + 2 * count] = word;
        ++count;
        return true;
    }
};

int32_t mapEntries(const SkelvRun* run, int32_t i) {
    const SkelvElementExtra* x = run->elements[i].extra;
    return x && x->components ? x->components[0] : 0;
}

void addComponent(MapBuilder& b, const SkelvRun* run, int32_t i, bool first) {
    if (!first) {
        b.Add(b.flags, int32_t(uint32_t(run->boundaries[i])));
        b.flags = 0;
    }
    const SkelvElementExtra* x = run->elements[i].extra;
    if (x && x->components) {
        int32_t n = x->components[0];
        for (int32_t k = 0; k < n; ++k) {
            b.Add(b.flags | x->components[1 + 2 * k], x->components[2 + 2 * k]);
            b.flags = 0;
        }
        b.flags |= x->components[1 + 2 * n];
    } else {
        b.flags |= (run->elements[i].flags & kSkelvHidden) ? 0 : 1;
    }
}

// Builds the ligature's map from the listed components and stores it on the first one.
bool buildMap(SkelvRun* run, const int32_t* indices, int32_t n, bool contiguous) {
    int64_t pairs = 0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t i = contiguous ? indices[0] + k : indices[k];
        pairs += mapEntries(run, i) + (k ? 1 : 0);
    }
    if (pairs > kMaxElements) {
        SkelvRun_SetError(run, kTooLong);
        return false;
    }
    auto* words = static_cast<int32_t*>(run->host->Allocate(run->host, uint64_t(2 * pairs + 2) * 4));
    if (!words) {
        SkelvRun_SetError(run, kComponentAlloc);
        return false;
    }
    MapBuilder b{run, words, 0, 0};
    for (int32_t k = 0; k < n; ++k) addComponent(b, run, contiguous ? indices[0] + k : indices[k], k == 0);
    words[0] = b.count;
    words[1 + 2 * b.count] = b.flags;
    SkelvElementExtra* extra = SkelvRun_WritableExtra(run, contiguous ? indices[0] : indices[0]);
    if (!extra) {
        SkelvFree(run->host, words);
        return false;
    }
    SkelvFree(run->host, extra->components);
    extra->components = words;
    return true;
}

void setBits(uint32_t& field, uint32_t mask, uint32_t value) { field = (field & ~mask) | (value & mask); }

}  // namespace

SkelvRun* SkelvRun_Create(SkelvHostOps* host, SkelvError* errorSlot, int32_t paragraphLevel) {
    auto* run = static_cast<SkelvRun*>(SkelvAlloc(host, errorSlot, sizeof(SkelvRun), kRecordAlloc));
    if (!run) return nullptr;
    std::memset(run, 0, sizeof(*run));
    run->host = host;
    run->paragraphLevel = paragraphLevel;
    run->lastSaved = -1;
    run->elements = static_cast<SkelvRunElement*>(host->Allocate(host, sizeof(SkelvRunElement)));
    if (!run->elements) {
        SkelvRun_SetError(run, kElementAlloc);
        return run;
    }
    run->boundaries = static_cast<uint64_t*>(host->Allocate(host, 16));
    if (!run->boundaries) {
        SkelvRun_SetError(run, kBoundaryAlloc);
        return run;
    }
    run->capacity = 1;
    run->boundaries[0] = kSkelvFreshBoundary;
    return run;
}

void SkelvRun_Reset(SkelvRun* run, int32_t paragraphLevel) {
    if (!run) return;
    for (int32_t i = 0; i < run->count; ++i) freeElement(run, &run->elements[i]);
    run->count = 0;
    run->deferRemoval = 0;
    run->removalsPending = 0;
    run->paragraphLevel = paragraphLevel;
    run->hasTracking = 0;
    run->lastSaved = -1;
    if (run->boundaries) run->boundaries[0] = kSkelvFreshBoundary;
}

void SkelvRun_Destroy(SkelvRun* run) {
    if (!run) return;
    for (int32_t i = 0; i < run->count; ++i) freeElement(run, &run->elements[i]);
    SkelvFree(run->host, run->elements);
    SkelvFree(run->host, run->boundaries);
    SkelvFree(run->host, run->boundaryIndex);
    SkelvFree(run->host, run);
}

int32_t SkelvRun_GetError(const SkelvRun* run) { return run ? run->error : 0; }
void SkelvRun_SetError(SkelvRun* run, int32_t code) {
    if (run) SkelvError_Set(&run->error, code);
}
SkelvHostOps* SkelvRun_GetHost(const SkelvRun* run) { return run->host; }
int32_t SkelvRun_GetCount(const SkelvRun* run) { return run ? run->count : 0; }
int32_t SkelvRun_GetParagraphLevel(const SkelvRun* run) { return run->paragraphLevel; }

void SkelvRun_AppendText(SkelvRun* run, const uint16_t* text, int32_t start, int32_t end, SkelvDecodeFn decode,
                         int32_t sourceBase) {
    if (!run || start >= end || run->error || !run->boundaries) return;
    int64_t characters = 0;
    for (int32_t p = start; p < end;) {
        int32_t before = p;
        if (decode(text, &p, end) < 0 || p <= before) {
            SkelvRun_SetError(run, kUndecodable);
            return;
        }
        ++characters;
    }
    if (!reserve(run, run->count + characters)) return;
    int32_t p = start;
    while (p < end) {
        int32_t offset = p - start;
        int32_t code = decode(text, &p, end);
        SkelvRunElement* e = &run->elements[run->count];
        defaultElement(e);
        e->code = code;
        uint64_t half = run->boundaries[run->count] & ~0xFFFFFFFFull;
        run->boundaries[run->count] = half | ((uint32_t(sourceBase + offset) & kSkelvSourceMask) | kSkelvSourceStart);
        ++run->count;
        run->boundaries[run->count] = kSkelvFreshBoundary;
    }
    run->boundaries[run->count] =
        kSkelvFreshBoundary | ((uint32_t(sourceBase + (end - start)) & kSkelvSourceMask) | kSkelvSourceStart);
}

const SkelvElementExtra* SkelvRun_GetExtra(const SkelvRun* run, int32_t i) {
    const SkelvElementExtra* x = run->elements[i].extra;
    return x ? x : &kDefaultExtra;
}

SkelvElementExtra* SkelvRun_WritableExtra(SkelvRun* run, int32_t i) {
    SkelvRunElement* e = &run->elements[i];
    if (!e->extra) e->extra = copyExtra(run, &kDefaultExtra);
    return e->extra;
}

void SkelvRun_SetKind(SkelvRun* run, int32_t i, int32_t kind) {
    setBits(run->elements[i].flags, kSkelvKindMask, uint32_t(kind));
}

int32_t SkelvRun_GetLevel(const SkelvRun* run, int32_t i) {
    uint32_t f = run->elements[i].flags;
    if (f & kSkelvUseParagraphLevel) return (f & kSkelvParagraphParity) ? 1 : 0;
    return int32_t((f & kSkelvLevelMask) >> kSkelvLevelShift);
}

void SkelvRun_SetLevel(SkelvRun* run, int32_t i, int32_t level) {
    setBits(run->elements[i].flags, kSkelvLevelMask, uint32_t(level) << kSkelvLevelShift);
}

int32_t SkelvRun_GetRotation(const SkelvRun* run, int32_t i) {
    return int32_t((run->elements[i].flags & kSkelvRotationMask) >> kSkelvRotationShift);
}

int32_t SkelvRun_IsHidden(const SkelvRun* run, int32_t i) { return (run->elements[i].flags & kSkelvHidden) ? 1 : 0; }
void SkelvRun_SetHidden(SkelvRun* run, int32_t i, int32_t hidden) {
    setBits(run->elements[i].flags, kSkelvHidden, hidden ? kSkelvHidden : 0);
}
void SkelvRun_SetAttachment(SkelvRun* run, int32_t i, int32_t on) {
    setBits(run->elements[i].format, kSkelvAttachment, on ? kSkelvAttachment : 0);
}

uint32_t SkelvRun_GetLigatureMask(const SkelvRun* run, int32_t b) {
    return uint32_t(run->boundaries[b] >> kSkelvLigatureShift) & 15;
}
void SkelvRun_SetLigatureMask(SkelvRun* run, int32_t b, uint32_t mask) {
    run->boundaries[b] =
        (run->boundaries[b] & ~(15ull << kSkelvLigatureShift)) | (uint64_t(mask & 15) << kSkelvLigatureShift);
}
uint32_t SkelvRun_GetKerning(const SkelvRun* run, int32_t b) {
    return uint32_t(run->boundaries[b] >> kSkelvKerningShift) & 3;
}
void SkelvRun_SetKerning(SkelvRun* run, int32_t b, uint32_t kerning) {
    run->boundaries[b] =
        (run->boundaries[b] & ~(3ull << kSkelvKerningShift)) | (uint64_t(kerning & 3) << kSkelvKerningShift);
}
void SkelvRun_SetInAttachment(SkelvRun* run, int32_t b, int32_t on) {
    if (on)
        run->boundaries[b] |= kSkelvInAttachment;
    else
        run->boundaries[b] &= ~kSkelvInAttachment;
}

int32_t SkelvRun_GetPlacementX(const SkelvRun* run, int32_t i) { return SkelvRun_GetExtra(run, i)->placementX; }
int32_t SkelvRun_GetPlacementY(const SkelvRun* run, int32_t i) { return SkelvRun_GetExtra(run, i)->placementY; }
int32_t SkelvRun_GetAdvanceY(const SkelvRun* run, int32_t i) { return SkelvRun_GetExtra(run, i)->advanceY; }
uint32_t SkelvRun_GetLigatureBase(const SkelvRun* run, int32_t i) { return SkelvRun_GetExtra(run, i)->ligatureBase; }
uint32_t SkelvRun_GetLigatureAux(const SkelvRun* run, int32_t i) { return SkelvRun_GetExtra(run, i)->ligatureAux; }

void SkelvRun_SetLigatureBase(SkelvRun* run, int32_t i, uint32_t value) {
    if (SkelvRun_GetExtra(run, i)->ligatureBase == value) return;
    if (SkelvElementExtra* x = SkelvRun_WritableExtra(run, i)) x->ligatureBase = uint16_t(value);
}
void SkelvRun_SetLigatureAux(SkelvRun* run, int32_t i, uint32_t value) {
    if (SkelvRun_GetExtra(run, i)->ligatureAux == value) return;
    if (SkelvElementExtra* x = SkelvRun_WritableExtra(run, i)) x->ligatureAux = uint16_t(value);
}
void SkelvRun_SetBaseAdvanceY(SkelvRun* run, int32_t i, int32_t value) {
    if (SkelvRun_GetExtra(run, i)->baseAdvanceY == value) return;
    if (SkelvElementExtra* x = SkelvRun_WritableExtra(run, i)) x->baseAdvanceY = value;
}

void SkelvRun_SetPositioning(SkelvRun* run, int32_t i, int32_t placementX, int32_t placementY, int32_t advanceX,
                             int32_t advanceY) {
    run->elements[i].advanceX = advanceX;
    const SkelvElementExtra* x = SkelvRun_GetExtra(run, i);
    if (x->placementX == placementX && x->placementY == placementY && x->advanceY == advanceY) return;
    if (SkelvElementExtra* w = SkelvRun_WritableExtra(run, i)) {
        w->placementX = placementX;
        w->placementY = placementY;
        w->advanceY = advanceY;
    }
}

void SkelvRun_AddPositioning(SkelvRun* run, int32_t i, int32_t placementX, int32_t placementY, int32_t advanceX,
                             int32_t advanceY) {
    const SkelvElementExtra* x = SkelvRun_GetExtra(run, i);
    // Wrapping addition: positions come from font data and only ever sum a few values.
    auto add = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); };
    SkelvRun_SetPositioning(run, i, add(x->placementX, placementX), add(x->placementY, placementY),
                            add(run->elements[i].advanceX, advanceX), add(x->advanceY, advanceY));
    if (placementY) SkelvRun_SetAttachment(run, i, 0);
}

void SkelvRun_SetCode(SkelvRun* run, int32_t i, int32_t code) { run->elements[i].code = code; }

void SkelvRun_Expand(SkelvRun* run, int32_t i, const int32_t* codes, int32_t n) {
    if (!run || i < 0 || i >= run->count || n <= 0) return;
    if (n == 1) {
        run->elements[i].code = codes[0];
        return;
    }
    if (!reserve(run, int64_t(run->count) + n - 1)) return;
    // Private extra records for the copies, made before anything moves so a failure changes nothing.
    SkelvElementExtra* source = run->elements[i].extra;
    SkelvElementExtra* copies[64];
    SkelvElementExtra** extras = copies;
    if (source && n - 1 > 64) {
        extras = static_cast<SkelvElementExtra**>(run->host->Allocate(run->host, uint64_t(n - 1) * sizeof(void*)));
        if (!extras) {
            SkelvRun_SetError(run, kExtraAlloc);
            return;
        }
    }
    if (source) {
        for (int32_t k = 0; k < n - 1; ++k) {
            extras[k] = copyExtra(run, source);
            if (!extras[k]) {
                for (int32_t j = 0; j < k; ++j) freeExtra(run, extras[j]);
                if (extras != copies) SkelvFree(run->host, extras);
                return;
            }
        }
    }
    int32_t tail = run->count - i - 1;
    std::memmove(&run->elements[i + n], &run->elements[i + 1], size_t(tail) * sizeof(SkelvRunElement));
    std::memmove(&run->boundaries[i + n], &run->boundaries[i + 1], size_t(tail + 1) * 8);
    for (int32_t k = 1; k < n; ++k) {
        run->elements[i + k] = run->elements[i];
        run->elements[i + k].extra = source ? extras[k - 1] : nullptr;
        run->elements[i + k].code = codes[k];
        run->boundaries[i + k] = kInnerBoundary;
    }
    run->elements[i].code = codes[0];
    run->count += n - 1;
    if (extras != copies) SkelvFree(run->host, extras);
}

int32_t SkelvRun_SplitEach(SkelvRun* run, int32_t first, int32_t end, bool (*splits)(const SkelvRun*, int32_t),
                           int32_t part) {
    if (!run || first < 0 || end > run->count || first >= end) return end;
    int32_t picks = 0;
    bool anyExtra = false;
    for (int32_t i = first; i < end; ++i)
        if (splits(run, i)) {
            ++picks;
            anyExtra = anyExtra || run->elements[i].extra;
        }
    if (picks == 0 || !reserve(run, int64_t(run->count) + picks)) return end;
    // The copies' private extra records, by pick in run order, made before anything moves.
    SkelvElementExtra** extras = nullptr;
    if (anyExtra) {
        extras = static_cast<SkelvElementExtra**>(run->host->Allocate(run->host, uint64_t(picks) * sizeof(void*)));
        if (!extras) {
            SkelvRun_SetError(run, kExtraAlloc);
            return end;
        }
        int32_t k = 0;
        for (int32_t i = first; i < end; ++i) {
            if (!splits(run, i)) continue;
            extras[k] = nullptr;
            if (run->elements[i].extra) {
                extras[k] = copyExtra(run, run->elements[i].extra);
                if (!extras[k]) {
                    for (int32_t j = 0; j < k; ++j) freeExtra(run, extras[j]);
                    SkelvFree(run->host, extras);
                    return end;
                }
            }
            ++k;
        }
    }
    // From the back: with k picks at or before element r, boundary r + 1 moves by k, a kept element
    // by k, and a picked one's two parts land at r + k - 1 and r + k with an inner boundary between.
    int32_t k = picks;
    for (int32_t r = run->count - 1; r >= first && k > 0; --r) {
        run->boundaries[r + 1 + k] = run->boundaries[r + 1];
        if (r < end && splits(run, r)) {
            SkelvRunElement& second = run->elements[r + k];
            second = run->elements[r];
            second.extra = extras ? extras[k - 1] : nullptr;
            run->boundaries[r + k] = kInnerBoundary;
            run->elements[r + k - 1] = run->elements[r];
            run->elements[r + k - 1].code = part;
            --k;
        } else {
            run->elements[r + k] = run->elements[r];
        }
    }
    run->count += picks;
    if (extras) SkelvFree(run->host, extras);
    return end + picks;
}

void SkelvRun_Ligate(SkelvRun* run, int32_t first, int32_t end, int32_t code) {
    if (!run || first < 0 || end > run->count || end - first < 1) return;
    if (end - first == 1) {
        run->elements[first].code = code;
        return;
    }
    if (!buildMap(run, &first, end - first, true)) return;
    uint32_t hidden = kSkelvHidden;
    for (int32_t i = first; i < end; ++i) hidden &= run->elements[i].flags;
    for (int32_t i = first + 1; i < end; ++i) freeElement(run, &run->elements[i]);
    SkelvRunElement& e = run->elements[first];
    e.code = code;
    e.flags = (e.flags & ~kSkelvHidden) | hidden;
    int32_t removed = end - first - 1;
    if (run->deferRemoval) {
        for (int32_t i = first + 1; i < end; ++i) run->elements[i].flags |= kSkelvRemoved;
        run->removalsPending += removed;
        return;
    }
    std::memmove(&run->elements[first + 1], &run->elements[end], size_t(run->count - end) * sizeof(SkelvRunElement));
    std::memmove(&run->boundaries[first + 1], &run->boundaries[end], size_t(run->count - end + 1) * 8);
    run->count -= removed;
}

void SkelvRun_LigateSparse(SkelvRun* run, const int32_t* indices, int32_t n, int32_t code) {
    if (!run || n < 1) return;
    for (int32_t k = 0; k < n; ++k)
        if (indices[k] < 0 || indices[k] >= run->count || (k && indices[k] <= indices[k - 1])) return;
    if (n == 1) {
        run->elements[indices[0]].code = code;
        return;
    }
    if (!buildMap(run, indices, n, false)) return;
    uint32_t hidden = kSkelvHidden;
    for (int32_t k = 0; k < n; ++k) hidden &= run->elements[indices[k]].flags;
    SkelvRunElement& e = run->elements[indices[0]];
    e.code = code;
    e.flags = (e.flags & ~kSkelvHidden) | hidden;
    if (run->deferRemoval) {
        for (int32_t k = 1; k < n; ++k) {
            freeElement(run, &run->elements[indices[k]]);
            run->elements[indices[k]].flags |= kSkelvRemoved;
        }
        run->removalsPending += n - 1;
        return;
    }
    // Remove the other components from the last one down, each with the boundary before it.
    for (int32_t k = n - 1; k >= 1; --k) {
        int32_t i = indices[k];
        freeElement(run, &run->elements[i]);
        std::memmove(&run->elements[i], &run->elements[i + 1], size_t(run->count - i - 1) * sizeof(SkelvRunElement));
        std::memmove(&run->boundaries[i], &run->boundaries[i + 1], size_t(run->count - i) * 8);
        --run->count;
    }
}

void SkelvRun_BeginDeferredRemoval(SkelvRun* run) {
    if (run) run->deferRemoval = 1;
}

int32_t SkelvRun_EndDeferredRemoval(SkelvRun* run) {
    if (!run) return 0;
    run->deferRemoval = 0;
    if (run->removalsPending == 0) return 0;
    run->removalsPending = 0;
    int32_t out = 0;
    for (int32_t i = 0; i < run->count; ++i) {
        if (run->elements[i].flags & kSkelvRemoved) continue;
        if (out != i) {
            run->elements[out] = run->elements[i];
            run->boundaries[out] = run->boundaries[i];
        }
        ++out;
    }
    run->boundaries[out] = run->boundaries[run->count];
    const int32_t removed = run->count - out;
    run->count = out;
    return removed;
}

void SkelvRun_Remove(SkelvRun* run, int32_t i) {
    if (!run || i < 0 || i >= run->count) return;
    freeElement(run, &run->elements[i]);
    std::memmove(&run->elements[i], &run->elements[i + 1], size_t(run->count - i - 1) * sizeof(SkelvRunElement));
    std::memmove(&run->boundaries[i + 1], &run->boundaries[i + 2], size_t(run->count - i - 1) * 8);
    --run->count;
}

void SkelvRun_Move(SkelvRun* run, int32_t from, int32_t to, int32_t target) {
    if (!run || from < 0 || to < from || to >= run->count || target < 0 || target > run->count) return;
    if (target >= from && target <= to + 1) return;
    int32_t n = to - from < 2 ? 1 : 2;
    SkelvRunElement moved[2];
    uint64_t inner = run->boundaries[from + 1];
    for (int32_t k = 0; k < n; ++k) moved[k] = run->elements[from + k];
    if (target < from) {
        std::memmove(&run->elements[target + n], &run->elements[target],
                     size_t(from - target) * sizeof(SkelvRunElement));
        for (int32_t k = 0; k < n; ++k) run->elements[target + k] = moved[k];
        if (n == 2) {
            std::memmove(&run->boundaries[target + 2], &run->boundaries[target + 1], size_t(from - target) * 8);
            run->boundaries[target + 1] = inner;
        }
    } else {
        std::memmove(&run->elements[from], &run->elements[from + n],
                     size_t(target - from - n) * sizeof(SkelvRunElement));
        for (int32_t k = 0; k < n; ++k) run->elements[target - n + k] = moved[k];
        if (n == 2) {
            std::memmove(&run->boundaries[from + 1], &run->boundaries[from + 2], size_t(target - from - 2) * 8);
            run->boundaries[target - 1] = inner;
        }
    }
}

namespace {

// Ownership of the element's data moves with a copy: the source keeps none of it.
void disown(SkelvRunElement* e) {
    e->extra = nullptr;
    uint32_t kind = e->flags & kSkelvKindMask;
    if (kind == 4) {
        e->nested = nullptr;
        e->box = nullptr;
    } else if (kind == 7) {
        e->graphicBox = nullptr;
    }
}

// Makes room for `count` elements in place of [first, end): the tail and the boundary at `end`
// move to first + count.
bool reshape(SkelvRun* run, int32_t first, int32_t end, int32_t count) {
    const int64_t total = int64_t(run->count) - (end - first) + count;
    if (!reserve(run, total)) return false;
    std::memmove(run->elements + first + count, run->elements + end,
                 size_t(run->count - end) * sizeof(SkelvRunElement));
    std::memmove(run->boundaries + first + count, run->boundaries + end, size_t(run->count - end + 1) * 8);
    run->count = int32_t(total);
    return true;
}

void recountSaved(SkelvRun* run) {
    run->lastSaved = -1;
    for (int32_t i = run->count - 1; i >= 0; --i)
        if (run->elements[i].extra && run->elements[i].extra->saved) {
            run->lastSaved = i;
            return;
        }
}

}  // namespace

void SkelvRun_Substitute(SkelvRun* run, int32_t first, int32_t end, SkelvRun* source, int32_t from, int32_t to) {
    if (!run || run->error || !source || first < 0 || end < first || end > run->count || from < 0 || to <= from ||
        to > source->count)
        return;
    const int32_t m = end - first, k = to - from;
    SkelvRun* saved = SkelvRun_Create(run->host, &run->error, run->paragraphLevel);
    if (!saved || saved->error || !reserve(saved, m)) {
        if (saved && saved->error) SkelvRun_SetError(run, saved->error);
        SkelvRun_Destroy(saved);
        return;
    }
    std::memcpy(saved->elements, run->elements + first, size_t(m) * sizeof(SkelvRunElement));
    std::memcpy(saved->boundaries, run->boundaries + first, size_t(m + 1) * 8);
    saved->count = m;
    recountSaved(saved);
    if (!reshape(run, first, end, k)) {
        // The originals are still in place: the saved copies give up their ownership.
        for (int32_t i = 0; i < m; ++i) disown(&saved->elements[i]);
        SkelvRun_Destroy(saved);
        return;
    }
    std::memcpy(run->elements + first, source->elements + from, size_t(k) * sizeof(SkelvRunElement));
    for (int32_t i = 1; i < k; ++i) run->boundaries[first + i] = source->boundaries[from + i];
    for (int32_t i = from; i < to; ++i) disown(&source->elements[i]);
    SkelvElementExtra* x = SkelvRun_WritableExtra(run, first);
    if (!x) {
        SkelvRun_Destroy(saved);
        return;
    }
    SkelvRun_Destroy(x->saved);  // a source element never brings originals of its own
    x->saved = saved;
    x->savedCount = k;
    if (source->hasTracking) run->hasTracking = 1;
    recountSaved(run);
}

int32_t SkelvRun_Restore(SkelvRun* run, int32_t i, int32_t all) {
    int32_t change = 0;
    while (run && !run->error && i >= 0 && i < run->count) {
        SkelvElementExtra* x = run->elements[i].extra;
        if (!x || !x->saved) break;
        SkelvRun* saved = x->saved;
        int32_t n = x->savedCount;
        if (n < 1 || i + n > run->count) n = 1;
        const int32_t m = saved->count;
        x->saved = nullptr;
        x->savedCount = 0;
        for (int32_t k = i; k < i + n; ++k) freeElement(run, &run->elements[k]);
        if (!reshape(run, i, i + n, m)) {
            // The replacements are gone; keep the run consistent with inert elements.
            for (int32_t k = i; k < i + n; ++k) defaultElement(&run->elements[k]);
            SkelvRun_Destroy(saved);
            break;
        }
        std::memcpy(run->elements + i, saved->elements, size_t(m) * sizeof(SkelvRunElement));
        for (int32_t k = 1; k < m; ++k) run->boundaries[i + k] = saved->boundaries[k];
        saved->count = 0;
        SkelvRun_Destroy(saved);
        change += m - n;
        if (!all || m == 0) break;
    }
    if (run) recountSaved(run);
    return change;
}

int32_t SkelvRun_RestoreFrom(SkelvRun* run, int32_t first) {
    if (!run || run->error || run->lastSaved < 0) return 0;
    int32_t total = 0;
    int32_t i = run->lastSaved < run->count - 1 ? run->lastSaved : run->count - 1;
    for (; i >= first && i >= 0; --i) {
        if (i >= run->count) continue;
        if (run->elements[i].extra && run->elements[i].extra->saved) total += SkelvRun_Restore(run, i, 1);
    }
    return total;
}

int32_t SkelvRun_NextAtomEnd(const SkelvRun* run, int32_t i, int32_t limit) {
    if (limit > run->count) limit = run->count;
    for (int32_t k = i + 1; k < limit; ++k)
        if (run->boundaries[k] & kSkelvAtom) return k;
    return limit;
}

int32_t SkelvRun_AtomStart(const SkelvRun* run, int32_t i) {
    for (int32_t k = i; k > 0; --k)
        if (run->boundaries[k] & kSkelvAtom) return k;
    return 0;
}

void SkelvRun_Summarize(const SkelvRun* run, int32_t first, int32_t end, uint32_t masks[2]) {
    masks[0] = masks[1] = 0;
    // Neighbours mostly share their format, extra record and boundary bits: an element like the
    // one before adds nothing.
    constexpr uint64_t kSummaryBoundaryBits = (3ull << kSkelvKerningShift) | (15ull << kSkelvLigatureShift);
    constexpr uint64_t kNoBoundary = ~0ull;
    uint32_t lastFormat = 0;
    const SkelvElementExtra* lastExtra = nullptr;
    uint64_t lastBoundary = kNoBoundary;
    for (int32_t i = first; i < end; ++i) {
        const SkelvRunElement& e = run->elements[i];
        uint32_t f = e.format;
        const uint64_t boundary = i + 1 < end ? run->boundaries[i + 1] & kSummaryBoundaryBits : kNoBoundary;
        if (i > first && f == lastFormat && e.extra == lastExtra && boundary == lastBoundary) continue;
        lastFormat = f;
        lastExtra = e.extra;
        lastBoundary = boundary;
        masks[0] |= 1u << ((f & kSkelvCaseMask) >> kSkelvCaseShift);
        masks[0] |= 1u << (5 + ((f & kSkelvFormatBit5) ? 1 : 0));
        masks[0] |= 1u << (7 + ((f >> kSkelvDigitCaseShift) & 3));
        masks[0] |= 1u << (10 + ((f >> kSkelvDigitWidthShift) & 3));
        masks[0] |= 1u << (13 + ((f & kSkelvFormatBit10) ? 1 : 0));
        uint32_t bits = SkelvRun_GetExtra(run, i)->featureBits;
        masks[1] |= 1u << (bits & 15);
        masks[1] |= 1u << (11 + ((bits >> 4) & 1));
        masks[1] |= 1u << (13 + ((bits >> 5) & 7));
        masks[1] |= 1u << (19 + ((bits >> 8) & 1));
        masks[1] |= 1u << (21 + ((bits >> 9) & 1));
        masks[1] |= 1u << (23 + ((bits >> 10) & 1));
        if (i + 1 < end) {
            masks[0] |= 1u << (15 + SkelvRun_GetKerning(run, i + 1));
            uint32_t mask = SkelvRun_GetLigatureMask(run, i + 1);
            for (int b = 0; b < 4; ++b) masks[0] |= 1u << (19 + 2 * b + ((mask >> b) & 1));
        }
    }
}

int32_t SkelvRun_TestSummary(const uint32_t masks[2], int32_t property, int32_t value) {
    static constexpr uint8_t kWord[17] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    static constexpr uint8_t kBase[17] = {0, 0, 5, 7, 10, 13, 15, 19, 21, 23, 25, 0, 11, 13, 19, 21, 23};
    if (property < 0 || property > 16 || value < 0) return 0;
    int32_t bit = kBase[property] + value;
    if (bit > 31) return 0;
    return (masks[kWord[property]] >> bit) & 1;
}

namespace {

constexpr int32_t kBoundaryIndexAlloc = 0x04591D01;

// Every atom boundary word of the run in order: before each element, then those inside its
// ligature's components, and inside nested runs. With `out` null it only counts.
int64_t collectAtoms(const SkelvRun* run, uint32_t* out, int64_t at) {
    for (int32_t i = 0; i <= run->count; ++i) {
        uint32_t word = uint32_t(run->boundaries[i]);
        if (word & kSkelvAtom) {
            if (out) out[at] = word;
            ++at;
        }
        if (i == run->count) break;
        const SkelvRunElement& e = run->elements[i];
        if (e.extra && e.extra->components)
            for (int32_t k = 0; k < e.extra->components[0]; ++k) {
                uint32_t inner = uint32_t(e.extra->components[2 + 2 * k]);
                if (inner & kSkelvAtom) {
                    if (out) out[at] = inner;
                    ++at;
                }
            }
        if ((e.flags & kSkelvKindMask) == 4 && e.nested) at = collectAtoms(e.nested, out, at);
    }
    return at;
}

bool buildBoundaryIndex(SkelvRun* run) {
    if (run->boundaryIndex) return true;
    int64_t n = collectAtoms(run, nullptr, 0);
    if (n == 0 || n > INT32_MAX / 4) return false;
    auto* index = static_cast<uint32_t*>(run->host->Allocate(run->host, uint64_t(n) * 4));
    if (!index) {
        SkelvRun_SetError(run, kBoundaryIndexAlloc);
        return false;
    }
    collectAtoms(run, index, 0);
    run->boundaryIndex = index;
    run->boundaryIndexCount = int32_t(n);
    return true;
}

int32_t sourceOf(uint32_t word) { return int32_t(word & kSkelvSourceMask); }

bool matches(uint32_t entry, int32_t word) { return word ? (entry & kSkelvWordBoundary) != 0 : true; }

}  // namespace

int32_t SkelvRun_NextBoundary(SkelvRun* run, int32_t sourceIndex, int32_t word) {
    if (!run || !buildBoundaryIndex(run)) return -1;
    const uint32_t* index = run->boundaryIndex;
    int32_t lo = 0, hi = run->boundaryIndexCount;
    while (lo < hi) {  // the first entry past sourceIndex
        int32_t mid = lo + (hi - lo) / 2;
        if (sourceOf(index[mid]) <= sourceIndex)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int32_t k = lo; k < run->boundaryIndexCount; ++k)
        if (matches(index[k], word)) return sourceOf(index[k]);
    return -1;
}

int32_t SkelvRun_PreviousBoundary(SkelvRun* run, int32_t sourceIndex, int32_t word) {
    if (!run || !buildBoundaryIndex(run)) return -1;
    const uint32_t* index = run->boundaryIndex;
    int32_t lo = 0, hi = run->boundaryIndexCount;
    while (lo < hi) {  // the first entry at or past sourceIndex
        int32_t mid = lo + (hi - lo) / 2;
        if (sourceOf(index[mid]) < sourceIndex)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int32_t k = lo - 1; k >= 0; --k)
        if (matches(index[k], word)) return sourceOf(index[k]);
    return -1;
}

namespace {

void countGlyphs(SkelvRun* top, const SkelvRun* run, int32_t first, int32_t end, int32_t counts[3]) {
    constexpr int32_t kNotShaped = 0x0C372003;
    for (int32_t i = first < 0 ? 0 : first; i < end; ++i) {
        const SkelvRunElement& e = run->elements[i];
        int32_t kind = int32_t(e.flags & kSkelvKindMask);
        if (kind == 0) {
            SkelvRun_SetError(top, kNotShaped);
        } else if (kind <= 3) {
            ++counts[e.font && SkelvFont_IsSystemFont(e.font) ? 0 : 1];
        } else if (kind == 4 && e.nested) {
            countGlyphs(top, e.nested, 0, e.nested->count, counts);
        } else if (kind == 7) {
            ++counts[2];
        }
    }
}

}  // namespace

void SkelvRun_CountGlyphs(SkelvRun* run, int32_t first, int32_t end, int32_t counts[3]) {
    if (!run || !counts) return;
    countGlyphs(run, run, first, end > run->count ? run->count : end, counts);
}

void SkelvRun_Group(SkelvRun* run, int32_t first, int32_t end) {
    if (!run || run->error || first < 0 || end > run->count || first >= end) return;
    const int32_t n = end - first;
    SkelvError error = 0;
    SkelvRun* nested = SkelvRun_Create(run->host, &error, run->paragraphLevel);
    if (!nested || nested->error || !reserve(nested, n)) {
        SkelvRun_SetError(run, error ? error : nested ? nested->error : kElementAlloc);
        SkelvRun_Destroy(nested);
        return;
    }
    // The group element's own extra record is made before anything moves, so a failure changes nothing.
    SkelvRunElement group = run->elements[first];
    if (group.extra && !(group.extra = copyExtra(run, group.extra))) {
        SkelvRun_Destroy(nested);
        return;
    }
    std::memcpy(nested->elements, run->elements + first, size_t(n) * sizeof(SkelvRunElement));
    std::memcpy(nested->boundaries, run->boundaries + first, size_t(n + 1) * 8);
    nested->count = n;
    nested->hasTracking = run->hasTracking;
    recountSaved(nested);
    group.flags = (group.flags & ~kSkelvKindMask) | 4;
    group.nested = nested;
    group.box = nullptr;
    run->elements[first] = group;
    std::memmove(run->elements + first + 1, run->elements + end, size_t(run->count - end) * sizeof(SkelvRunElement));
    std::memmove(run->boundaries + first + 1, run->boundaries + end, size_t(run->count - end + 1) * 8);
    run->count -= n - 1;
    recountSaved(run);
}
