#include "mediasdk/streaming/PreviousTrackSet.h"

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

bool PreviousTrackSet::hasPendingData() const {
    bool pending = false;
    for (uint32_t i = 0; i < m_demuxers.count(); ++i)
        if (m_demuxers[i] != nullptr && m_demuxers[i]->hasPendingData()) pending = true;
    return pending;
}

void PreviousTrackSet::destroy(MediaEngine* engine) {
    for (uint32_t i = 0; i < m_demuxers.count(); ++i)
        if (m_demuxers[i] != nullptr) engine->destroyComponent(m_demuxers[i]);
    m_demuxers.clear();
}

}  // namespace mediasdk
