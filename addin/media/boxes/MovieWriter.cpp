#include "media/boxes/MovieWriter.h"

#include <algorithm>

#include "media/boxes/BoxReader.h"
#include "media/boxes/FragmentBoxes.h"
#include "media/boxes/MediaBoxes.h"
#include "media/boxes/MovieBoxes.h"
#include "media/boxes/TrackBoxes.h"
#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

constexpr uint64_t kMaxSampleGap = 0xFFFFFFFF;

// Codes after which the writer stays open: bad input for one call, nothing broken in the file.
bool LeavesOpen(uint32_t code) {
    switch (code) {
    case 0:
    case kErrorWrongHandler:
    case kErrorZeroTimescale:
    case kErrorEmptySample:
    case kErrorNoDescriptionRoom:
    case kErrorInvalidArgument:
    case 32:
    case 33:
    case 1030:
    case 3072: return true;
    default: break;
    }
    return (code >= 1280 && code <= 1290) || (code >= 1536 && code <= 1542) || (code >= 2048 && code <= 2053);
}

}  // namespace

MovieWriter::MovieWriter(const MovieParams& params, ByteStream* stream, BoxAllocator* allocator)
    : m_allocator(allocator), m_stream(stream), m_params(params) {
    m_params.duration = 0;
    try {
        start();
    } catch (...) {
        releaseStream();
        Box::destroy(m_mvex);
        Box::destroy(m_root);
        throw;
    }
}

void MovieWriter::start() {
    if (m_params.fragmented != 0) m_mode = kFragmented;
    m_stream->open();
    m_root = makeBox<RootBox>(m_allocator, m_stream, m_allocator, nullptr);
    m_ftyp = makeBox<FileTypeBox>(m_allocator, m_stream, BoxType("z4v "), 1u, m_allocator);
    m_root->addChild(m_ftyp);
    m_ftyp->addCompatibleBrand(BoxType("isom"));
    m_ftyp->addCompatibleBrand(BoxType("mp42"));
    m_ftyp->addCompatibleBrand(BoxType("m4v "));
    m_ftyp->setOffset(0);
    m_ftyp->write();
    m_movie = makeBox<MovieBox>(m_allocator, m_stream, m_allocator);
    m_root->addChild(m_movie);
    m_mvhd = makeBox<MovieHeaderBox>(m_allocator, m_stream, m_params.headerVersion, 0u, m_params, m_allocator);
    m_movie->addChild(m_mvhd);
    m_movie->setOffset(m_ftyp->getSize());
    if (m_mode == kFragmented) {
        m_mvex = makeBox<MovieExtendsBox>(m_allocator, m_stream, m_params.headerVersion, uint64_t{0}, m_allocator);
    }
    m_movie->write();
    m_fileEnd = m_movie->start() + m_movie->getSize();
}

MovieWriter::~MovieWriter() {
    try {
        close();
    } catch (...) {
    }
    Box::destroy(m_mdat);
    Box::destroy(m_moof);
    for (TrackFragmentBox* traf : m_trafs) Box::destroy(traf);
    if (!m_mvexAttached) Box::destroy(m_mvex);
    Box::destroy(m_root);
    for (TrackHandle* track : m_tracks) delete track;
    releaseStream();
}

void MovieWriter::destroy(MovieWriter* writer) {
    if (writer == nullptr) return;
    BoxAllocator* allocator = writer->m_allocator;
    if (allocator == nullptr) {
        delete writer;
        return;
    }
    writer->~MovieWriter();
    allocator->free(writer);
}

void MovieWriter::releaseStream() {
    if (m_stream == nullptr) return;
    try {
        m_stream->close();
    } catch (...) {
    }
    delete m_stream;
    m_stream = nullptr;
}

void MovieWriter::noteError(uint32_t code) {
    if (!LeavesOpen(code)) m_state = kFailed;
}

uint32_t MovieWriter::mediaTimescale(size_t track) const { return m_tracks[track]->params.timescale; }

uint64_t MovieWriter::toMovie(size_t track, uint64_t mediaTime) const {
    return rescaleTime(mediaTime, mediaTimescale(track), m_params.timescale);
}

uint64_t MovieWriter::trackEnd(size_t track) const {
    const TrackState& s = m_trackStates[track];
    return static_cast<uint64_t>(s.lastDecodeTime) + s.lastDuration;
}

