#include "core/sdisplay/ShapeFillStyles.h"

#include "core/splay/SParser.h"

bool ReadFillStyle(SParser* p, bool alpha, ShapeFillStyle* s) {
    s->kind = p->GetByte();
    if (s->kind == kFillSolid) {
        s->color = p->GetColor(alpha);
    } else if (s->kind == kFillLinearGradient || s->kind == kFillRadialGradient || s->kind == kFillFocalGradient) {
        p->GetMatrix(&s->matrix);
        const uint8_t bits = p->GetByte();
        constexpr uint8_t kSpreadShift = 6;
        constexpr uint8_t kInterpolationShift = 4;
        s->mode = static_cast<uint8_t>(((bits >> kSpreadShift) & 3) << 2 | ((bits >> kInterpolationShift) & 3));
        s->record.count = static_cast<uint8_t>(bits & 0x0F);
        for (int32_t k = 0; k < s->record.count; ++k) {
            s->record.ratio[k] = p->GetByte();
            s->record.colour[k] = p->GetColor(alpha);
        }
        if (s->kind == kFillFocalGradient) s->focal = static_cast<int16_t>(p->GetWord());
    } else if (s->kind >= kFillBitmapFirst && s->kind <= kFillBitmapLast) {
        s->bitmapId = static_cast<uint16_t>(p->GetWord());
        p->GetMatrix(&s->matrix);
    } else {
        return false;
    }
    return !p->Failed();
}

bool ShapeHasAlpha(int32_t tagCode) { return tagCode == kTagDefineShape3 || tagCode == kTagDefineShape4; }

std::vector<ShapeFillStyle> ReadFillStyles(const uint8_t* data, int32_t length, int32_t tagCode) {
    std::vector<ShapeFillStyle> styles;
    if (length <= 0) return {};
    SParser p;
    p.Attach(data, 0, length);
    int32_t count = p.GetByte();
    if (count == 0xFF) count = p.GetWord();
    if (p.Failed() || count > length) return {};
    for (int32_t i = 0; i < count; ++i) {
        ShapeFillStyle s;
        if (!ReadFillStyle(&p, ShapeHasAlpha(tagCode), &s)) return {};
        styles.push_back(s);
    }
    return styles;
}
