#include "core/sdisplay/EditTextPixelSnap.h"

#include <algorithm>

#include "core/GeomMatrix.h"
#include "core/edittext/RichEdit.h"
#include "core/sdisplay/TextGlyphTarget.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

EditTextPixelSnap::EditTextPixelSnap(SObject* object, const DisplayList* display, int32_t aa)
    : m_surface(SurfaceDrawnInto(object, display)), m_unit(std::max(aa, 1)) {
    m_snapping = m_surface != nullptr && m_surface->GetSnapOffsets(&m_offsets);
    if (!m_snapping) m_offsets = CachedSurfaceRecord::SnapOffsets{};
}

int32_t EditTextPixelSnap::Snap(int32_t v, int32_t origin) const {
    const int64_t from = int64_t{v} - origin + m_unit / 2;
    const int64_t pixels = from >= 0 ? from / m_unit : -((-from + m_unit - 1) / m_unit);
    return static_cast<int32_t>(std::clamp<int64_t>(origin + pixels * m_unit, INT32_MIN, INT32_MAX));
}

bool EditTextPixelSnap::LineBelowSurface(RichEdit* field, const GeomMatrix& matrix, int32_t originY, int baseline) {
    if (!m_snapping || matrix.IsRotatedOrSkewed() || matrix.GetD() <= 0) return false;
    if (!m_topsMade) {
        m_topsMade = true;
        int top = field->bounds().ymin;
        for (int l = std::clamp(field->scroll(), 0, field->GetMaxScroll()); l < field->lineCount(); ++l) {
            const RichEdit::LineMetrics m = field->GetLineMetrics(l);
            m_tops.emplace_back(top + m.ascent, top);
            top += m.height;
        }
    }
    while (m_line < m_tops.size() && m_tops[m_line].first != baseline) ++m_line;
    return m_line < m_tops.size() && matrix.GetD() * m_tops[m_line].second + originY >= m_offsets.bottom;
}