TrackHandle* MovieWriter::addTrack(const TrackParams& params, const TrackCapacity& capacity,
                                   const uint32_t* referencedTracks, uint32_t referenceCount) {
    if (m_state != kOpen) throwBoxErrorCode(kErrorNotOpen);
    if (params.timescale == 0) throwBoxErrorCode(kErrorZeroTimescale);
    if (!m_tracksOpen) throwBoxErrorCode(kErrorTracksClosed);
    const auto trackID = static_cast<uint32_t>(m_tracks.size() + 1);
    auto* track = new TrackHandle();
    try {
        track->root = m_root;
        track->params = params;
        if (params.name != nullptr) track->name.assign(params.name, params.name + params.nameLength);
        track->params.name = track->name.empty() ? nullptr : track->name.data();
        track->params.nameLength = static_cast<uint32_t>(track->name.size());
        track->capacity = capacity;
        track->trackNumber = trackID;
        if (m_mode == kFragmented) track->capacity.maxSamples = 0;
        TrackState state;
        state.defaultDuration =
            params.timescale > m_params.timescale ? rescaleTime(1, m_params.timescale, params.timescale) : 1;
        auto* trak = makeBox<TrackBox>(m_allocator, m_stream, m_params.headerVersion, track->params, track->capacity,
                                       trackID, referencedTracks, referenceCount, m_params.timescale,
                                       static_cast<uint32_t>(state.defaultDuration), m_allocator);
        m_movie->addChild(trak);
        track->trak = trak;
        if (m_mode == kFragmented)
            m_mvex->addChild(makeBox<TrackExtendsBox>(m_allocator, m_stream, trackID, m_allocator));
        m_traks.push_back(trak);
        m_trackStates.push_back(std::move(state));
        m_tracks.push_back(track);
    } catch (...) {
        delete track;
        throw;
    }
    m_mvhd->setNextTrackID(static_cast<uint32_t>(m_tracks.size() + 1));
    m_fileEnd = m_movie->start() + m_movie->getSize();
    m_movie->write();
    return track;
}

uint32_t MovieWriter::addSampleDescription(uint32_t trackNumber, SampleDescription* description) {
    if (m_state != kOpen) {
        delete description;
        throwBoxErrorCode(kErrorNotOpen);
    }
    if (trackNumber == 0 || trackNumber > m_tracks.size()) {
        delete description;
        throwBoxErrorCode(kErrorInvalidArgument);
    }
    description->trackNumber = trackNumber;
    const uint32_t index = m_traks[trackNumber - 1]->addSampleDescription(description);
    selectSampleDescription(trackNumber, index);
    m_movie->write();
    return index;
}

void MovieWriter::selectSampleDescription(uint32_t trackNumber, uint32_t index) {
    if (m_state != kOpen) throwBoxErrorCode(kErrorNotOpen);
    if (trackNumber == 0 || trackNumber > m_tracks.size()) {
        throwBoxErrorCode(m_mode == kFragmented ? kErrorNoSuchTrack : kErrorInvalidArgument);
    }
    const size_t i = trackNumber - 1;
    TrackState& s = m_trackStates[i];
    if (m_mode == kProgressive) {
        m_traks[i]->setSampleDescriptionIndex(index);
    } else {
        if (index != s.descriptionIndex && m_moof != nullptr) {
            if (s.present) {
                flush();
            } else {
                m_trafs[i]->setSampleDescriptionIndex(index);
            }
        }
        s.descriptionIndex = index;
    }
    s.hasDescription = true;
}

void MovieWriter::closeSegment(size_t i, uint64_t time) {
    TrackState& s = m_trackStates[i];
    const uint64_t d = toMovie(i, time - s.segmentStart);
    if (s.editPending) {
        // A segment of no length gets no edit: players take a leading empty edit only as the first entry.
        if (d != 0) m_traks[i]->addEdit(d, static_cast<int64_t>(s.segmentStart - s.timeShift), true);
    } else {
        m_traks[i]->setLastEditDuration(d);
        s.editPending = true;
    }
    s.segmentStart = time;
}

