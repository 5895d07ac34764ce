#include "core/video/adapters/H264MainConceptAdapter.h"

#include <algorithm>
#include <cstdio>

#include "core/videocodec/AvcParameterSets.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kKitCodec = "h264";
constexpr uint8_t kPacketSequenceHeader = 0;
constexpr uint8_t kPacketNal = 1;
constexpr uint8_t kPacketEndOfSequence = 2;
constexpr uint8_t kPacketDecoderOptions = 3;
constexpr int32_t kDecoderOptionsBytes = 6;
constexpr int32_t kProfileBaseline = 66;
constexpr int32_t kHeaderBytes = 5;
constexpr uint8_t kKeyFrame = 1;
constexpr int64_t kMaxDisplaySide = 32766;

// The SPS's matrix coefficients as a colour-space index.
int32_t ColorSpaceOfMatrix(int32_t matrixCoefficients) {
    constexpr int32_t kBt601 = 0, kBt709 = 1, kSmpte240m = 2, kFcc = 3;
    switch (matrixCoefficients) {
    case 5:
    case 6: return kBt601;
    case 4: return kFcc;
    case 7: return kSmpte240m;
    default: return kBt709;
    }
}

}  // namespace

H264MainConceptAdapter::~H264MainConceptAdapter() {
    ReleaseReady();
    delete m_kit;
}

bool H264MainConceptAdapter::Open(StreamDescription* description, AudioFormat*, int32_t) {
    if (description == nullptr || description->videoCodec != 7) return false;
    m_format = *description;
    return true;
}

bool H264MainConceptAdapter::GetCodecInfo(char* out, int32_t capacity) {
    if (out == nullptr || capacity <= 0) return false;
    std::snprintf(out, static_cast<size_t>(capacity), "%s", "Software,H264,MainConcept,,");
    return true;
}

void H264MainConceptAdapter::TakePicture(const KitPlanes& planes, int64_t pts) {
    if (pts < m_seekTime || m_format.client == nullptr) return;
    FrameRecord frame;
    if (!m_format.client->FillFrameFromPicture(&frame, planes, planes.width, planes.height, false)) return;
    // The display width follows the stream's sample aspect ratio (non-square pixels).
    const int64_t shown = int64_t{planes.width} * planes.sarWidth / std::max(planes.sarHeight, 1);
    frame.width = static_cast<int32_t>(std::clamp<int64_t>(shown, 1, kMaxDisplaySide));
    frame.height = planes.height;
    frame.time = static_cast<int32_t>(pts);
    frame.colorSpace = m_colorSpace;
    frame.fullRange = m_fullRange ? 1 : 0;
    frame.producer = this;
    m_ready.push_back(frame);
}

int32_t H264MainConceptAdapter::DrainPictures() {
    if (m_kit == nullptr) return 0;
    return m_kit->Drain([this](const KitPlanes& planes, int64_t pts) { TakePicture(planes, pts); });
}

bool H264MainConceptAdapter::OnParameterSet(const uint8_t* data, int32_t length, bool, bool first, bool) {
    // The kit takes no packet without a picture: the sets go in ahead of the next sample's units.
    if (first) m_parameterSets.clear();
    m_parameterSets.insert(m_parameterSets.end(), data, data + length);
    return true;
}

bool H264MainConceptAdapter::OnNalData(int64_t, const uint8_t* data, int32_t length, bool first) {
    if (first) m_accessUnit.assign(m_parameterSets.begin(), m_parameterSets.end());
    m_accessUnit.insert(m_accessUnit.end(), data, data + length);
    return true;
}

bool H264MainConceptAdapter::Configure(const uint8_t* record, int32_t length) {
    delete m_kit;
    m_kit = nullptr;
    // The parser reads the profile first (the sets it hands on wait for the next sample).
    m_configured = m_parser.ParseConfigRecord(record, length, true, true) ||
                   m_parser.ParseConfigRecord(record, length, true, false);
    if (!m_configured) return false;
    m_lowDelay = m_format.queueLimitMs == 0 && m_parser.profile() == kProfileBaseline;
    // Without a kit the record stays configured: the sample is refused and offered again.
    m_kit = KitVideoDecoder::Create(kKitCodec, false, m_lowDelay);
    if (m_kit == nullptr) return false;
    if (m_format.listener != nullptr) m_format.listener->OnDecoderKind(0, 1);
    if (m_configured) ReadColorInfo(record, length);
    return m_configured;
}

void H264MainConceptAdapter::ReadColorInfo(const uint8_t* record, int32_t length) {
    AvcSps sps;
    if (!ParseAvcConfigSps(record, length, &sps)) return;
    m_colorSpace = ColorSpaceOfMatrix(sps.matrixCoefficients);
    m_fullRange = sps.fullRange;
}

bool H264MainConceptAdapter::OnSequenceHeader(const MediaSample& message) {
    const uint8_t* record = message.payload + kHeaderBytes;
    const int32_t length = message.length - kHeaderBytes;
    if (m_parser.IsSameConfigRecord(record, length) && m_configured && m_kit != nullptr) {
        PlayerTrace("SameAVCCRejected:%d\n", message.timestamp);
        return true;
    }
    // Pictures of the old configuration come out first; the header comes back after them.
    if (!m_drained && m_configured && DrainPictures() > 0) return false;
    m_drained = false;
    m_waitForKeyFrame = true;
    return Configure(record, length);
}

