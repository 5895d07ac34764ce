#include "core/mp4/MP4Fields.h"

#include "vm/memory/SystemAlloc.h"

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

char* ReadZeroTerminatedString(MediaDataSource* source, int64_t maxLength, bool* error, int64_t* consumed) {
    *consumed = 0;
    int64_t length = 0;
    bool terminated = false;
    while (length < maxLength) {
        uint8_t byte = 0;
        int64_t got = 0;
        if (!source->Read(&byte, 1, got) || got != 1) {
            *error = true;
            return nullptr;
        }
        ++length;
        if (byte == 0) {
            terminated = true;
            break;
        }
    }
    source->SeekTo(-length, kSeekFromCurrent);
    auto* text = static_cast<char*>(zvm::systemAlloc(static_cast<size_t>(terminated ? length : length + 1)));
    int64_t got = 0;
    if (length > 0 && (!source->Read(text, length, got) || got != length)) {
        zvm::systemFree(text);
        *error = true;
        return nullptr;
    }
    if (!terminated) text[length] = '\0';
    *consumed = length;
    return text;
}