void MovieWriter::writeSample(TrackHandle* track, SampleRecord& sample, SampleBuffer& buffer) {
    try {
        if (m_state != kOpen) throwBoxErrorCode(kErrorNotOpen);
        const auto found = std::find(m_tracks.begin(), m_tracks.end(), track);
        if (found == m_tracks.end()) throwBoxErrorCode(kErrorInvalidArgument);
        const auto i = static_cast<size_t>(found - m_tracks.begin());
        TrackState& s = m_trackStates[i];
        SampleParams& p = sample.params;
        const uint64_t t = rescaleTime(p.decodeTime, p.timescale, mediaTimescale(i));
        const bool marker = p.kind() == kSampleEndMarker;
        if (!s.hasDescription) throwBoxErrorCode(kErrorNoSampleDescription);
        if (s.lastDecodeTime > static_cast<int64_t>(t)) throwBoxErrorCode(kErrorTimeBackwards);
        if (!marker && s.lastDecodeTime >= 0 && t - static_cast<uint64_t>(s.lastDecodeTime) > kMaxSampleGap) {
            throwBoxErrorCode(kErrorSampleGapTooLong);
        }
        if (!s.firstSampleSeen) {
            s.firstSampleSeen = true;
            if (!marker && t > s.movieStartTime) {
                // The span from the movie's start to the first sample is a gap.
                s.lastDecodeTime = 0;
                if (!s.inGap) {
                    s.inGap = true;
                    closeSegment(i, 0);
                    s.segmentStart = 0;
                }
            }
        }
        if (marker) {
            if (!s.inGap) {
                s.lastDuration = 0;
                s.lastDecodeTime = static_cast<int64_t>(t);
                s.inGap = true;
                closeSegment(i, t);
            }
            buffer.releaseNow();
            return;
        }
        if (s.inGap) {
            // The gap's edit and the closing edit of the segment it opens: refuse the sample now
            // rather than fail at the close with the movie half updated.
            if (m_traks[i]->editRoom() < 2) throwBoxErrorCode(kErrorEditListFull);
            s.inGap = false;
            const uint64_t gap = t - s.segmentStart;
            m_traks[i]->addEdit(toMovie(i, gap), -1, true);
            s.segmentStart = t;
            s.timeShift += gap;
            s.editPending = true;
        } else {
            s.lastDuration = s.defaultDuration;
        }
        s.lastDecodeTime = static_cast<int64_t>(t);
        p.decodeTime = t - s.timeShift;
        if (m_mode == kProgressive) {
            if (m_tracksOpen) {
                m_tracksOpen = false;
                m_mdat = makeBox<MediaDataBox>(m_allocator, m_stream, m_allocator);
                m_mdat->setOffset(m_fileEnd);
                m_mdat->write();
            }
            m_mdat->appendSample(sample, buffer);
            m_traks[i]->addSample(sample);
            return;
        }
        if (m_tracksOpen) setUpFragments();
        if (m_mdat == nullptr) {
            m_mdat = makeBox<MediaDataBox>(m_allocator, m_stream, m_allocator);
            m_mdat->setOffset(m_fileEnd);
            m_mdat->write();
        }
        m_mdat->appendSample(sample, buffer);
        if (m_moof == nullptr) startFragment(sample);
        TrackFragmentBox* traf = m_trafs[i];
        TrackRunBox* before = traf->findLastTrackRun();
        const FragmentSample fs{p.dataSize, p.decodeTime, p.compositionOffset,
                                static_cast<uint8_t>(p.isKeyFrame() ? 1 : 0), sample.fileOffset};
        if (!traf->addSample(fs, s.descriptionIndex)) throwBoxErrorCode(kErrorInvalidArgument);
        if (traf->findLastTrackRun() != before) {
            ++s.trunNumber;
            s.sampleNumber = 0;
        }
        if (!s.present) {
            patchPreviousDuration(i, p.decodeTime);
            s.present = true;
        }
        ++s.sampleNumber;
        if (p.isKeyFrame()) {
            RandomAccessEntry entry;
            entry.time = t;
            entry.trafNumber = static_cast<uint32_t>(i + 1);
            entry.trunNumber = s.trunNumber;
            entry.sampleNumber = s.sampleNumber;
            s.randomAccess.push_back(entry);
        }
    } catch (...) {
        buffer.releaseNow();
        throw;
    }
    buffer.releaseNow();
}

void MovieWriter::setUpFragments() {
    m_movie->addChild(m_mvex);
    m_mvexAttached = true;
    m_movie->write();
    m_fileEnd = m_movie->start() + m_movie->getSize();
    m_tracksOpen = false;
}

void MovieWriter::startFragment(const SampleRecord& sample) {
    ++m_sequenceNumber;
    m_moof = makeBox<MovieFragmentBox>(m_allocator, m_stream, m_sequenceNumber, m_allocator);
    m_trafs.assign(m_tracks.size(), nullptr);
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        m_trafs[i] = makeBox<TrackFragmentBox>(m_allocator, m_stream, m_tracks[i]->trackNumber, sample.baseDataOffset,
                                               m_trackStates[i].descriptionIndex, m_allocator);
        m_trackStates[i].present = false;
        m_trackStates[i].trunNumber = 0;
        m_trackStates[i].sampleNumber = 0;
    }
}

void MovieWriter::patchPreviousDuration(size_t i, uint64_t sampleTime) {
    const TrackState& s = m_trackStates[i];
    if (s.lastDurationOffset == 0) return;
    m_stream->seek(static_cast<int64_t>(s.lastDurationOffset), kFromStart);
    m_stream->writeU32(static_cast<uint32_t>(sampleTime - s.lastSampleDecodeTime));
}

