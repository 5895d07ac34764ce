#include "core/mp4/MP4BoxView.h"

bool MP4BoxView::Read(void* dst, int64_t count, int64_t& bytesRead) {
    bytesRead = 0;
    int64_t position = 0;
    if (!m_inner->Tell(position)) return false;
    if (count >= 0 && count <= m_end - position) return m_inner->Read(dst, count, bytesRead);
    int64_t ignored = 0;
    m_inner->Seek(count, kSeekFromCurrent, ignored);
    return false;
}
