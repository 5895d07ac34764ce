#include "core/edittext/EditTextRecord.h"

namespace {

// Little-endian fields and terminated strings over a bounded buffer; a short read fails once
// and every later read fails too.
class RecordReader {
public:
    RecordReader(const uint8_t* data, size_t length) : m_data(data), m_length(data != nullptr ? length : 0) {}
    bool ok() const { return m_ok; }
    uint8_t U8() { return Has(1) ? m_data[m_at++] : 0; }
    uint16_t U16() {
        if (!Has(2)) return 0;
        uint16_t v = static_cast<uint16_t>(m_data[m_at] | (m_data[m_at + 1] << 8));
        m_at += 2;
        return v;
    }
    std::string String() {
        for (size_t end = m_at; end < m_length; ++end) {
            if (m_data[end] != 0) continue;
            std::string s(reinterpret_cast<const char*>(m_data + m_at), end - m_at);
            m_at = end + 1;
            return s;
        }
        m_ok = false;
        return {};
    }

private:
    bool Has(size_t n) {
        if (m_ok && m_length - m_at >= n) return true;
        m_ok = false;
        return false;
    }
    const uint8_t* m_data;
    size_t m_length;
    size_t m_at = 0;
    bool m_ok = true;
};

}  // namespace

bool EditTextRecord::Read(const uint8_t* data, size_t length, EditTextRecord* out) {
    RecordReader r(data, length);
    EditTextRecord record;
    record.flags = r.U16();
    if ((record.flags & kHasFont) != 0) record.fontId = r.U16();
    if ((record.flags & kHasFontClass) != 0) record.fontClass = r.String();
    if ((record.flags & (kHasFont | kHasFontClass)) != 0) record.height = r.U16();
    if ((record.flags & kHasTextColor) != 0) {
        uint32_t red = r.U8(), green = r.U8(), blue = r.U8(), alpha = r.U8();
        record.colour = alpha << 24 | red << 16 | green << 8 | blue;
    }
    if ((record.flags & kHasMaxLength) != 0) record.maxLength = r.U16();
    if ((record.flags & kHasLayout) != 0) {
        Layout layout;
        layout.align = r.U8();
        layout.leftMargin = r.U16();
        layout.rightMargin = r.U16();
        layout.indent = r.U16();
        layout.leading = static_cast<int16_t>(r.U16());
        record.layout = layout;
    }
    record.variableName = r.String();
    if ((record.flags & kHasText) != 0) record.initialText = r.String();
    if (!r.ok()) return false;
    *out = std::move(record);
    return true;
}