void MovieWriter::closeOpenEdits() {
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        TrackState& s = m_trackStates[i];
        const uint64_t d = toMovie(i, trackEnd(i) - s.segmentStart);
        if (!s.editPending) {
            m_traks[i]->setLastEditDuration(d);
        } else if (!s.inGap) {
            m_traks[i]->addEdit(d, static_cast<int64_t>(s.segmentStart - s.timeShift), true);
            s.editPending = false;
        }
    }
}

void MovieWriter::updateDurations() {
    uint64_t movieDuration = 0;
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        const TrackState& s = m_trackStates[i];
        m_traks[i]->media()->setDuration(trackEnd(i) - s.timeShift);
        const uint64_t duration = toMovie(i, trackEnd(i));
        m_traks[i]->header()->setDuration(duration);
        movieDuration = std::max(movieDuration, duration);
    }
    m_mvhd->setDuration(movieDuration);
    if (m_mode == kFragmented) m_mvex->setFragmentDuration(movieDuration);
    m_movie->write();
}

void MovieWriter::flush() {
    if (m_state != kOpen) throwBoxErrorCode(kErrorNotOpen);
    closeOpenEdits();
    if (m_mdat == nullptr) return;
    updateDurations();
    if (m_mode == kProgressive) {
        m_mdat->write();
        return;
    }
    writeFragment();
}

bool MovieWriter::extendHintTracks() {
    bool grew = false;
    for (size_t h = 0; h < m_tracks.size(); ++h) {
        TrackReferenceBox* reference = m_traks[h]->reference();
        if (m_traks[h]->getHandlerType() != BoxType("hint") || reference == nullptr) continue;
        for (size_t r = 0; r < m_tracks.size(); ++r) {
            if (r == h || !reference->referencesTrack(m_tracks[r]->trackNumber)) continue;
            const uint64_t end = rescaleTime(trackEnd(r), mediaTimescale(r), mediaTimescale(h));
            TrackState& s = m_trackStates[h];
            if (s.lastDecodeTime >= 0 && end > trackEnd(h)) {
                s.lastDuration = end - static_cast<uint64_t>(s.lastDecodeTime);
                grew = true;
            }
        }
    }
    return grew;
}

void MovieWriter::writeFragment() {
    m_mdat->write();
    m_fileEnd += m_mdat->getSize();
    Box::destroy(m_mdat);
    m_mdat = nullptr;
    if (extendHintTracks()) {
        closeOpenEdits();
        updateDurations();
    }
    if (m_moof == nullptr) return;
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        TrackState& s = m_trackStates[i];
        if (s.present) {
            if (TrackRunBox* run = m_trafs[i]->findLastTrackRun())
                run->setLastSampleDuration(trackEnd(i) - s.timeShift);
            m_moof->addChild(m_trafs[i]);
        } else {
            Box::destroy(m_trafs[i]);
        }
        m_trafs[i] = nullptr;
        for (; s.entriesWithOffset < s.randomAccess.size(); ++s.entriesWithOffset) {
            s.randomAccess[s.entriesWithOffset].moofOffset = m_fileEnd;
        }
    }
    m_trafs.clear();
    m_moof->setOffset(m_fileEnd);
    m_moof->write();
    m_fileEnd += m_moof->getSize();
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        TrackState& s = m_trackStates[i];
        if (!s.present) continue;
        if (TrackRunBox* run = m_moof->findLastTrackRun(m_tracks[i]->trackNumber)) {
            s.lastDurationOffset = run->getLastSampleRecordOffset();
            s.lastSampleDecodeTime = run->getLastDecodeTime();
        }
        s.present = false;
    }
    Box::destroy(m_moof);
    m_moof = nullptr;
}

void MovieWriter::writeRandomAccessIndex() {
    if (!m_mvexAttached) setUpFragments();
    auto* mfra = makeBox<MovieFragmentRandomAccessBox>(m_allocator, m_stream, m_allocator);
    try {
        for (size_t i = 0; i < m_tracks.size(); ++i) {
            if (m_traks[i]->getHandlerType() != BoxType("vide")) continue;
            mfra->addChild(makeBox<TrackFragmentRandomAccessBox>(m_allocator, m_stream, m_params.headerVersion,
                                                                 static_cast<uint8_t>(i + 1),
                                                                 m_trackStates[i].randomAccess, m_allocator));
        }
        mfra->setOffset(m_fileEnd);
        mfra->write();
        m_fileEnd += mfra->getSize();
    } catch (...) {
        Box::destroy(mfra);
        throw;
    }
    Box::destroy(mfra);
}

void MovieWriter::close() {
    if (m_state == kOpen) {
        try {
            flush();
            if (m_mode == kFragmented) writeRandomAccessIndex();
            m_state = kFinished;
        } catch (...) {
            releaseStream();
            m_state = kFailed;
            throw;
        }
    }
    releaseStream();
}

}  // namespace vlnr::z4v
