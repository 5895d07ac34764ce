#include "mediasdk/demux/FormatDetectDemuxer.h"

#include <cstring>

#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/demux/PackedAudioDemuxer.h"
#include "mediasdk/demux/WebVTTParser.h"
#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

namespace {
// A source answering 0 without pushing a byte this often in a row is taken as having nothing.
constexpr int32_t kMaxEmptyAnswers = 64;
constexpr int32_t kChildTypes[FormatDetectDemuxer::kChildCount] = {kM2TSDemuxer, kMP4Demuxer,
                                                                   kAudioElementaryStreamReader, kWebVTTParser};

bool isMP4Box(const uint8_t* p) {
    // A segment may begin with its index (byte-range segments of one file).
    static const char* const kTypes[] = {"ftyp", "styp", "sidx", "moov", "moof", "wide"};
    for (const char* t : kTypes)
        if (std::memcmp(p + 4, t, 4) == 0) return true;
    return false;
}

// The sync-word scan the packed-audio demuxer detects its codec with.
bool hasAudioSync(const uint8_t* p, int32_t n) {
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (p[i] == 0x0B && p[i + 1] == 0x77) {
            if (i + 5 >= n) return false;
            const uint8_t b5 = p[i + 5];
            return b5 < 0x48 || (b5 >= 0x58 && b5 <= 0x87);
        }
        if (p[i] == 0xFF && p[i + 1] >= 0xF0) return true;
    }
    return false;
}

bool isWebVTT(const uint8_t* p, int32_t n) {
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3;
        n -= 3;
    }
    if (n < 6 || std::memcmp(p, "WEBVTT", 6) != 0) return false;
    if (n == 6) return true;
    const uint8_t next = p[6];
    return next == ' ' || next == '\t' || next == '\n' || next == '\r';
}
}  // namespace

FormatDetectDemuxer::FormatDetectDemuxer() = default;

FormatDetectDemuxer::~FormatDetectDemuxer() {
    m_selected = nullptr;
    for (int32_t i = kChildCount - 1; i >= 0; --i) {
        ElementaryStreamDemuxer* child = m_children[i];
        m_children[i] = nullptr;
        if (child == nullptr) continue;
        child->link(nullptr);
        child->setPeer(nullptr);
        if (m_childrenFromEngine && child->engine() != nullptr)
            child->engine()->destroyComponent(child);
        else
            delete child;
    }
}

void FormatDetectDemuxer::installComponents() {
    MediaEngine::setComponentConstructor(kMP4Demuxer, [](MediaEngine*) -> MediaComponent* { return new MP4Demuxer(); });
    MediaEngine::setComponentConstructor(kM2TSDemuxer,
                                         [](MediaEngine*) -> MediaComponent* { return new M2TSDemuxer(); });
    MediaEngine::setComponentConstructor(kAudioElementaryStreamReader,
                                         [](MediaEngine*) -> MediaComponent* { return new PackedAudioDemuxer(); });
    MediaEngine::setComponentConstructor(kWebVTTParser,
                                         [](MediaEngine*) -> MediaComponent* { return new WebVTTParser(); });
    MediaEngine::setComponentConstructor(kDemuxerHub,
                                         [](MediaEngine*) -> MediaComponent* { return new FormatDetectDemuxer(); });
}

void FormatDetectDemuxer::createChildren() {
    if (m_children[0] != nullptr) return;
    // The engine writes itself into a component after construction, so the children are made on
    // first use, through the engine when there is one.
    m_childrenFromEngine = engine() != nullptr;
    for (int32_t i = 0; i < kChildCount; ++i) {
        if (m_childrenFromEngine)
            m_children[i] = dynamic_cast<ElementaryStreamDemuxer*>(engine()->createComponent(kChildTypes[i]));
        if (m_children[i] != nullptr) continue;
        switch (i) {
        case kTransportStream: m_children[i] = new M2TSDemuxer(); break;
        case kMP4: m_children[i] = new MP4Demuxer(); break;
        case kPackedAudio: m_children[i] = new PackedAudioDemuxer(); break;
        default: m_children[i] = new WebVTTParser(); break;
        }
    }
}

int32_t FormatDetectDemuxer::detect(const uint8_t* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0) return kTransportStream;
    if (length >= 8 && isMP4Box(bytes)) return kMP4;
    if (length >= 3 && std::memcmp(bytes, "ID3", 3) == 0) return kPackedAudio;
    // Only the first bytes are scanned: a transport stream's first block may hold 0xFF stuffing
    // further on, which is no audio sync word.
    if (hasAudioSync(bytes, length < kDetectBytes ? length : kDetectBytes)) return kPackedAudio;
    if (isWebVTT(bytes, length)) return kWebVTT;
    return kTransportStream;
}

bool FormatDetectDemuxer::receiveData(const uint8_t* bytes, int32_t length) {
    if (m_selected != nullptr) return m_selected->receiveData(bytes, length);
    if (bytes == nullptr || length <= 0) return true;
    // A source may push fewer bytes than asked for: the decision waits for enough of them.
    m_probe.insert(m_probe.end(), bytes, bytes + length);
    if (int32_t(m_probe.size()) >= kDetectBytes) select();
    return true;
}

