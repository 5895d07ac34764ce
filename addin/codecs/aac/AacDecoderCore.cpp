#include "codecs/aac/AacDecoderCore.h"

#include "codecs/aac/AacPrediction.h"
#include "codecs/aac/AacSpectralTools.h"
#include "codecs/aac/AacTables.h"
#include "codecs/aac/FilterbankWindows.h"

#include <cstring>

namespace {

constexpr int kMaxSlots = 64;
constexpr int kFrameLength = 1024;

enum ElementId {
    kIdSce = 0,
    kIdCpe = 1,
    kIdCce = 2,
    kIdLfe = 3,
    kIdDse = 4,
    kIdPce = 5,
    kIdFil = 6,
    kIdEnd = 7,
};

bool validTransport(int transport) {
    return transport == kTransportAdts || transport == kTransportRaw || transport == kTransportRawToo ||
           transport == kTransportAuto;
}

}  // namespace

AacDecoderCore::AacDecoderCore() {
    initFilterbankWindows();
    aacQuantTables();
}

AacDecoderCore::~AacDecoderCore() = default;

int AacDecoderCore::SetOptions(const AacDecoderParams& params) {
    if (params.outputMode < 0 || params.outputMode > 7 || params.outputChannels > 64) return kAacUnsupported;
    m_params = params;
    if (m_params.outputChannels < 0) m_params.outputChannels = 0;
    m_params.sbrEnabled = params.sbrEnabled ? 1 : 0;
    m_frameCounter = 0;
    m_sbrSkip = 0;
    m_transport = std::make_unique<AacTransport>();
    m_writer = std::make_unique<PcmOutputStage>(m_params.outputChannels);
    m_optionsSet = true;
    m_sbr.clear();
    m_sbrActive = false;
    m_sbrStereo = false;
    clearChannels();
    return kAacOk;
}

void AacDecoderCore::clearChannels() {
    for (int i = 0; i < m_slotsUsed && i < static_cast<int>(m_slots.size()); ++i) {
        AacChannel& ch = *m_slots[i].channel;
        std::memset(ch.spectrum, 0, sizeof ch.spectrum);
        std::memset(ch.overlap, 0, sizeof ch.overlap);
        std::memset(ch.output, 0, sizeof ch.output);
    }
}

int AacDecoderCore::ParseConfig(AacStreamConfig& config) const {
    if (config.marker != kAacConfigParsed && !AacReadAudioSpecificConfig(config)) return kAacUnsupported;
    if (!AacObjectTypeSupported(config.objectType)) return kAacUnsupported;
    if (config.sampleRate < 0) return kAacUnsupported;
    if (static_cast<uint32_t>(config.channelConfig) > 64) return kAacUnsupported;
    return kAacOk;
}

int AacDecoderCore::SetConfig(AacStreamConfig& config) {
    const int rc = ParseConfig(config);
    if (rc != kAacOk) return rc;
    m_config = config;
    m_configExplicit = true;
    return kAacOk;
}

int AacDecoderCore::SetOutputFormat(const AacStreamFormat& format) {
    if (!validTransport(format.transport) || !AacObjectTypeSupported(format.objectType) || format.sampleRate < 0 ||
        format.channels > 64)
        return kAacUnsupported;
    m_format = format;
    return kAacOk;
}

int AacDecoderCore::takeSlot(int& index) {
    if (m_slotsUsed >= kMaxSlots) return kAacNeedMore;
    if (m_slotsUsed >= static_cast<int>(m_slots.size())) {
        Slot slot;
        slot.stream = std::make_unique<AacChannelStream>();
        slot.channel = std::make_unique<AacChannel>();
        m_slots.push_back(std::move(slot));
    }
    index = m_slotsUsed++;
    Slot& slot = m_slots[index];
    slot.stream->channel = slot.channel.get();
    slot.stream->sbrType = -1;
    slot.stream->sbrCount = 0;
    return kAacOk;
}