int32_t H264MainConceptAdapter::OutputThreshold(int32_t reorderCount) {
    return std::max(kMinOutput, std::max(reorderCount, 2) - 3);
}

bool H264MainConceptAdapter::IsOutputFull() const {
    const int32_t out = static_cast<int32_t>(m_ready.size()) + m_givenOut.load(std::memory_order_acquire);
    return out >= OutputThreshold(m_reorderCount);
}

bool H264MainConceptAdapter::Rebuild() {
    const std::vector<uint8_t> record = m_parser.record();
    return !record.empty() && Configure(record.data(), static_cast<int32_t>(record.size()));
}

bool H264MainConceptAdapter::OnNalPacket(const MediaSample& message) {
    if (m_waitForKeyFrame) {
        if ((message.payload[0] >> 4) != kKeyFrame) return true;  // dropped until a key frame
        m_waitForKeyFrame = false;
    }
    // After a decoder error (or before any) the kit is made again from the stored header; a
    // stream without a usable one drops its samples.
    if ((!m_configured || m_kit == nullptr) && !Rebuild()) return !m_configured;
    // A damaged picture came out of the last sample: start over with a new kit at the next key
    // frame instead of building on it.
    if (m_kit->HasError()) {
        PlayerTrace("H264MainConceptAdapter: decoder error, rebuilding at the next key frame\n");
        m_reorderCount = std::max(m_reorderCount, m_kit->ReorderCount());
        delete m_kit;
        m_kit = nullptr;
        m_waitForKeyFrame = true;
        return false;
    }
    const int64_t time = H264StreamParser::PresentationTime(message.timestamp, message.payload, message.length);
    const uint8_t* data = message.payload + kHeaderBytes;
    const int32_t length = message.length - kHeaderBytes;
    H264StreamParser::FeedResult result = m_parser.FeedSample(data, length, time, true);
    if (result == H264StreamParser::kSpsMismatch) {
        PlayerTrace("H264MainConceptAdapter Error: Found SPS disguised as sample, seek may not work\n.");
        DrainPictures();
        Rebuild();
        m_waitForKeyFrame = false;
        result = m_parser.FeedSample(data, length, time, false);
    }
    if (result == H264StreamParser::kSinkFull) return false;
    if (!m_accessUnit.empty() && m_kit != nullptr) {
        m_kit->Feed(m_accessUnit.data(), static_cast<int32_t>(m_accessUnit.size()), time,
                    [this](const KitPlanes& planes, int64_t pts) { TakePicture(planes, pts); });
        m_reorderCount = m_kit->ReorderCount();
    }
    m_accessUnit.clear();
    m_parameterSets.clear();
    return true;
}

bool H264MainConceptAdapter::QueueSample(MediaSample* sample, bool) {
    if (sample == nullptr || !Take(*sample)) return false;
    sample->Release();
    return true;
}

bool H264MainConceptAdapter::Take(const MediaSample& message) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (message.type == kSampleVideoCodecChange) return true;
    if (IsOutputFull()) return false;
    if (message.payload == nullptr || message.length < kHeaderBytes) return true;
    switch (message.payload[1]) {
    case kPacketSequenceHeader: return OnSequenceHeader(message);
    case kPacketNal: return OnNalPacket(message);
    case kPacketEndOfSequence:
        if (m_configured && m_kit != nullptr && DrainPictures() > 0) return false;
        m_drained = true;
        m_waitForKeyFrame = true;
        return true;
    case kPacketDecoderOptions: OnDecoderOptions(message); return true;
    default: return true;
    }
}

void H264MainConceptAdapter::OnDecoderOptions(const MediaSample& message) {
    if (message.length < kDecoderOptionsBytes) return;
    const uint8_t options = message.payload[5];
    m_options.value = (options >> 4) + 1;
    for (int32_t bit = 0; bit < 3; ++bit) m_options.bits[bit] = (options >> bit) & 1;
}

bool H264MainConceptAdapter::Suspend(bool) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ReleaseReady();
    return true;
}

void H264MainConceptAdapter::EndOfData() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        DrainPictures();
    }
    if (m_format.listener != nullptr) m_format.listener->OnEndOfData(kSampleVideo);
}

void H264MainConceptAdapter::ReleaseReady() {
    for (FrameRecord& frame : m_ready)
        if (m_format.client != nullptr) m_format.client->ReleaseFrameRecord(&frame);
    m_ready.clear();
}

void H264MainConceptAdapter::Seek(int32_t timeMs) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_kit != nullptr) m_kit->Flush();
    ReleaseReady();
    m_seekTime = timeMs;
    m_waitForKeyFrame = true;
}

bool H264MainConceptAdapter::GetFrame(int32_t, FrameRecord* frame, bool) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_ready.empty()) return false;
    *frame = m_ready.front();
    m_ready.erase(m_ready.begin());
    m_givenOut.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void H264MainConceptAdapter::ReleaseFrame(FrameRecord* frame) {
    if (m_format.client != nullptr) m_format.client->ReleaseFrameRecord(frame);
    // Never below none: a frame back twice must not let more out than the threshold.
    int32_t out = m_givenOut.load(std::memory_order_acquire);
    while (out > 0 && !m_givenOut.compare_exchange_weak(out, out - 1, std::memory_order_acq_rel)) {
    }
}
