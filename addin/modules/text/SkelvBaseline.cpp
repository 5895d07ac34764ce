#include "modules/text/SkelvBaseline.h"

#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"

namespace {

int32_t scaled(int32_t v, int32_t size, int32_t unitsPerEm) {
    if (v == 0 || unitsPerEm <= 0) return 0;
    int64_t w = int64_t(v) * 2048;
    if (w > INT32_MAX) w = INT32_MAX;
    if (w < INT32_MIN) w = INT32_MIN;
    return SkelvFixed_MulDiv11(int32_t(w), size, unitsPerEm * 2048);
}

void setAlternate(SkelvRun* run, int32_t i, int32_t value) {
    if (SkelvRun_GetExtra(run, i)->alternate == value) return;
    if (SkelvElementExtra* x = SkelvRun_WritableExtra(run, i)) x->alternate = value;
}

// The baseline index clamped into the six the line has.
int32_t line(const int32_t baselines[6], int32_t a) { return a >= 0 && a < 6 ? baselines[a] : 0; }

}  // namespace

void SkelvRun_AlignBaselines(SkelvRun* run, int32_t first, int32_t end, const int32_t baselines[6]) {
    if (!run || !baselines) return;
    if (end > run->count) end = run->count;
    for (int32_t i = first; i < end; ++i) {
        SkelvRunElement& e = run->elements[i];
        const SkelvElementExtra* x = SkelvRun_GetExtra(run, i);
        int32_t shift = x->baselineShift, a = x->alignmentBaseline, d = x->dominantBaseline;
        int32_t kind = SkelvRun_GetKind(run, i), r = SkelvRun_GetRotation(run, i);
        if (kind >= 1 && kind <= 3) {
            SkelvError error = 0;
            int32_t f = 0;
            if (e.font) {
                int32_t u = SkelvFont::GetUnitsPerEm(e.font);
                if (r == 0 || r == 2) {
                    f = -scaled(d >= 0 && d < 6 ? SkelvFont_GetBaseline(&error, e.font, d, 0) : 0, e.size, u);
                } else {
                    int32_t w = scaled(SkelvFont_GetAdvance(&error, e.font, uint32_t(e.code) & 0xFFFF), e.size, u);
                    f = d == 0 ? -w : d == 1 ? -SkelvFixed_Mul11(w, 1024) : 0;
                }
            }
            if (error) {
                SkelvRun_SetError(run, error);
                f = 0;
            }
            setAlternate(run, i, shift + f + line(baselines, a));
        } else if (kind == 7) {
            const int32_t* box = e.graphicBox;
            int32_t left = box ? box[0] : 0, right = box ? box[1] : 0, lower = box ? box[2] : 0,
                    upper = box ? box[3] : 0;
            SkelvRotation_RotateBox(r, &left, &right, &lower, &upper);
            int32_t f = 0;
            if (d == 2 || d == 3 || d == 5)
                f = -upper;
            else if (d == 0 || d == 4)
                f = -lower;
            else if (d == 1)
                f = -(upper + lower) / 2;
            setAlternate(run, i, shift + f + line(baselines, a));
        } else if (kind == 4 && e.nested) {
            SkelvRun* nested = e.nested;
            if (r & 1) {
                int32_t t = 0;
                for (int32_t k = 0; k < nested->count; ++k) {
                    if (((nested->elements[k].flags >> 17) & 0x7F) == 2) continue;
                    t += nested->elements[k].spacing + nested->elements[k].advanceX +
                         SkelvRun_GetExtra(nested, k)->spacing;
                }
                setAlternate(run, i, (r == 1 ? -t : t) / 2 + baselines[1]);
            } else {
                int32_t c = e.box ? e.box[1] : 0;
                setAlternate(run, i, (r == 2 ? c : -c) + baselines[1]);
            }
            int32_t own[6] = {0, 0, 0, 0, 0, 0};
            if (e.box)
                for (int k = 0; k < 6; ++k) own[k] = e.box[k];
            SkelvRun_AlignBaselines(nested, 0, nested->count, own);
        }
    }
}

void SkelvFont_ScaledBaselines(SkelvError* error, SkelvFont* font, int32_t size, int32_t dominant, int32_t vertical,
                               int32_t out[6]) {
    int32_t u = font ? SkelvFont::GetUnitsPerEm(font) : 0;
    for (int32_t k = 0; k < 6; ++k)
        out[k] = font ? scaled(SkelvFont_GetBaseline(error, font, k, vertical), size, u) : 0;
    int32_t d = dominant >= 0 && dominant < 6 ? out[dominant] : 0;
    for (int32_t k = 0; k < 6; ++k) out[k] -= d;
}

int32_t SkelvFont_ScaledSpaceAdvance(SkelvError* error, SkelvFont* font, int32_t size) {
    if (!font) return 0;
    uint32_t space = SkelvFont_GetGlyph(error, font, 0x20);
    return scaled(SkelvFont_GetAdvance(error, font, space), size, SkelvFont::GetUnitsPerEm(font));
}

void SkelvFont_ScaledUnderline(SkelvError*, SkelvFont* font, int32_t size, int32_t* position, int32_t* thickness) {
    int32_t p = 0, t = 0;
    if (font) SkelvFont_GetUnderline(font, &p, &t);
    int32_t u = font ? SkelvFont::GetUnitsPerEm(font) : 0;
    if (position) *position = scaled(p, size, u);
    if (thickness) *thickness = scaled(t, size, u);
}

void SkelvFont_ScaledStrikeout(SkelvError*, SkelvFont* font, int32_t size, int32_t* position, int32_t* thickness) {
    int32_t p = 0, t = 0;
    if (font) SkelvFont_GetStrikeout(font, &p, &t);
    int32_t u = font ? SkelvFont::GetUnitsPerEm(font) : 0;
    if (position) *position = scaled(p, size, u);
    if (thickness) *thickness = scaled(t, size, u);
}

void SkelvFont_ScaledUnderlineExtent(SkelvError*, SkelvFont* font, int32_t size, int32_t* extent, int32_t* thickness) {
    int32_t p = 0, t = 0, cap = 0;
    if (font) {
        SkelvFont_GetUnderline(font, &p, &t);
        cap = SkelvFont_GetCapHeight(font);
    }
    int32_t u = font ? SkelvFont::GetUnitsPerEm(font) : 0;
    if (extent) *extent = scaled(cap + t - p, size, u);
    if (thickness) *thickness = scaled(t, size, u);
}
