#include "core/mp4/MP4Fields.h"

bool MP4Fields::Bytes(void* dst, int64_t count) {
    int64_t got = 0;
    if (count == 0) return true;
    if (!m_source->Read(dst, count, got) || got != count) {
        m_short = true;
        return false;
    }
    return true;
}

uint64_t MP4Fields::Value(int bytes) {
    uint8_t b[8];
    if (!Bytes(b, bytes)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | b[i];
    return v;
}