void FormatDetectDemuxer::select() {
    createChildren();
    const int32_t length = int32_t(m_probe.size());
    m_selected = m_children[detect(m_probe.data(), length)];
    // The chosen demuxer reads the same bytes again: the source moves back over them. A source
    // that cannot move back hands them over directly.
    auto* seekable = dynamic_cast<SeekableUpstream*>(source());
    int64_t position = 0;
    const bool rewound =
        seekable != nullptr && seekable->getReadPosition(&position) && seekable->seekTo(position - length);
    std::vector<uint8_t> held;
    held.swap(m_probe);
    if (!rewound) m_selected->receiveData(held.data(), length);
}

int32_t FormatDetectDemuxer::detectFromSource(bool report) {
    if (source() == nullptr) {
        m_state = kSourceFailed;
        if (report) reportError(kDemuxParseError);
        return kDemuxParseError;
    }
    int32_t code = kDemuxOk;
    for (int32_t empty = 0; m_selected == nullptr && code == kDemuxOk && empty < kMaxEmptyAnswers;) {
        const size_t before = m_probe.size();
        code = source()->readMore(kDetectBytes - int32_t(before));
        if (m_probe.size() == before && m_selected == nullptr) ++empty;
    }
    // A segment shorter than the detection bytes is decided on what it has.
    if (m_selected == nullptr && code == kDemuxEndOfData && !m_probe.empty()) select();
    if (m_selected != nullptr) return kDemuxOk;
    if (code == kDemuxOk) return kDemuxParseError;
    if (code == kDemuxEndOfData) {
        m_state = kNoData;
        if (report) endOfOutput();
    } else if (code == kDemuxSourceAborted) {
        m_state = kAborted;
        if (report) reportError(kDemuxSourceAborted);
    } else {
        m_state = kSourceFailed;
        if (report) reportError(code);
    }
    return code;
}

void FormatDetectDemuxer::parseHeader(ParseCompletion* completion) {
    if (m_selected == nullptr) {
        const int32_t code = detectFromSource(false);
        if (code != kDemuxOk) {
            if (completion != nullptr) completion->failed(code);
            return;
        }
    }
    m_selected->parseHeader(completion);
}

int32_t FormatDetectDemuxer::parse(int32_t flag) {
    if (m_selected == nullptr) {
        const int32_t code = detectFromSource(true);
        if (code != kDemuxOk) return code;
    }
    return m_selected->parse(flag);
}

int32_t FormatDetectDemuxer::parseFor(int32_t flag, int64_t span) {
    if (m_selected == nullptr) {
        const int32_t code = detectFromSource(true);
        if (code != kDemuxOk) return code;
    }
    return m_selected->parseFor(flag, span);
}

void FormatDetectDemuxer::setMode(int32_t mode) {
    if (m_selected == nullptr && mode == MP4Demuxer::kModeRun && source() != nullptr) detectFromSource(true);
    if (m_selected != nullptr) m_selected->setMode(mode);
}

void FormatDetectDemuxer::setTrackPreferences(TrackPreferences* preferences) {
    createChildren();
    for (ElementaryStreamDemuxer* child : m_children) child->setTrackPreferences(preferences);
}

void FormatDetectDemuxer::setSegment(int64_t startTime, int64_t duration) {
    createChildren();
    static_cast<MP4Demuxer*>(m_children[kMP4])->setSegment(startTime, duration);
}

void FormatDetectDemuxer::reset() {
    createChildren();
    for (ElementaryStreamDemuxer* child : m_children) child->reset();
    // A fragmented movie's later segments need the MP4 demuxer that read its init segment.
    if (m_selected != m_children[kMP4]) m_selected = nullptr;
    m_state = kIdle;
}

void FormatDetectDemuxer::flush(bool) {
    createChildren();
    m_children[kTransportStream]->flush(true);
    m_children[kMP4]->flush(true);
    m_children[kPackedAudio]->flush(false);
    m_children[kWebVTT]->flush(false);
}

void FormatDetectDemuxer::stop() {
    if (source() != nullptr) source()->stopSource();
    createChildren();
    for (ElementaryStreamDemuxer* child : m_children) child->stop();
}

bool FormatDetectDemuxer::hasPendingData() { return m_selected != nullptr && m_selected->hasPendingData(); }

bool FormatDetectDemuxer::needsHeader() { return m_selected == nullptr || m_selected->needsHeader(); }

int32_t FormatDetectDemuxer::getSegmentIndex(std::vector<SegmentIndexEntry>* list) {
    if (m_selected != nullptr) return m_selected->getSegmentIndex(list);
    list->clear();
    return 0;
}

bool FormatDetectDemuxer::link(PinDownstream* target) {
    createChildren();
    for (ElementaryStreamDemuxer* child : m_children) child->link(target);
    return ElementaryStreamDemuxer::link(target);
}

void FormatDetectDemuxer::setPeer(MediaPinPeer* peer) {
    ElementaryStreamDemuxer::setPeer(peer);
    createChildren();
    for (ElementaryStreamDemuxer* child : m_children) child->setPeer(peer);
}

int32_t FormatDetectDemuxer::getStreamFormat(demux::StreamFormat* out) {
    return m_selected != nullptr ? m_selected->getStreamFormat(out) : kDemuxNotSupported;
}

}  // namespace mediasdk
