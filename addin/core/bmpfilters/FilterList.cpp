#include "core/bmpfilters/FilterList.h"

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "core/splay/SParser.h"
#include "platform/PlayerTrace.h"

void FilterList::Append(BitmapFilter* filter) {
    if (filter == nullptr) return;
    if ((count == 0) != (head == nullptr) || (count == 0) != (tail == nullptr))
        PlayerTrace("FilterList: broken list (count %d)\n", count);
    if (tail != nullptr && tail->next != nullptr) PlayerTrace("FilterList: tail has a successor\n");
    if (filter->next != nullptr || filter->prev != nullptr) PlayerTrace("FilterList: appended filter is linked\n");
    filter->next = nullptr;
    filter->prev = tail;
    if (tail != nullptr)
        tail->next = filter;
    else
        head = filter;
    tail = filter;
    ++count;
}

void FilterList::Clear() {
    while (head != nullptr) {
        BitmapFilter* next = head->next;
        delete head;
        head = next;
    }
    tail = nullptr;
    count = 0;
}

int32_t FilterList::ReadFromParser(SParser* parser) {
    const int32_t n = parser->GetByte();
    if (parser->Failed()) return 0;
    for (int32_t i = 0; i < n; ++i) {
        if (parser->Pos() >= parser->End()) return 0;
        const int32_t kind = parser->GetByte();
        if (parser->Failed()) return 0;
        BitmapFilter* filter = nullptr;
        switch (kind) {
        case BitmapFilter::kDropShadow: filter = new DropShadowBitmapFilter(parser); break;
        case BitmapFilter::kBlur: filter = new BlurBitmapFilter(parser); break;
        case BitmapFilter::kGlow: filter = new GlowBitmapFilter(parser); break;
        case BitmapFilter::kBevel: filter = new BevelBitmapFilter(parser); break;
        case BitmapFilter::kGradientGlow: filter = new GradientBitmapFilter(parser, false); break;
        case BitmapFilter::kGradientBevel: filter = new GradientBitmapFilter(parser, true); break;
        case BitmapFilter::kConvolution: {
            auto* convolution = new ConvolutionBitmapFilter();
            convolution->ReadFromParser(parser);
            filter = convolution;
            break;
        }
        case BitmapFilter::kColorMatrix: {
            auto* matrix = new ColorMatrixBitmapFilter();
            matrix->ReadFromParser(parser);
            filter = matrix;
            break;
        }
        default: PlayerTrace("Unknown filter kind %d in a filter list\n", kind); continue;
        }
        Append(filter);
    }
    if (parser->Failed()) return 0;
    return parser->Pos();
}

FilterList& FilterList::Assign(const FilterList& other) {
    if (&other == this) return *this;
    Clear();
    for (const BitmapFilter* f = other.head; f != nullptr; f = f->next) Append(f->Clone().release());
    return *this;
}

bool FilterList::Equals(const FilterList& a, const FilterList& b) {
    if (&a == &b) return true;
    if (a.count != b.count) return false;
    for (const BitmapFilter *x = a.head, *y = b.head; x != nullptr && y != nullptr; x = x->next, y = y->next)
        if (x->GetKind() != y->GetKind() || !x->Equals(*y)) return false;
    return true;
}
