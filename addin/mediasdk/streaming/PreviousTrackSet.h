#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"

namespace mediasdk {

class ElementaryStreamDemuxer;
class MediaEngine;

// The demuxers of the track set a change of track set left behind, kept so that the splice can
// read the old set on up to the new set's first key frame; the cycle destroys them when it ends.
// The worker's; the list changes under the streamer's state lock.
class PreviousTrackSet {
public:
    using Demuxers = kernel::Array<ElementaryStreamDemuxer*>;

    // The pass's demuxers become the kept set and the pass has none; the set kept before goes
    // into stale, for the caller to destroy outside the lock.
    void keep(Demuxers* pass, Demuxers* stale) {
        stale->swap(m_demuxers);
        m_demuxers.swap(*pass);
    }
    // A splice step reads through the kept demuxers in place of the pass's, and gives them back
    // by swapping again.
    void swap(Demuxers* pass) { m_demuxers.swap(*pass); }
    // Some kept demuxer still holds data of the old set.
    bool hasPendingData() const;
    // Destroys the kept demuxers through the engine; none is kept after.
    void destroy(MediaEngine* engine);
    uint32_t count() const { return m_demuxers.count(); }

private:
    Demuxers m_demuxers;
};

}  // namespace mediasdk