int AacDecoderCore::parseRawDataBlock(AacBitReader& br) {
    m_slotsUsed = 0;
    m_channelsDecoded = 0;
    m_sbrPresent = false;
    m_elements.clear();
    int previous = -1;
    int elementsRead = 0;
    AacChannelStream* last = nullptr;
    for (;;) {
        const int id = static_cast<int>(br.readBits(3));
        if (br.error()) return kAacNeedMore;
        if (id == kIdEnd) break;
        // An ADTS frame's check word covers the first 192 bits of each channel element and the
        // whole of a data or program element.
        const bool crc = m_transport->crcPresent();
        if (crc && id != kIdFil && id != kIdCce) br.startCrc(id == kIdDse || id == kIdPce ? 0 : kCrcElementBits);
        int rc = kAacOk;
        switch (id) {
        case kIdSce:
        case kIdLfe: {
            int slot = 0;
            if ((rc = takeSlot(slot)) != kAacOk) return rc;
            AacChannelStream& cs = *m_slots[slot].stream;
            rc = AacReadSingleChannelElement(br, m_context, cs, id == kIdLfe);
            m_elements.push_back({id, slot});
            m_channelsDecoded += 1;
            last = &cs;
            break;
        }
        case kIdCpe: {
            int first = 0, second = 0;
            if ((rc = takeSlot(first)) != kAacOk) return rc;
            if ((rc = takeSlot(second)) != kAacOk) return rc;
            rc = AacReadChannelPairElement(br, m_context, *m_slots[first].stream, *m_slots[second].stream,
                                           m_transport->crcPresent());
            m_elements.push_back({id, first});
            m_channelsDecoded += 2;
            last = m_slots[first].stream.get();
            break;
        }
        case kIdCce: rc = kAacUnsupported; break;
        case kIdDse: rc = AacReadDataStreamElement(br); break;
        case kIdPce: AacReadProgramConfig(br); break;
        case kIdFil:
            rc = AacReadFillElement(br, last, previous);
            if (last && (previous == kIdSce || previous == kIdCpe) && last->sbrCount > 0) m_sbrPresent = true;
            break;
        default: break;
        }
        if (crc && id != kIdFil) br.finishCrc();
        if (br.error()) return kAacNeedMore;
        if (rc < 0) {
            if (m_format.transport == kTransportAuto) {
                m_format.transport = kTransportAdts;
                return kAacNeedMore;
            }
            return rc;
        }
        if (id != kIdFil) ++elementsRead;
        previous = id;
    }
    if (elementsRead == 0) {
        // An ADTS sync word read as raw is an END at once: with the automatic transport that is
        // the sign to read ADTS.
        if (m_format.transport == kTransportAuto) {
            m_format.transport = kTransportAdts;
            return kAacNeedMore;
        }
        return kAacCorrupt;
    }
    if (m_format.transport == kTransportAuto) m_format.transport = kTransportRaw;
    return kAacOk;
}

int AacDecoderCore::DecodeFrame(AacInputBuffer& input, AacFrameInfo* status) {
    if (!m_optionsSet) return kAacNoCore;
    m_parsed = false;
    m_errorFrame = false;
    if (int rc = m_transport->setInput(&input); rc != 0) return rc;
    const int next = m_transport->nextAccessUnit(m_format.transport);
    if (next != 0) {
        // A frame failing its CRC is reported and consumed: the next call resynchronises.
        if (m_transport->crcFailed()) m_transport->addConsumedBytes();
        return next;
    }
    AacBitReader& br = m_transport->reader();
    AacFrameInfo info;
    if (m_format.transport != kTransportAdts || !m_transport->headerTaken()) {
        const bool useConfig = m_configExplicit && m_config.marker == kAacConfigParsed;
        m_context.objectType = useConfig ? m_config.objectType : m_format.objectType;
        const int rate = useConfig ? m_config.sampleRate : m_format.sampleRate;
        m_channelConfig = useConfig ? m_config.channelConfig : m_format.channels;
        m_context.samplingIndex = aacSamplingIndexForRate(rate);
        info.mpegId = 0;
        info.sampleRate = rate;
    } else {
        const AacAdtsHeader& h = m_transport->header();
        if (!(m_configExplicit && m_context.objectType > 4)) m_context.objectType = h.profile + 1;
        m_context.samplingIndex = h.samplingIndex;
        m_channelConfig = h.channelConfig;
        info.mpegId = h.id;
        info.sampleRate = aacSamplingRate(h.samplingIndex);
    }
    // The core of an SBR stream is LC; SSR and LTP tools are not decoded, so such frames are
    // refused rather than rendered wrongly.
    if (m_context.objectType == 5) m_context.objectType = 2;
    if (m_context.objectType != 1 && m_context.objectType != 2) {
        if (m_format.transport == kTransportAdts) m_transport->skipToFrameEnd();
        m_transport->addConsumedBytes();
        return kAacUnsupported;
    }
    int rc = parseRawDataBlock(br);
    if (rc > 0 || (br.error() && rc == kAacOk)) return kAacNeedMore;
    if (m_format.transport == kTransportAdts && m_transport->headerTaken()) m_transport->skipToFrameEnd();
    if (rc < 0) {
        if (!m_params.concealErrors) {
            m_transport->addConsumedBytes();
            return rc;
        }
        m_errorFrame = true;
    }
    info.objectType = m_context.objectType;
    info.channels = m_channelsDecoded;
    info.bytesConsumed = br.bytesUsed();
    info.sbrPresent = m_sbrPresent ? 1 : 0;
    if (status) *status = info;
    m_parsed = true;
    return m_transport->addConsumedBytes();
}

