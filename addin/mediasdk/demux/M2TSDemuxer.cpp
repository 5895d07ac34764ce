#include "mediasdk/demux/M2TSDemuxer.h"

#include <algorithm>
#include <cstring>

namespace mediasdk {

namespace {
constexpr int32_t kPacketSize = 188;
constexpr int32_t kPullSize = 20 * kPacketSize;
constexpr uint8_t kSyncByte = 0x47;
constexpr int32_t kNullPid = 0x1FFF;
constexpr int32_t kLastPsiPid = 31;
constexpr int32_t kMaxPsiSectionLength = 1021;

constexpr int32_t kTypeMpeg1Audio = 0x03;
constexpr int32_t kTypeMpeg2Audio = 0x04;
constexpr int32_t kTypeAAC = 0x0F;
constexpr int32_t kTypeAC3 = 0x81;
constexpr int32_t kTypeEAC3 = 0x87;
constexpr int32_t kTypeH264 = 0x1B;
constexpr int32_t kTypeHEVC = 0x24;
constexpr int32_t kTypeID3 = 0x15;

constexpr uint8_t kTagLanguage = 0x0A;
constexpr uint8_t kTagComponentName = 0xA3;

bool isMpegAudioType(int32_t t) { return t == kTypeMpeg1Audio || t == kTypeMpeg2Audio; }
bool isAudioType(int32_t t) { return t == kTypeAAC || t == kTypeAC3 || t == kTypeEAC3 || isMpegAudioType(t); }
bool isVideoType(int32_t t) { return t == kTypeH264 || t == kTypeHEVC; }
int32_t audioCodecOf(int32_t t) {
    switch (t) {
    case kTypeAAC: return kCodecAAC;
    case kTypeAC3: return kCodecAC3;
    case kTypeEAC3: return kCodecEAC3;
    case kTypeMpeg1Audio:
    case kTypeMpeg2Audio: return kCodecMP3;
    default: return 0;
    }
}
int32_t be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// A 33-bit PES timestamp from its five bytes, marker bits dropped.
int64_t readTimestamp(const uint8_t* p) {
    return int64_t(p[0] >> 1 & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
           int64_t(p[4] >> 1);
}
}  // namespace

struct M2TSDemuxer::ParseScope {
    explicit ParseScope(M2TSDemuxer* d) : demuxer(d) {
        kernel::MutexLocker lock(&demuxer->m_parseCountLock);
        ++demuxer->m_activeParses;
    }
    ~ParseScope() {
        kernel::MutexLocker lock(&demuxer->m_parseCountLock);
        if (--demuxer->m_activeParses == 0 && demuxer->m_stopRequested) demuxer->m_audioAccumulator.clear();
    }
    M2TSDemuxer* demuxer;
};

M2TSDemuxer::M2TSDemuxer() {
    m_seiForwarder.init(nullptr);
    kernel::Thread::create(&m_thread);
    reset();
    m_packetAccumulator.setCapacity(kPacketSize);
}

M2TSDemuxer::~M2TSDemuxer() {
    reset();
    kernel::Thread::destroy(&m_thread);
}

bool M2TSDemuxer::link(PinDownstream* target) {
    m_seiForwarder.init(engine());
    m_seiForwarder.setSink(dynamic_cast<DemuxReceiver*>(target));
    return ElementaryStreamDemuxer::link(target);
}

void M2TSDemuxer::freePesBuffers() {
    for (uint32_t i = 0; i < m_pesBuffers.count(); ++i) delete m_pesBuffers[i];
    m_pesBuffers.clear();
}

void M2TSDemuxer::clearVideo() {
    delete m_accessUnit;
    m_accessUnit = nullptr;
    m_videoAccumulator.clear();
    m_nalSearchFrom = 0;
}

void M2TSDemuxer::reset() {
    stop();
    resetBase();
    m_id3Accumulator.clear();
    m_selectedAudioPid = 0;
    m_pmtKnown = false;
    m_programStreams.clear();
    freePesBuffers();
    clearVideo();
    m_patSection.active = false;
    m_pmtSection.active = false;
    flush(true);
    m_threadRunning = false;
    m_audioSeen = m_videoSeen = false;
    m_firstPts = m_lastPts = 0;
    m_firstPtsPending = true;
}

void M2TSDemuxer::flush(bool discard) {
    flushPes(true);
    emitPartialId3();
    ElementaryStreamDemuxer::flush(discard);
    m_packetAccumulator.clear();
    m_endOfStreamMode = kNotEnded;
    m_firstPts = m_lastPts = 0;
    m_firstPtsPending = true;
    m_state = kIdle;
    if (discard) {
        freePesBuffers();
        clearVideo();
    }
}

void M2TSDemuxer::stop() {
    // The flag is set whichever thread parses, so a caller-driven loop ends too.
    m_stopRequested = true;
    if (source() != nullptr) source()->stopSource();
    // Joined even when its body has just finished, so that the thread is gone before the demuxer
    // is; the thread itself leaves the join to its owner.
    m_wakeEvent.set();
    if (kernel::Thread::current() != &m_thread && m_threadStarted.exchange(false))
        kernel::Thread::join(&m_thread, kernel::kWaitForever);
    kernel::MutexLocker lock(&m_parseCountLock);
    if (m_activeParses == 0) m_audioAccumulator.clear();
}

bool M2TSDemuxer::hasPendingData() {
    for (uint32_t i = 0; i < m_pesBuffers.count(); ++i)
        if (m_pesBuffers[i]->bytes.used() > 0) return true;
    return false;
}

void M2TSDemuxer::setMode(int32_t mode) {
    m_mode = mode;
    if (mode == kModeRun && !m_threadRunning) {
        // The thread name is at most 15 characters on Linux.
        if (kernel::Thread::start(&m_thread, "M2TSParseThread", &M2TSDemuxer::threadMain, this)) m_threadStarted = true;
    }
    m_wakeEvent.set();
}

void M2TSDemuxer::threadMain(kernel::Thread*, void* self) {
    auto* d = static_cast<M2TSDemuxer*>(self);
    ParseScope scope(d);
    d->m_threadRunning = true;
    d->m_state = kParsing;
    while (!d->m_stopRequested && d->m_state == kParsing) {
        if (d->m_mode == kModeRun) {
            if (d->pump(0) != 0) break;
        } else {
            d->m_wakeEvent.wait(kernel::kWaitForever);
        }
    }
    d->m_threadRunning = false;
}

int32_t M2TSDemuxer::getStreamFormat(demux::StreamFormat* out) {
    out->audioCodec = m_format.audioCodec;
    out->videoCodec = m_format.videoCodec;
    out->sampleRate = m_format.sampleRate;
    out->channels = m_format.channels;
    out->bytesPerSample = m_format.bytesPerSample;
    return kDemuxOk;
}

int32_t M2TSDemuxer::selectAudioTrack(int32_t index) {
    int32_t n = 0;
    for (uint32_t i = 0; i < m_programStreams.count(); ++i) {
        const ProgramStream& s = m_programStreams[i];
        if (!isAudioType(s.streamType)) continue;
        if (n++ == index) {
            m_selectedAudioPid = s.pid;
            m_format.audioCodec = audioCodecOf(s.streamType);
            return kDemuxOk;
        }
    }
    return kDemuxNoSuchTrack;
}

bool M2TSDemuxer::isElementaryPid(int32_t pid) const { return streamTypeOf(pid) >= 0; }

int32_t M2TSDemuxer::streamTypeOf(int32_t pid) const {
    for (uint32_t i = 0; i < m_programStreams.count(); ++i)
        if (m_programStreams[i].pid == pid) return m_programStreams[i].streamType;
    return -1;
}

// ---- input blocks and packets

void M2TSDemuxer::parseHeldPackets() {
    ByteAccumulator& acc = m_packetAccumulator;
    while (acc.used() >= kPacketSize) {
        const int32_t before = acc.used();
        const int32_t rest = parsePackets(acc.data(), before);
        acc.dropHead(before - rest);
        if (rest == before) break;
    }
}

bool M2TSDemuxer::receiveData(const uint8_t* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0) return true;
    ByteAccumulator& acc = m_packetAccumulator;
    parseHeldPackets();
    int32_t at = 0;
    while (acc.used() > 0 && acc.used() < kPacketSize && at < length && m_state != kHeaderRead) {
        const int32_t take = std::min(kPacketSize - acc.used(), length - at);
        if (!acc.append(bytes + at, take)) return false;
        at += take;
        if (acc.used() == kPacketSize) {
            const int32_t rest = parsePackets(acc.data(), kPacketSize);
            acc.dropHead(kPacketSize - rest);
        }
    }
    if (at >= length) return true;
    int32_t rest = length - at;
    if (m_state != kHeaderRead) rest = parsePackets(bytes + at, length - at);
    return acc.append(bytes + length - rest, rest);
}

int32_t M2TSDemuxer::parsePackets(const uint8_t* p, int32_t n) {
    const bool readingHeader = m_state == kReadingHeader;
    int32_t at = 0;
    while (at < n) {
        const void* found = std::memchr(p + at, kSyncByte, size_t(n - at));
        if (found == nullptr) return 0;
        const int32_t sync = int32_t(static_cast<const uint8_t*>(found) - p);
        if (n - sync < kPacketSize) return n - sync;
        bool falseSync = false;
        if (!parsePacket(p + sync, &falseSync)) return n - sync;
        if (falseSync) {
            at = sync + 5;
            continue;
        }
        at = sync + kPacketSize;
        if (readingHeader && m_state == kHeaderRead) return n - at;
    }
    return 0;
}

bool M2TSDemuxer::parsePacket(const uint8_t* p, bool* falseSync) {
    const bool start = (p[1] & 0x40) != 0;
    const int32_t pid = (p[1] & 0x1F) << 8 | p[2];
    const int32_t control = p[3] >> 4 & 3;
    const int32_t counter = p[3] & 0xF;
    int32_t payloadAt = 4;
    if (control == 2 || control == 3) {
        const int32_t afl = p[4];
        if (control == 3 && afl == 183) return true;  // all adaptation field: skipped
        if ((control == 3 && afl > 182) || (control == 2 && afl != 183)) {
            *falseSync = true;
            return true;
        }
        payloadAt = 5 + afl;
    }
    const bool hasPayload = control == 1 || control == 3;
    const uint8_t* payload = p + payloadAt;
    const int32_t payloadLength = kPacketSize - payloadAt;
    if (pid == kNullPid) return true;
    if (pid == 0 || (pid <= kLastPsiPid && !isElementaryPid(pid) && pid != m_pmtPid)) {
        if (hasPayload) psiPacket(pid, start, counter, payload, payloadLength);
        return true;
    }
    if (!m_pmtKnown) {
        if (m_pmtPid == 0) return true;
        m_pmtKnown = true;
    }
    if (pid == m_pmtPid) {
        // The layout is known once a whole program map has been read, not at its first packet.
        m_pmtParsed = false;
        if (hasPayload) psiPacket(pid, start, counter, payload, payloadLength);
        if (m_state == kReadingHeader && m_pmtParsed) m_state = kHeaderRead;
        return true;
    }
    if (!hasPayload) return true;
    if (start && m_state == kReadingHeader) {
        m_state = kHeaderRead;
        return false;
    }
    pesPacket(pid, start, counter, payload, payloadLength);
    return true;
}

// ---- PSI

void M2TSDemuxer::psiPacket(int32_t pid, bool start, int32_t counter, const uint8_t* payload, int32_t n) {
    SectionCollector* c = pid == 0 ? &m_patSection : pid == m_pmtPid ? &m_pmtSection : nullptr;
    if (c == nullptr || n <= 0) return;  // no other table is read
    const bool continuous = c->active && counter == (c->lastCounter + 1) % 16;
    c->lastCounter = counter;
    if (!start) {
        // Only a unit start opens a section; a continuation goes to the section being collected.
        if (!continuous) {
            c->active = false;
            return;
        }
        int32_t taken = 0;
        collectSection(*c, payload, n, &taken, pid);
        return;
    }
    const int32_t pointer = payload[0];
    if (1 + pointer > n) {
        c->active = false;
        return;
    }
    if (continuous && pointer > 0) {
        int32_t taken = 0;
        collectSection(*c, payload + 1, pointer, &taken, pid);
    }
    int32_t at = 1 + pointer;
    // Several sections may follow one another; 0xFF stuffing ends them.
    while (at < n && payload[at] != 0xFF) {
        c->active = true;
        c->have = 0;
        int32_t taken = 0;
        collectSection(*c, payload + at, n - at, &taken, pid);
        at += taken;
        if (c->active) break;
    }
}

void M2TSDemuxer::collectSection(SectionCollector& c, const uint8_t* bytes, int32_t n, int32_t* taken, int32_t pid) {
    *taken = 0;
    if (!c.active) return;
    int32_t need = c.have < 3 ? 3 - c.have : 3 + (be16(c.bytes + 1) & 0xFFF) - c.have;
    while (need > 0 && *taken < n) {
        const int32_t step = std::min(need, n - *taken);
        std::memcpy(c.bytes + c.have, bytes + *taken, size_t(step));
        c.have += step;
        *taken += step;
        if (c.have == 3) {
            const int32_t sectionLength = be16(c.bytes + 1) & 0xFFF;
            if (sectionLength > kMaxPsiSectionLength) {
                c.active = false;
                *taken = n;
                return;
            }
            need = sectionLength;
        } else {
            need -= step;
        }
    }
    if (c.have < 3 || c.have < 3 + (be16(c.bytes + 1) & 0xFFF)) return;
    c.active = false;
    if (pid == 0 && c.bytes[0] == 0) parsePat(c.bytes, c.have);
    if (pid == m_pmtPid && c.bytes[0] == 2) parsePmt(c.bytes, c.have);
}

void M2TSDemuxer::parsePat(const uint8_t* s, int32_t n) {
    // Entries from byte 8 up to the CRC.
    for (int32_t at = 8; at + 4 <= n - 4; at += 4) {
        const int32_t program = be16(s + at);
        const int32_t pid = be16(s + at + 2) & 0x1FFF;
        if (program != 0) {
            m_programNumber = program;
            m_pmtPid = pid;
            m_pmtKnown = true;
        } else {
            m_networkPid = pid;
        }
    }
}

void M2TSDemuxer::parsePmt(const uint8_t* s, int32_t n) {
    if (n < 12 + 4) return;
    m_pmtParsed = true;
    m_programStreams.clear();
    m_trackInfo.clear();
    int32_t nameLength = 0;
    const char* name = nullptr;
    const char* language = nullptr;
    int32_t preferredPid = 0;
    if (m_trackPreferences != nullptr) {
        name = m_trackPreferences->preferredName(&nameLength);
        language = m_trackPreferences->preferredLanguage();
        preferredPid = m_trackPreferences->preferredPid();
    }
    if (name == nullptr) nameLength = 0;
    bool selected = false;
    auto select = [&](const ProgramStream& stream) {
        m_selectedAudioPid = stream.pid;
        m_format.audioCodec = audioCodecOf(stream.streamType);
        selected = true;
    };
    const int32_t end = n - 4;
    int32_t at = 12 + (be16(s + 10) & 0xFFF);
    while (at + 5 <= end) {
        const ProgramStream stream{s[at], be16(s + at + 1) & 0x1FFF};
        const int32_t infoLength = be16(s + at + 3) & 0xFFF;
        const uint8_t* info = s + at + 5;
        const int32_t infoAvailable = std::max(0, std::min(infoLength, end - (at + 5)));
        if (!m_programStreams.append(stream)) break;
        if (preferredPid != 0 && preferredPid == stream.pid) select(stream);
        if (isAudioType(stream.streamType) && infoAvailable > 0) {
            const char* trackLanguage = nullptr;
            const char* trackName = nullptr;
            int32_t trackNameLength = 0;
            if (infoAvailable >= 3) {
                int32_t d = 0;
                while (true) {
                    const uint8_t tag = info[d];
                    const int32_t length = d + 1 < infoAvailable ? info[d + 1] : 0;
                    if (tag == kTagComponentName && d + 10 < infoAvailable) {
                        trackNameLength = std::min<int32_t>(info[d + 9], infoAvailable - (d + 10));
                        trackName = reinterpret_cast<const char*>(info + d + 10);
                    } else if (tag == kTagLanguage && d + 5 <= infoAvailable) {
                        trackLanguage = reinterpret_cast<const char*>(info + d + 2);
                    }
                    d += 2 + length;
                    if (infoAvailable - d < 3) break;
                }
            }
            if (!selected) {
                const bool nameMatches = trackName != nullptr && nameLength > 0 && trackNameLength == nameLength &&
                                         std::memcmp(trackName, name, size_t(nameLength)) == 0;
                const bool languageMatches =
                    trackLanguage != nullptr && language != nullptr && std::memcmp(trackLanguage, language, 3) == 0;
                if (nameMatches || languageMatches) select(stream);
            }
            if (m_trackPreferences != nullptr)
                m_trackPreferences->reportAudioTrack(stream.pid, trackLanguage, trackName ? trackNameLength : 0,
                                                     trackName);
        }
        if (stream.streamType == kTypeH264) m_format.videoCodec = kCodecH264;
        if (stream.streamType == kTypeHEVC) m_format.videoCodec = kCodecHEVC;
        at += 5 + infoLength;
    }
    if (!selected) {
        const ProgramStream* lowest = nullptr;
        for (uint32_t i = 0; i < m_programStreams.count(); ++i) {
            const ProgramStream& c = m_programStreams[i];
            if (isAudioType(c.streamType) && (lowest == nullptr || c.pid < lowest->pid)) lowest = &c;
        }
        if (lowest != nullptr) select(*lowest);
    }
}

// ---- PES

PesBuffer* M2TSDemuxer::findPes(int32_t pid) {
    for (uint32_t i = 0; i < m_pesBuffers.count(); ++i)
        if (m_pesBuffers[i]->pid == pid) return m_pesBuffers[i];
    return nullptr;
}

void M2TSDemuxer::pesPacket(int32_t pid, bool start, int32_t counter, const uint8_t* payload, int32_t n) {
    PesBuffer* buffer = findPes(pid);
    const bool existed = buffer != nullptr;
    if (!existed) {
        buffer = new PesBuffer(pid);
        if (!m_pesBuffers.append(buffer)) {
            delete buffer;
            return;
        }
    }
    auto restart = [&]() {
        buffer->bytes.clear();
        buffer->lastCounter = counter;
        if (!buffer->bytes.append(payload, n)) buffer->bytes.clear();
    };
    if (start) {
        if (existed) completePes(pid);
        restart();
        return;
    }
    if (buffer->bytes.used() == 0) {
        restart();
        return;
    }
    if (counter == (buffer->lastCounter + 1) % 16) {
        buffer->lastCounter = counter;
        if (!buffer->bytes.append(payload, n)) buffer->bytes.clear();
        return;
    }
    restart();
    const int32_t type = streamTypeOf(pid);
    if (isAudioType(type)) {
        m_audioAccumulator.clear();
        m_audioAccumulator.time = 0;
    } else if (isVideoType(type)) {
        m_videoAccumulator.clear();
        m_nalSearchFrom = 0;
        if (m_accessUnit != nullptr) m_accessUnit->clear();
    }
}

void M2TSDemuxer::completePes(int32_t pid) {
    PesBuffer* buffer = findPes(pid);
    const int32_t type = streamTypeOf(pid);
    if (buffer == nullptr || type < 0) return;
    if (isAudioType(type) && pid != m_selectedAudioPid) {
        buffer->bytes.clear();
        return;
    }
    if (!isAudioType(type) && !isVideoType(type) && type != kTypeID3) return;
    if (buffer->bytes.used() == 0) return;
    const bool accepted = parsePes(*buffer, type);
    if (accepted || m_endOfStreamMode == kStreamEnd) buffer->bytes.clear();
}

void M2TSDemuxer::flushPes(bool endOfStream) {
    m_endOfStreamMode = endOfStream ? kStreamEnd : kSegmentEnd;
    for (uint32_t i = 0; i < m_pesBuffers.count(); ++i) completePes(m_pesBuffers[i]->pid);
}

bool M2TSDemuxer::parsePes(PesBuffer& buffer, int32_t streamType) {
    const uint8_t* b = buffer.bytes.data();
    const int32_t used = buffer.bytes.used();
    int32_t s = 0;
    while (s + 3 <= used && !(b[s] == 0 && b[s + 1] == 0 && b[s + 2] == 1)) ++s;
    if (used - (s + 3) < 6) return false;
    const uint8_t streamId = b[s + 3];
    switch (streamId) {
    case 0xBC:
    case 0xBE:
    case 0xBF:
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF8:
    case 0xFF: return true;
    default: break;
    }
    const int32_t packetLength = be16(b + s + 4);
    if ((b[s + 6] >> 6) != 2) return false;
    const int32_t flags = b[s + 7];
    const int32_t headerLength = b[s + 8];
    const int32_t ptsDts = flags >> 6;
    int64_t pts = 0;
    int32_t timestampBytes = 0;
    if (ptsDts == 2) {
        if (headerLength < 5 || used - (s + 9) < 5) return false;
        pts = readTimestamp(b + s + 9);
        timestampBytes = 5;
    } else if (ptsDts == 3) {
        if (headerLength < 10 || used - (s + 9) < 10 || (b[s + 9] >> 4) != 3) return false;
        pts = readTimestamp(b + s + 9);
        timestampBytes = 10;
    }
    int32_t rest = headerLength - timestampBytes;
    if (flags & 0x20) rest -= 6;  // ESCR
    if (flags & 0x10) rest -= 3;  // ES rate
    if (flags & 0x08) rest -= 1;  // DSM trick mode
    if (flags & 0x04) rest -= 1;  // additional copy info
    if (flags & 0x02) rest -= 2;  // PES CRC
    if (rest < 0) return false;
    const int32_t payloadAt = s + 9 + headerLength;
    const int64_t ns = pts * 1000000 / 90;
    m_lastPts = ns;
    if (m_firstPtsPending) {
        m_firstPtsPending = false;
        m_firstPts = ns;
    }
    if (isAudioType(streamType)) m_audioSeen = true;
    if (isVideoType(streamType)) m_videoSeen = true;
    if (payloadAt > used) return false;
    if (streamType != kTypeID3 && packetLength != 0 && used != s + 6 + packetLength) return false;
    const uint8_t* payload = b + payloadAt;
    const int32_t n = used - payloadAt;
    if (isAudioType(streamType)) {
        m_format.audioCodec = audioCodecOf(streamType);
        int64_t time = ns;
        if (streamType == kTypeAAC) parseAdts(time, payload, n);
        if (streamType == kTypeAC3) parseAc3(time, payload, n);
        if (streamType == kTypeEAC3) parseEac3(time, payload, n);
        if (isMpegAudioType(streamType)) parseMpegAudio(time, payload, n);
    } else if (streamType == kTypeID3) {
        handleId3(ns, payload, n, true);
    } else {
        m_format.videoCodec = streamType == kTypeH264 ? kCodecH264 : kCodecHEVC;
        addVideoPayload(ns, payload, n, streamType);
    }
    return true;
}

// ---- runs

void M2TSDemuxer::finalFlush() {
    m_packetAccumulator.clear();
    m_state = kIdle;
    m_stopRequested = false;
    m_aacConfig[0] = m_aacConfig[1] = 0;
    emitPartialId3();
    freePesBuffers();
    clearVideo();
}

int32_t M2TSDemuxer::pump(int32_t flag) {
    parseHeldPackets();
    const int32_t held = m_packetAccumulator.used();
    const int32_t result = source() != nullptr ? source()->readMore(std::max(1, kPullSize - held)) : kDemuxEndOfData;
    if (result == kDemuxOk) return kDemuxOk;
    if (result == kDemuxEndOfData) {
        if (m_packetAccumulator.used() >= kPacketSize) return kDemuxOk;
        flushPes(flag != 0);
        if (flag != 0) finalFlush();
        m_endOfStreamMode = kNotEnded;
        endOfOutput();
        m_state = kEnded;
        return kDemuxEndOfData;
    }
    if (result == kDemuxSourceAborted) {
        reportError(kDemuxSourceAborted);
        m_state = kAborted;
        return result;
    }
    m_state = kSourceFailed;
    reportError(result);
    return result;
}

void M2TSDemuxer::parseHeader(ParseCompletion* completion) {
    ParseScope scope(this);
    m_state = kReadingHeader;
    int32_t result = 0;
    if (!m_stopRequested) {
        do {
            result = pump(0);
        } while (result == kDemuxOk && !m_stopRequested && m_state == kReadingHeader);
    }
    if (completion == nullptr) return;
    if (result == kDemuxOk && m_state == kHeaderRead) {
        completion->done();
    } else {
        completion->failed(result);
    }
}

int32_t M2TSDemuxer::parse(int32_t flag) {
    ParseScope scope(this);
    int32_t result = source() != nullptr ? source()->readMore(10) : kDemuxEndOfData;
    m_state = kParsing;
    if (result == kDemuxEndOfData) {
        result = pump(flag);
    } else if (result != kDemuxOk) {
        return result;
    }
    while (result == kDemuxOk && !m_stopRequested && m_state == kParsing) result = pump(flag);
    return result;
}

int32_t M2TSDemuxer::parseFor(int32_t flag, int64_t span) {
    ParseScope scope(this);
    int32_t result = source() != nullptr ? source()->readMore(10) : kDemuxEndOfData;
    m_state = kParsing;
    m_firstPts = m_lastPts;
    if (result == kDemuxEndOfData) result = pump(flag);
    while (result == kDemuxOk && !m_stopRequested && m_state == kParsing) {
        result = pump(flag);
        // A stream that is absent needs no sighting.
        const bool audioReady = m_format.audioCodec < 2 || m_audioSeen;
        const bool videoReady = m_format.videoCodec < 2 || m_videoSeen;
        if (result == kDemuxOk && !m_firstPtsPending && m_lastPts - m_firstPts > span && audioReady && videoReady)
            return kDemuxOk;
    }
    return result == kDemuxOk ? kDemuxEndOfData : result;
}

}  // namespace mediasdk
