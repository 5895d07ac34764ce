#include "zvmglue/display/ButtonRecords.h"

#include "core/bmpfilters/FilterList.h"
#include "core/splay/DwzTags.h"

ButtonRecords::ButtonRecords(const uint8_t* data, int32_t length)
    : m_data(data), m_length(data != nullptr ? length : 0) {
    m_parser.Attach(m_data, 0, m_length);
    m_parser.GetWord();  // the offset to the condition records
}

ButtonRecords::ButtonRecords(const uint8_t* data, int32_t length, const uint8_t* cxforms, int32_t cxformsLength)
    : m_data(data), m_length(data != nullptr ? length : 0), m_older(true) {
    m_parser.Attach(m_data, 0, m_length);
    m_cxforms.Attach(cxforms, 0, cxforms != nullptr ? cxformsLength : 0);
}

bool ButtonRecords::Next(ButtonRecord* out) {
    if (m_done) return false;
    const auto cut = [this] {
        m_truncated = true;
        m_done = true;
        return false;
    };
    SParser* p = &m_parser;
    out->flags = p->GetByte();
    if (p->Failed()) return cut();
    if (out->flags == 0) {
        m_done = true;
        return false;
    }
    // The older records know no filters or blend modes: those bits mean nothing there.
    if (m_older) out->flags &= kButtonStateUp | kButtonStateOver | kButtonStateDown | kButtonStateHitTest;
    out->id = p->GetWord();
    out->depth = p->GetWord();
    p->GetMatrix(&out->matrix);
    if (!m_older) {
        p->GetColorTransform(&out->cxform, true);
    } else {
        out->cxform = ColorTransformRecord{};
        ColorTransformRecord given;
        m_cxforms.GetColorTransform(&given, false);
        if (!m_cxforms.Failed()) out->cxform = given;
    }
    out->filterStart = out->filterLength = 0;
    if (p->Failed()) return cut();
    if (out->flags & kButtonHasFilterList) {
        out->filterStart = p->Pos();
        FilterList filters;
        const int32_t end = filters.ReadFromParser(p);
        if (end <= out->filterStart || end > m_length) return cut();
        out->filterLength = end - out->filterStart;
        p->SetPos(end);
    }
    out->blendMode = (out->flags & kButtonHasBlendMode) ? p->GetByte() : 1;
    if (p->Failed()) return cut();
    return true;
}