int AacDecoderCore::renderChannel(AacChannelStream& cs) {
    AacChannel& ch = *cs.channel;
    AacApplyTns(cs);
    const int sequence = cs.ics.windowSequence;
    ch.windowSequence = sequence;
    ch.windowShape = cs.ics.windowShape;
    const bool isShort = sequence == kEightShortSequence;
    int rc = AacImdct(ch.spectrum, isShort ? &m_shortTransform : &m_longTransform, m_transformOut, isShort);
    if (rc < 0) return rc;
    switch (sequence) {
    case kOnlyLongSequence:
        overlapOnlyLong(m_transformOut, ch.output, ch.overlap, ch.windowShape, ch.previousWindowShape);
        break;
    case kLongStartSequence:
        overlapLongStart(m_transformOut, ch.output, ch.overlap, ch.windowShape, ch.previousWindowShape);
        break;
    case kEightShortSequence:
        overlapEightShort(m_transformOut, ch.output, ch.overlap, ch.windowShape, ch.previousWindowShape);
        break;
    case kLongStopSequence:
        overlapLongStop(m_transformOut, ch.output, ch.overlap, ch.windowShape, ch.previousWindowShape);
        break;
    default: break;
    }
    ch.previousWindowShape = ch.windowShape;
    return kAacOk;
}

int AacDecoderCore::RenderFrame(AacOutputBuffer& output, AacPcmInfo* info) {
    if (!m_optionsSet) return kAacNoCore;
    AacPcmInfo result;
    const int coreRate = aacSamplingRate(m_context.samplingIndex);
    if (m_parsed && !m_errorFrame && m_params.sbrEnabled) {
        if (m_sbrActive && (m_sbrRate != coreRate || m_sbrChannels != m_slotsUsed)) {
            m_sbr.clear();
            m_sbrActive = false;
        }
        if (!m_sbrActive && m_sbrPresent) {
            m_sbrActive = true;
            m_sbrRate = coreRate;
            m_sbrChannels = m_slotsUsed;
        }
    }
    const int frameLength = m_sbrActive ? SbrDecoder::kOutputLength : kFrameLength;
    result.sampleRate = m_sbrActive ? 2 * coreRate : coreRate;
    result.samples = frameLength;
    m_writer->setPcmOutputBuffer(&output);
    if (m_errorFrame || !m_parsed) {
        if (m_lastChannels == 0) m_lastChannels = m_format.channels;
        static const float kSilence[SbrDecoder::kOutputLength] = {};
        const float* channels[64];
        const int count = m_lastChannels > 64 ? 64 : (m_lastChannels < 0 ? 0 : m_lastChannels);
        for (int i = 0; i < count; ++i) channels[i] = kSilence;
        m_writer->writePcmFrame(channels, frameLength, count, &result, true);
        result.bytes = result.samples * result.channels * PcmOutputStage::kBytesPerSample;
        if (info) *info = result;
        m_errorFrame = false;
        return kAacOk;
    }
    m_parsed = false;
    for (int i = 0; i < m_slotsUsed; ++i) AacDequantise(*m_slots[i].stream);
    for (const Element& e : m_elements) {
        AacChannelStream& first = *m_slots[e.slot].stream;
        if (e.id == kIdCpe) {
            AacChannelStream& second = *m_slots[e.slot + 1].stream;
            AacApplyMs(first, second);
            if (first.commonWindow) {
                AacApplyPns(first, &second);
            } else {
                // Each channel has its own window layout: no band is shared.
                AacApplyPns(first, nullptr);
                AacApplyPns(second, nullptr);
            }
            if (m_context.objectType == 1) {
                applyMainPrediction(first);
                applyMainPrediction(second);
            }
            AacApplyIntensity(first, second);
            int rc = renderChannel(first);
            if (rc < 0) return rc;
            if ((rc = renderChannel(second)) < 0) return rc;
        } else {
            AacApplyPns(first, nullptr);
            if (m_context.objectType == 1) applyMainPrediction(first);
            const int rc = renderChannel(first);
            if (rc < 0) return rc;
        }
    }
    const float* channels[64];
    int count = m_slotsUsed;
    for (int i = 0; i < count; ++i) channels[i] = m_slots[i].channel->output;
    int written = frameLength;
    if (m_sbrActive) {
        count = renderSbr(channels);
        // The SBR stage's filter banks delay what they make: that many samples are held back
        // after the first frame, more when parametric stereo made the pair.
        if (m_frameCounter == 0) {
            m_sbrSkip = kSbrStartupSkip;
        } else if (m_sbrSkip > 0) {
            if (count > m_slotsUsed) m_sbrSkip += kSbrStereoSkip;
            if (frameLength > m_sbrSkip) {
                for (int i = 0; i < count; ++i) channels[i] += m_sbrSkip;
                written = frameLength - m_sbrSkip;
                m_sbrSkip = 0;
            } else {
                m_sbrSkip -= frameLength;
                written = 0;
            }
        }
    }
    if (m_frameCounter == 0 || written == 0) {
        // The first frame overlaps silence: nothing is written, its length is still reported
        // (with SBR as a core frame of no channels).
        if (m_sbrActive) {
            result.channels = 0;
            result.samples = kFrameLength;
        } else {
            result.channels = count < m_writer->maxChannels() ? count : m_writer->maxChannels();
        }
    } else {
        const int rc = m_writer->writePcmFrame(channels, written, count, &result, false);
        if (rc < 0) return rc;
    }
    result.bytes = result.channels * result.samples * PcmOutputStage::kBytesPerSample;
    ++m_frameCounter;
    m_lastChannels = result.channels;
    if (info) *info = result;
    return kAacOk;
}

