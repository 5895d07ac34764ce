// Positioning the MP4 demuxer: seek points, time to byte offset, repositioning and the segment list.
#include <algorithm>

#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/demux/isobox/MediaTime.h"

namespace mediasdk {

namespace {
bool isVideoFrameKind(int32_t kind) { return kind == isobox::kMP4AVC || kind == isobox::kMP4HEVC; }
bool isVideoKind(int32_t kind) { return kind >= isobox::kMP4AVC && kind <= 10; }
bool isAudioSeekKind(int32_t kind) {
    return kind >= isobox::kMP4MP3 && kind <= isobox::kMP4DTSL && kind != isobox::kMP4Text && kind != isobox::kMP4Image;
}
}  // namespace

void MP4Demuxer::buildSeekPoints() {
    const auto& d = m_descriptors;
    const int32_t count = int32_t(d.size());
    auto append = [&](int32_t index) {
        if (m_seekPoints.empty() || d[size_t(index)].presentationTime > d[size_t(m_seekPoints.back())].presentationTime)
            m_seekPoints.push_back(index);
    };
    for (int32_t i = 0; i < count; ++i) {
        if (!isVideoFrameKind(d[size_t(i)].kind) || d[size_t(i)].syncFlags == 0) continue;
        const int64_t keyTime = d[size_t(i)].presentationTime;
        int32_t point = -1;
        for (int32_t j = i - 1; j >= 0; --j) {
            const SampleDescriptor& r = d[size_t(j)];
            if (isVideoKind(r.kind) && r.syncFlags != 0) break;
            if (isAudioSeekKind(r.kind) && r.presentationTime <= keyTime) {
                point = j;
                break;
            }
        }
        append(point >= 0 ? point : i);
    }
    if (m_seekPoints.empty())
        for (int32_t i = 0; i < count; ++i) append(i);
}

int32_t MP4Demuxer::lookup(int64_t time, Lookup* out) {
    if (m_parser == nullptr) return kDemuxNoStreamFormat;
    if (fragmented()) {
        const auto& refs = m_parser->segmentReferences;
        if (m_parser->segmentReferenceCount == 0 || refs.empty()) return kNoSeekPoint;
        const isobox::SegmentReference& last = refs.back();
        if (time < refs.front().startTime || time >= isobox::addWrapping(last.startTime, last.duration))
            return kNoSeekPoint;
        for (const isobox::SegmentReference& r : refs) {
            if (time >= r.startTime && time - r.startTime < r.duration) {
                *out = {r.startTime, r.offset, 0};
                return kDemuxOk;
            }
        }
        return kNoSeekPoint;
    }
    if (m_seekPoints.empty() && !m_descriptors.empty()) buildSeekPoints();
    if (m_seekPoints.empty()) return kNoSeekPoint;
    // The last point at or before the time; the first point for a time before them all.
    auto at = std::upper_bound(m_seekPoints.begin(), m_seekPoints.end(), time, [&](int64_t t, int32_t index) {
        return t < m_descriptors[size_t(index)].presentationTime;
    });
    if (at == m_seekPoints.begin()) {
        // Before every point (pictures that start after the sound): from the file's first record,
        // so that the sound before the first key frame is played.
        for (int32_t i = 0; i < *at; ++i) {
            const SampleDescriptor& first = m_descriptors[size_t(i)];
            if (first.fileOffset < 0) continue;
            *out = {std::min(time, first.presentationTime), first.fileOffset, i};
            return kDemuxOk;
        }
    } else {
        --at;
    }
    const SampleDescriptor& d = m_descriptors[size_t(*at)];
    *out = {d.presentationTime, d.fileOffset, *at};
    return kDemuxOk;
}

int32_t MP4Demuxer::timeToByteOffset(int64_t* time, int64_t* offset) {
    bool atEnd = false;
    return timeToByteOffset(time, offset, &atEnd);
}

int32_t MP4Demuxer::timeToByteOffset(int64_t* time, int64_t* offset, bool* atEnd) {
    kernel::MutexLocker hold(&m_lock);
    if (m_parser == nullptr) return kDemuxNoStreamFormat;
    *atEnd = false;
    if (fragmented() && m_descriptors.empty()) {
        *atEnd = true;
        *time = INT64_MAX;
        return kDemuxOk;
    }
    Lookup point;
    const int32_t result = lookup(*time, &point);
    if (result != kDemuxOk) return result;
    *time = point.time;
    *offset = point.offset;
    return kDemuxOk;
}

int32_t MP4Demuxer::seekToTime(int64_t time) {
    kernel::MutexLocker hold(&m_lock);
    m_lastTime = time;
    Lookup point;
    const int32_t result = lookup(time, &point);
    if (result != kDemuxOk) return result;
    m_nextDescriptor = point.record;
    m_configPending = true;
    m_timeFloor = point.time;
    if (source() == nullptr || m_stream == nullptr) return kDemuxNoStreamFormat;
    // Offsets come from the file and may have wrapped below 0: no input reaches them.
    const bool moved = point.offset >= 0 && (m_parser != nullptr ? m_parser->seek(*m_stream, point.offset)
                                                                 : m_stream->seek(point.offset, isobox::kSeekAbsolute));
    if (!moved) return kNoSeekPoint;
    auto tellPosition = [&] {
        if (DemuxPositionListener* l = listener()) {
            m_lock.unlock();
            l->positionChanged(point.time, kPositionChangedBySeek);
            m_lock.lock();
        }
    };
    tellPosition();
    if (fragmented() && m_parser->segmentReferenceCount > 0) {
        if (!m_parser->parse(*m_stream, &m_abortRequested, -1, 1)) {
            m_state = kHeaderFailed;
            return kDemuxParseError;
        }
        loadRecords();
        m_configPending = true;
    }
    m_state = kRunning;
    tellPosition();
    if (m_state == kRunning) {
        if (m_threadEnded) {
            m_abortRequested = false;
            m_progressEvent.reset();
            startThread();
        } else {
            m_wakeEvent.set();
        }
    }
    return kDemuxOk;
}

int32_t MP4Demuxer::parseFromOffset(int64_t offset) {
    kernel::MutexLocker hold(&m_lock);
    if (source() == nullptr) return kDemuxNoStreamFormat;
    m_stream = std::make_unique<PinByteStream>(source(), offset);
    if (m_parser != nullptr) {
        m_parser->discardBuffer();
        if (fragmented()) {
            // The next fragment is read from the new position.
            dropRecords();
            m_parser->resumePosition = offset;
        }
    }
    m_state = kRunning;
    m_abortRequested = false;
    m_progressEvent.reset();
    if (m_threadEnded)
        startThread();
    else
        m_wakeEvent.set();
    return kDemuxOk;
}

int32_t MP4Demuxer::getSegmentIndex(std::vector<SegmentIndexEntry>* list) {
    kernel::MutexLocker hold(&m_lock);
    if (m_parser == nullptr) return kNoSegmentIndex;
    list->clear();
    const isobox::MP4BoxParser& p = *m_parser;
    if (!p.fragmented) {
        const int64_t duration = isobox::ticksToNs(double(p.movieDuration), p.movieTimescale);
        list->push_back({0, p.mdatSize, 0, duration});
        return kDemuxOk;
    }
    if (!p.segmentAnchored || p.segmentReferences.size() > kMaxSegmentIndexEntries) return kDemuxOk;
    for (const isobox::SegmentReference& r : p.segmentReferences)
        list->push_back({r.offset, int64_t(uint32_t(r.referencedSize)), r.startTime, r.duration});
    return kDemuxOk;
}

}  // namespace mediasdk
