#include <algorithm>

#include "core/edittext/RichEdit.h"
#include "platform/PlayerTrace.h"

namespace {

// Room around the text inside the field's bounds, in twips.
constexpr int kGutter = 40;

RichEdit::Rect Inset(const RichEdit::Rect& r, int by) {
    RichEdit::Rect out{r.xmin + by, r.xmax - by, r.ymin + by, r.ymax - by};
    if (out.xmin > out.xmax || out.ymin > out.ymax)
        out = {RichEdit::kEmptyRect, RichEdit::kEmptyRect, RichEdit::kEmptyRect, RichEdit::kEmptyRect};
    return out;
}

bool IsEmpty(const RichEdit::Rect& r) { return r.xmin == RichEdit::kEmptyRect; }

}  // namespace

void RichEdit::Resize(const Rect& fieldBounds) {
    m_fieldBounds = fieldBounds;
    Rect edit = Inset(m_fieldBounds, kGutter);
    if (IsEmpty(edit)) edit = {0, 0, 0, 0};
    SetEditRect(edit);
}

bool RichEdit::CheckTransform(const GeomMatrix& matrix) {
    bool moved = matrix.tx != m_textMatrix.tx || matrix.ty != m_textMatrix.ty;
    bool rescaled;
    GeomMatrix now = matrix, before = m_textMatrix;
    if (GetVersion() >= 8) {
        now.ToFloat();
        before.ToFloat();
    } else {
        now.ToFixed();
        before.ToFixed();
    }
    if (now.a == before.a && now.b == before.b && now.c == before.c && now.d == before.d)
        rescaled = m_pendingRemeasure;
    else
        rescaled = true;
    // The renderer fits glyphs for one supersampling factor: under another one every measure is off.
    if (m_glyphFit != nullptr && m_glyphHost != nullptr && m_glyphHost->AntialiasFactorChanged()) {
        PlayerTrace("Saffron antialiasN mismatch");
        rescaled = true;
    }
    if (!moved && !rescaled) return false;
    m_pendingRemeasure = false;
    if (rescaled) {
        InvalidateMetrics();
        m_autoSizeDone = false;
    }
    m_textMatrix = matrix;
    m_invertible = GeomMatrix::Invert(matrix, &m_inverseTextMatrix, nullptr);
    if (!m_invertible) PlayerTrace("WARNING: Non-invertible matrix in RichEdit::CheckTransform\n");
    UpdateGlyphRenderer();
    // Lengths inside the field stay in its own twips: the device measures at the field's scale.
    Resize(m_fieldBounds);
    return moved || rescaled;
}

RichEdit::Rect RichEdit::UpdateAutoSize() {
    if (m_autoSize == 0 || m_autoSizeDone) return m_fieldBounds;
    int version = GetVersion();
    int width = GetTextWidth();
    if (version >= 8) {
        // The room that indents, margins and alignment take beyond the text.
        int extent = 0;
        for (int l = 0; l < lineCount(); ++l) extent = std::max(extent, GetCharX(l, 0, nullptr, true) - m_bounds.xmin);
        width += std::max(extent, 0);
    }
    int height = GetTextHeight();
    if (!IsReadOnly()) {
        DeviceLock lock(*m_device);
        m_currentFormat.EnsureMetrics(*m_device, version);
        width += m_currentFormat.metrics[2] / 2;
    }
    Rect text{-kGutter, width + kGutter, -kGutter, height + kGutter};
    Rect bounds = m_fieldBounds;
    int w = text.xmax - text.xmin;
    if ((m_flags & kWordWrap) == 0) {
        if (m_autoSize == 3) {
            bounds.xmin = bounds.xmax - w;
        } else if (m_autoSize == 2) {
            int middle = (bounds.xmin + bounds.xmax) / 2;
            bounds.xmin = middle - w / 2;
            bounds.xmax = middle + w / 2;
        } else {
            bounds.xmax = bounds.xmin + w;
        }
    }
    bounds.ymax = bounds.ymin + (text.ymax - text.ymin);
    // An image may reach below the text beside it: the field grows to hold its box and spaces.
    const int unit = ToDevice(2000, true);
    const double pixelsPerUnit = unit == 0 ? 1.0 : 100.0 / unit;
    for (size_t i = 0; i < m_images.size() && i < InlineImage::kMaxShown; ++i) {
        const InlineImage& image = m_images[i];
        if (image.height <= 0) continue;
        const double bottom = bounds.ymin + (pixelsPerUnit * image.top + image.height + 2.0 * image.vspace) * 20;
        bounds.ymax = std::max(bounds.ymax, static_cast<int>(std::clamp<double>(bottom, INT32_MIN, INT32_MAX)));
    }
    if (!(bounds == m_fieldBounds)) {
        m_fieldBounds = bounds;
        m_pendingRemeasure = true;
    }
    m_scroll = 0;
    m_hscroll = 0;
    m_autoSizeDone = true;
    return m_fieldBounds;
}