int AacDecoderCore::SetSbrProcessingMode(int mode) {
    if (mode != SbrDecoder::kRealPairs && mode != SbrDecoder::kComplexPairs) return kAacUnsupported;
    m_sbrMode = static_cast<SbrDecoder::ProcessingMode>(mode);
    return kAacOk;
}

int AacDecoderCore::renderSbr(const float** channels) {
    const size_t needed = static_cast<size_t>(m_slotsUsed + 1) * SbrDecoder::kOutputLength;
    if (m_sbrOutput.size() < needed) m_sbrOutput.resize(needed);
    if (m_sbr.size() < m_elements.size()) m_sbr.resize(m_elements.size());
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const Element& e = m_elements[i];
        const int count = e.id == kIdCpe ? 2 : 1;
        if (!m_sbr[i]) m_sbr[i].reset(SbrDecoder::Create(m_sbrRate, kFrameLength, 0, 0));
        if (m_sbr[i]) m_sbr[i]->setProcessingMode(m_sbrMode);
        for (int c = 0; c < count; ++c)
            std::memcpy(m_sbrWork + kFrameLength * c, m_slots[e.slot + c].channel->output,
                        sizeof(float) * kFrameLength);
        const AacChannelStream& cs = *m_slots[e.slot].stream;
        const bool hasPayload = cs.sbrType == 13 || cs.sbrType == 14;
        // Parametric stereo makes a pair only of a stream that is one single channel element.
        const bool lone = m_elements.size() == 1 && e.id == kIdSce;
        int made = count;
        SbrExtensionPayload payload;
        if (hasPayload) {
            payload.elementId = e.id;
            payload.extensionType = cs.sbrType;
            payload.count = cs.sbrCount;
            payload.bytes = cs.sbrPayload;
        }
        // A decoder that could not be made gives no output, as a frame without one does.
        const int rc = SbrDecoder::DecodeFrame(m_sbr[i].get(), &payload, m_sbrWork, &made, 1, 0, e.id == kIdLfe, lone);
        if (lone) m_sbrStereo = made == 2 || (rc != 0 && m_sbrStereo);
        const int written = lone && m_sbrStereo ? 2 : count;
        float* out = m_sbrOutput.data() + static_cast<size_t>(e.slot) * SbrDecoder::kOutputLength;
        // An element without output this frame stays silent rather than shifting the channels.
        if (rc == 0 && made >= written)
            std::memcpy(out, m_sbrWork, sizeof(float) * SbrDecoder::kOutputLength * written);
        else
            std::memset(out, 0, sizeof(float) * SbrDecoder::kOutputLength * written);
        for (int c = 0; c < written; ++c) channels[e.slot + c] = out + SbrDecoder::kOutputLength * c;
    }
    return m_elements.size() == 1 && m_elements[0].id == kIdSce && m_sbrStereo ? 2 : m_slotsUsed;
}
