#include "modules/text/SkelvTTFragment.h"

#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvScaler.h"

namespace {

constexpr int32_t kBadTag = 0x1753403, kFirstRecord = 0x17C3401, kFurtherRecord = 0x1893401;
constexpr int32_t kUnknownPointer = 0x1B23401;
constexpr uint32_t kFreeTag = 1;

SkelvTable* readerFor(const SkelvFont* font, uint32_t tag) {
    switch (tag) {
    case SkelvTag('c', 'v', 't', ' '): return font->cvt;
    case SkelvTag('f', 'p', 'g', 'm'): return font->fpgm;
    case SkelvTag('g', 'l', 'y', 'f'): return font->glyf;
    case SkelvTag('h', 'd', 'm', 'x'): return font->hdmx;
    case SkelvTag('l', 'o', 'c', 'a'): return font->loca;
    case SkelvTag('m', 'a', 'x', 'p'): return font->maxp;
    case SkelvTag('p', 'r', 'e', 'p'): return font->prep;
    default: return nullptr;
    }
}

void makeFree(SkelvTTFragment* f) {
    f->range = SkelvTableRange{};
    f->tag = kFreeTag;
}

SkelvTTFragment* newRecord(SkelvScaler* s, int32_t code) {
    auto* f = static_cast<SkelvTTFragment*>(SkelvAlloc(s->ops, &s->error, sizeof(SkelvTTFragment), code));
    if (f) *f = SkelvTTFragment{nullptr, {}, nullptr, kFreeTag};
    return f;
}

const uint8_t* get(SkelvScaler* s, uint32_t tag, uint64_t offset, uint64_t length) {
    SkelvTable* table = readerFor(s->font, tag);
    if (!table) {
        SkelvError_Set(&s->error, kBadTag);
        return nullptr;
    }
    SkelvTTFragment*& head = s->tt.fragments;
    if (!head && !(head = newRecord(s, kFirstRecord))) return nullptr;
    SkelvTTFragment* f = head;
    while (f->range.data && f->next) f = f->next;
    if (f->range.data && !(f = f->next = newRecord(s, kFurtherRecord))) return nullptr;
    f->range = SkelvTableRange{nullptr, length, offset, nullptr};
    f->table = table;
    SkelvError own = 0;
    table->MapRange(table, &own, &f->range);
    if (!own && f->range.data && f->range.length == length) {
        f->tag = tag;
        return f->range.data;
    }
    if (f->range.data) table->UnmapRange(table, &f->range);
    makeFree(f);
    return nullptr;
}

void release(SkelvScaler* s, const uint8_t* pointer) {
    for (SkelvTTFragment* f = s->tt.fragments; f; f = f->next)
        if (pointer && f->range.data == pointer) {
            f->table->UnmapRange(f->table, &f->range);
            makeFree(f);
            return;
        }
    SkelvError_Set(&s->error, kUnknownPointer);
}

}  // namespace

const uint8_t* SkelvScaler_TTFragment(int32_t kind, uint32_t tag, uint64_t offset, uint64_t length,
                                      const uint8_t* pointer, SkelvScaler* scaler) {
    if (kind == kSkelvTTFragmentGet) return get(scaler, tag, offset, length);
    release(scaler, pointer);
    return nullptr;
}

const uint8_t* SkelvScaler_TTGetFragment(uint32_t tag, uint64_t offset, uint64_t length, void* client) {
    return SkelvScaler_TTFragment(kSkelvTTFragmentGet, tag, offset, length, nullptr, static_cast<SkelvScaler*>(client));
}

void SkelvScaler_TTReleaseFragment(const uint8_t* pointer, void* client) {
    SkelvScaler_TTFragment(kSkelvTTFragmentRelease, 0, 0, 0, pointer, static_cast<SkelvScaler*>(client));
}

void SkelvScaler_TTFreeFragments(SkelvScaler* s) {
    for (SkelvTTFragment* f = s->tt.fragments; f;) {
        SkelvTTFragment* next = f->next;
        if (f->range.data) f->table->UnmapRange(f->table, &f->range);
        SkelvFree(s->ops, f);
        f = next;
    }
    s->tt.fragments = nullptr;
}
