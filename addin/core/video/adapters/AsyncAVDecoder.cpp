#include "core/video/adapters/AsyncAVDecoder.h"

#include <cstring>

#include "core/video/DecoderClient.h"
#include "core/video/VideoUtils.h"
#include "core/video/adapters/H264HWCodecAdapter.h"
#include "core/video/adapters/H264MainConceptAdapter.h"
#include "core/video/adapters/SWAudioCommonAdapter.h"
#include "core/video/adapters/ScreenShareAdapter.h"
#include "core/video/adapters/SorensonSWAdapter.h"
#include "core/video/adapters/VP6SWAdapter.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kSourceFile = "core/video/AsyncAVDecoder";
constexpr int32_t kAssertFrameHasProducer = 1;
constexpr int32_t kAssertReleasedFrameNotEmpty = 2;
constexpr int32_t kAssertReconfigureRefused = 3;
constexpr int32_t kAssertNoReplacement = 4;
constexpr int32_t kAssertFormatChange = 5;

// The sound flags the audio adapter decodes by: the stream names the codec alone (its high
// nibble) and gives rate, size and channels as a format; the adapter reads them from the low
// nibble, so without them PCM and ADPCM were decoded as 5.5 kHz 8-bit mono.
int32_t AdapterSoundFormat(int32_t codec, const AudioFormat& format) {
    if (codec == int32_t(kNoCodec) || (codec & 0x0F) != 0) return codec;
    const bool knownRate = format.rate == 5512 || format.rate == 11025 || format.rate == 22050 || format.rate == 44100;
    const bool knownShape =
        (format.channels == 1 || format.channels == 2) && (format.bytesPerSample == 1 || format.bytesPerSample == 2);
    if (!knownRate || !knownShape) return codec;
    return codec | (SoundFlagsFromFormat(format.rate, format.bytesPerSample, format.channels) & 0x0F);
}

// The video codec of each row of the adapter table, hardware rows first.
constexpr int32_t kRowCodec[AsyncAVDecoder::kRowCount] = {7, 7, 7, 4, 5, 2, 3, 6};
constexpr int32_t kRowPlatform = 0;
constexpr int32_t kFirstSoftwareRow = 2;

// clang-format off
constexpr int32_t kVideoCaps[] = {4, 5, 2, 7, 2048, 3, 6};
constexpr int32_t kAudioCaps[] = {0x20, 0xE0, 0xA0, 0x60, 0x50, 0x40, 0xB0, 0x10, 0x70, 0x80, 0x00, 0x30, 0x800};
// clang-format on
constexpr int32_t kCapsValue = 2;

constexpr int32_t kAudioIdleMs = 20;
constexpr uint32_t kVideoRetryMs = 5;
constexpr uint32_t kVideoIdleMs = 1000;
constexpr uint8_t kAvcSequenceHeaderType = 0;

}  // namespace

AsyncAVDecoder::AsyncAVDecoder(CorePlayer* owner) : m_owner(owner), m_listener(new OwnListener(this)) {
    m_wakeEvent.Init(this);
}

AsyncAVDecoder::~AsyncAVDecoder() {
    Stop(false);
    delete m_frameQueue;
    m_frameQueue = nullptr;
    m_audioQueue.Flush(false);
    m_videoQueue.Flush(false);
    delete m_listener;
    m_wakeEvent.Destroy();
}

bool AsyncAVDecoder::GetSupportedCodecs(DecoderClient*, SupportedCodecs* lists) {
    if (lists == nullptr) return false;
    lists->videoCount = 0;
    for (int32_t codec : kVideoCaps) lists->video[lists->videoCount++] = codec;
    lists->audioCount = 0;
    for (int32_t codec : kAudioCaps) lists->audio[lists->audioCount++] = codec;
    lists->flags = kCapsValue;
    return true;
}

std::shared_ptr<DecodedSampleQueue> AsyncAVDecoder::SampleQueue() {
    std::lock_guard<std::mutex> lock(m_sampleLock);
    return m_sampleQueue;
}

AVDecoder* AsyncAVDecoder::CreateAdapter(int32_t row) {
    switch (row) {
    case kRowPlatform:
        return m_format.client != nullptr
                   ? m_format.client->CreateHardwareVideoDecoder(kRowCodec[row], int32_t(kNoCodec))
                   : nullptr;
    case 1: return new H264HWCodecAdapter(m_owner);
    case 2: return new H264MainConceptAdapter(m_owner);
    case 3:
    case 4: return new VP6SWAdapter(m_owner);
    case 5: return new SorensonSWAdapter(m_owner);
    case 6:
    case 7: return new ScreenShareAdapter(m_owner);
    default: return nullptr;
    }
}

bool AsyncAVDecoder::SelectVideoAdapter(int32_t startRow) {
    StreamDescription copy;
    {
        std::lock_guard<std::recursive_mutex> lock(m_videoLock);
        copy = m_format;
    }
    if (copy.videoCodec == int32_t(kNoCodec)) return true;
    copy.audioCodec = int32_t(kNoCodec);
    copy.listener = m_listener;
    AVDecoder* chosen = nullptr;
    AudioFormat out;
    int32_t row = startRow;
    for (; row < kRowCount; ++row) {
        if (kRowCodec[row] != copy.videoCodec || (copy.softwareOnly && row < kFirstSoftwareRow)) continue;
        AVDecoder* adapter = CreateAdapter(row);
        if (adapter == nullptr) continue;
        out = AudioFormat{};
        out.videoDecoderKind = kDecoderKindSoftware;
        bool kept = adapter->Open(&copy, &out, 0);
        out.decoderName[AudioFormat::kNameBytes - 1] = 0;
        if (kept && (copy.optionFlags & StreamDescription::kOptionRefuseBroadcom) != 0 &&
            std::strstr(out.decoderName, "Broadcom") != nullptr)
            kept = false;
        if (!kept) {
            adapter->Release();
            continue;
        }
        chosen = adapter;
        break;
    }
    if (chosen == nullptr) return false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_videoLock);
        m_videoAdapter = chosen;
        m_videoRow = row;
    }
    m_videoKind = out.videoDecoderKind;
    m_videoFlags = out.videoFlags;
    m_listener->lastVideoError = 0;
    if (m_seekTimeMs != 0) chosen->Seek(m_seekTimeMs);
    return true;
}

bool AsyncAVDecoder::Open(StreamDescription* format, AudioFormat* output, int32_t timeMs) {
    if (format == nullptr || format->decodePath == StreamDescription::kPathSurface) return false;
    Stop(false);
    m_playbackTimeMs = 0;
    m_seekTimeMs = 0;
    m_queueLimitMs = format->queueLimitMs;
    m_skippedMessages = 0;
    m_endOfStream = m_audioEndSent = m_videoEndSent = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_videoLock);
        m_format = *format;
    }
    m_streamListener = format->listener;
    m_audioCodec = format->audioCodec;
    m_outFormat = output != nullptr ? *output : AudioFormat{};
    m_audioKind = m_outFormat.audioDecoderKind;
    if (!SelectVideoAdapter(0)) return false;
    delete m_frameQueue;
    m_frameQueue = new DecodedFrameQueue(this, kFrameCount);
    auto* audio = new SWAudioCommonAdapter(m_owner);
    m_audioAdapter = audio;
    if (format->audioCodec != int32_t(kNoCodec)) {
        StreamDescription copy = *format;
        copy.decodePath = StreamDescription::kPathQueued;
        copy.videoCodec = int32_t(kNoCodec);
        copy.audioCodec = AdapterSoundFormat(copy.audioCodec, m_outFormat);
        if (!audio->Open(&copy, &m_outFormat, timeMs)) return false;
        m_audioKind = m_outFormat.audioDecoderKind;
    }
    m_outFormat.videoDecoderKind = m_videoKind;
    m_outFormat.videoFlags = m_videoFlags;
    if (output != nullptr) *output = m_outFormat;
    auto queue = std::make_shared<DecodedSampleQueue>(m_streamListener, kSampleBufferBytes, kSampleBufferCount);
    queue->SetBytesPerSecond(int32_t(m_outFormat.rate) * m_outFormat.channels * m_outFormat.bytesPerSample);
    {
        std::lock_guard<std::mutex> lock(m_sampleLock);
        m_sampleQueue = queue;
    }
    m_audioRun = m_videoRun = true;
    StartAudio();
    bool hasVideo = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_videoLock);
        hasVideo = m_videoAdapter != nullptr;
    }
    if (hasVideo) StartVideo();
    return true;
}

bool AsyncAVDecoder::QueueSample(MediaSample* sample, bool) {
    if (sample == nullptr) return false;
    const int32_t limit = m_queueLimitMs;
    switch (sample->type) {
    case kSampleAudio:
    case kSampleEmptyAudio:
    case kSampleAudioCodecChange:
        if (limit != 0 && m_audioQueue.GetSpan() >= limit) return false;
        m_audioQueue.Push(sample);
        return true;
    case kSampleVideo:
    case kSampleVideoCodecChange:
        if (limit != 0 && m_videoQueue.GetSpan() >= limit && sample->timestamp > m_playbackTimeMs) return false;
        m_videoQueue.Push(sample);
        if (m_videoQueue.GetSpan() <= 0) m_wakeEvent.Signal();
        return true;
    default:
        PlayerTrace("AsyncAVDecoder Unknown payload, dropped to the floor.\n");
        sample->Release();
        return true;
    }
}

void AsyncAVDecoder::GetStatus(DecoderStatus* status) {
    if (status == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
    if (m_videoAdapter != nullptr) m_videoAdapter->GetStatus(status);
    status->audioBytes = m_audioQueue.GetTotalBytes();
    status->videoBytes = m_videoQueue.GetTotalBytes();
    status->droppedFrames += (m_frameQueue != nullptr ? m_frameQueue->droppedFrames() : 0) + m_skippedMessages;
    status->frameRate = 0;
}

void AsyncAVDecoder::EndOfData() {
    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
    m_endOfStream = true;
    m_audioEndSent = m_videoEndSent = false;
}

void AsyncAVDecoder::SetBufferTime(int32_t ms) {
    const int32_t old = m_queueLimitMs.exchange(ms);
    if (old == 0 && ms != 0 && m_audioCodec != int32_t(kNoCodec) && !m_audioRun) {
        StopAudio();
        m_audioRun = true;
        StartAudio();
    }
}

bool AsyncAVDecoder::CanSwitchCodec(const StreamDescription* format, const AudioFormat*) {
    bool hasVideo = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_videoLock);
        hasVideo = m_videoAdapter != nullptr;
    }
    if (hasVideo || format == nullptr || format->videoCodec == int32_t(kNoCodec)) return true;
    std::lock_guard<std::mutex> control(m_controlLock);
    m_videoRun = false;
    m_wakeEvent.Signal();
    StopVideo();
    {
        std::lock_guard<std::recursive_mutex> lock(m_videoLock);
        const int32_t queueLimit = m_format.queueLimitMs;
        m_format = *format;
        m_format.listener = m_streamListener;
        m_format.queueLimitMs = queueLimit;
    }
    SelectVideoAdapter(0);
    m_videoRun = true;
    StartVideo();
    return true;
}

void AsyncAVDecoder::SetDisplayFlags(uint8_t flags) {
    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
    m_format.videoOptions = flags;
    if (m_videoAdapter != nullptr) m_videoAdapter->SetDisplayFlags(flags);
}

void AsyncAVDecoder::StartAudio() { m_audioThread.Start(&AsyncAVDecoder::AudioEntry, this, 0, nullptr); }

void AsyncAVDecoder::StartVideo() { m_videoThread.Start(&AsyncAVDecoder::VideoEntry, this, 0, nullptr); }

// Stop raises the thread's stop request itself, and only while it runs (a request left on a
// stopped thread would keep it from starting again).
void AsyncAVDecoder::StopAudio() { m_audioThread.Stop(kThreadStopMs); }

void AsyncAVDecoder::StopVideo() {
    m_wakeEvent.Signal();
    m_videoThread.Stop(kThreadStopMs);
}

void AsyncAVDecoder::Seek(int32_t timeMs) {
    std::lock_guard<std::mutex> control(m_controlLock);
    PlayerTrace("AsyncAVDecoder::Seek(%d)\n", timeMs);
    m_audioRun = m_videoRun = false;
    m_wakeEvent.Signal();
    StopAudio();
    StopVideo();
    m_audioQueue.Flush(false);
    m_videoQueue.Flush(false);
    if (auto queue = SampleQueue()) queue->Flush();
    if (m_frameQueue != nullptr) m_frameQueue->Flush();
    if (m_audioAdapter != nullptr) m_audioAdapter->Seek(timeMs);
    {
        std::lock_guard<std::recursive_mutex> lock(m_videoLock);
        if (m_videoAdapter != nullptr) m_videoAdapter->Seek(timeMs);
    }
    m_endOfStream = m_audioEndSent = m_videoEndSent = false;
    m_audioRun = m_videoRun = true;
    m_playbackTimeMs = timeMs;
    m_seekTimeMs = timeMs;
    StartAudio();
    StartVideo();
}

void AsyncAVDecoder::Stop(bool keepVideoAdapter) {
    m_audioRun = m_videoRun = false;
    m_wakeEvent.Signal();
    StopAudio();
    StopVideo();
    {
        std::lock_guard<std::mutex> lock(m_sampleLock);
        m_sampleQueue.reset();
    }
    if (m_audioAdapter != nullptr) m_audioAdapter->Release();
    m_audioAdapter = nullptr;
    if (!keepVideoAdapter) {
        AVDecoder* old = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(m_videoLock);
            old = m_videoAdapter;
            m_videoAdapter = nullptr;
            m_videoRow = -1;
        }
        if (old != nullptr) old->Release();
    }
    if (m_savedSequenceHeader != nullptr) m_savedSequenceHeader->Release();
    m_savedSequenceHeader = nullptr;
}

bool AsyncAVDecoder::Suspend(bool keepRunning) {
    if (!keepRunning) Stop(true);
    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
    return m_videoAdapter != nullptr ? m_videoAdapter->Suspend(keepRunning) : true;
}

bool AsyncAVDecoder::GetFrame(int32_t timeMs, FrameRecord* frame, bool force) {
    if (frame == nullptr) return false;
    if (timeMs != kLatestTime) m_playbackTimeMs = timeMs;
    if (m_format.decodePath == StreamDescription::kPathQueued && (m_videoFlags & AudioFormat::kVideoOwnFrames) == 0)
        return m_frameQueue != nullptr && m_frameQueue->Get(timeMs, frame, force);
    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
    if (m_videoAdapter == nullptr || !m_videoAdapter->GetFrame(timeMs, frame, force)) return false;
    // An adapter marks the frames it hands out as its own; any other producer is a fault.
    if (frame->producer != nullptr && frame->producer != m_videoAdapter)
        ReportAssertFailure(kSourceFile, kAssertFrameHasProducer);
    frame->producer = m_videoAdapter;
    m_videoAdapter->AddRef();
    return true;
}

void AsyncAVDecoder::ReleaseFrame(FrameRecord* frame) {
    if (frame == nullptr) return;
    if (frame->producer == nullptr) {
        if (frame->HoldsAnything()) ReportAssertFailure(kSourceFile, kAssertReleasedFrameNotEmpty);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_videoLock);
        AVDecoder* producer = frame->producer;
        frame->producer = nullptr;
        producer->ReleaseFrame(frame);
        producer->Release();
    }
    m_wakeEvent.Signal();
}

void AsyncAVDecoder::ReadAudio(AudioReadRequest* request) {
    if (request == nullptr) return;
    request->delivered = 0;
    auto queue = SampleQueue();
    if (!queue) return;
    int32_t time = request->timeMs;
    request->delivered = queue->Read(request->buffer, request->wanted, &time);
    request->timeMs = time;
}

void AsyncAVDecoder::GetVideoSize(int32_t* width, int32_t* height) {
    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
    if (m_videoAdapter != nullptr) m_videoAdapter->GetVideoSize(width, height);
}

bool AsyncAVDecoder::GetCodecInfo(char* text, int32_t capacity) {
    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
    return m_videoAdapter != nullptr && m_videoAdapter->GetCodecInfo(text, capacity);
}

void AsyncAVDecoder::ReportKinds() {
    if (StreamListener() != nullptr) StreamListener()->OnDecoderKind(m_audioKind, m_videoKind);
}

bool AsyncAVDecoder::AudioPass(MediaSample** pending) {
    auto queue = SampleQueue();
    if (!queue) return false;
    bool busy = false;
    for (;;) {
        bool produced = false;
        do {
            produced = false;
            int32_t length = 0;
            uint8_t* region = queue->ReserveWrite(&length);
            if (region == nullptr) break;
            AudioReadRequest request{region, length, 0, 0};
            m_audioAdapter->ReadAudio(&request);
            queue->CommitWrite(request.timeMs, request.delivered);
            produced = request.delivered > 0;
            busy = busy || produced;
        } while (produced && queue->freeBytes() > 0);
        if (queue->freeBytes() <= 0) return busy;
        if (*pending == nullptr) *pending = m_audioQueue.PopFront();
        MediaSample* message = *pending;
        if (message == nullptr) return busy;
        const int32_t time = message->timestamp;
        switch (message->type) {
        case kSampleAudio:
            if (!m_audioAdapter->QueueSample(message, true)) return busy;
            *pending = nullptr;
            busy = true;
            break;
        case kSampleAudioCodecChange: {
            int32_t length = 0;
            if (queue->ReserveWrite(&length) == nullptr) return busy;
            const int32_t codec = int32_t(message->markerCodec);
            PlayerTrace("AsyncAVDecoder:Audio Codec changed from %x to %x.\n", m_audioCodec.load(), codec);
            m_audioCodec = codec;
            m_outFormat.rate = message->markerFormat.rate;
            m_outFormat.channels = message->markerFormat.channels;
            m_outFormat.bytesPerSample = message->markerFormat.bytesPerSample;
            if (codec != int32_t(kNoCodec)) {
                StreamDescription next;
                {
                    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
                    next = m_format;
                }
                next.audioCodec = AdapterSoundFormat(codec, m_outFormat);
                next.videoCodec = int32_t(kNoCodec);
                next.decodePath = StreamDescription::kPathQueued;
                if (!m_audioAdapter->CanSwitchCodec(&next, &m_outFormat))
                    ReportAssertFailure(kSourceFile, kAssertReconfigureRefused);
            }
            if (!m_audioAdapter->QueueSample(message, true)) {
                queue->CommitWrite(time, 0);  // the reservation is kept for the next pass
                return busy;
            }
            *pending = nullptr;
            queue->CommitFormatMark(time, m_outFormat);
            ReportKinds();
            busy = true;
            break;
        }
        case kSampleEmptyAudio: {
            int32_t length = 0;
            if (queue->ReserveWrite(&length) == nullptr) return busy;
            queue->CommitTimeMark(time);
            message->Release();
            *pending = nullptr;
            busy = true;
            break;
        }
        default:
            message->Release();
            *pending = nullptr;
            break;
        }
        if (queue->freeBytes() <= 0) return busy;
    }
}

void AsyncAVDecoder::AudioThreadMain() {
    MediaSample* pending = nullptr;
    while (m_audioRun && m_audioAdapter != nullptr && !m_audioThread.IsStopRequested()) {
        if (AudioPass(&pending)) continue;
        // The end goes to the adapter once the last message did too, not while one waits.
        if (m_endOfStream && !m_audioEndSent && pending == nullptr && m_audioQueue.GetTotalBytes() == 0 &&
            m_audioCodec != int32_t(kNoCodec)) {
            m_audioAdapter->EndOfData();
            m_audioEndSent = true;
        }
        SleepMilliseconds(kAudioIdleMs);
    }
    if (pending != nullptr) pending->Release();
    m_audioRun = false;
}

void AsyncAVDecoder::OnDecoderError(int32_t kind, int32_t code) {
    if (kind == kSampleVideo && code == kDecodeErrorFailed) {
        PlayerTrace("AsyncAVDecoder: HW Video decoder failed: Switching to Software.\n");
        AVDecoder* old = nullptr;
        int32_t nextRow = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(m_videoLock);
            old = m_videoAdapter;
            nextRow = m_videoRow + 1;
            m_videoAdapter = nullptr;
            m_videoRow = -1;
        }
        if (old != nullptr) {
            old->Release();
            if (SelectVideoAdapter(nextRow)) {
                if (m_savedSequenceHeader != nullptr) {
                    m_savedSequenceHeader->AddRef();
                    if (!m_videoAdapter->QueueSample(m_savedSequenceHeader, true)) m_savedSequenceHeader->Release();
                }
                m_hwFallbackDone = true;
                ReportKinds();
                if (StreamListener() != nullptr) StreamListener()->OnReplayGop();
                return;
            }
        }
        ReportAssertFailure(kSourceFile, kAssertNoReplacement);
    }
    if (StreamListener() != nullptr) StreamListener()->OnDecodeError(kind, code);
}

bool AsyncAVDecoder::HandleVideoMessage(MediaSample** pending) {
    MediaSample* message = *pending;
    AVDecoder* adapter = m_videoAdapter;  // replaced only by this thread
    if (message->type == kSampleVideoCodecChange) {
        const int32_t codec = int32_t(message->markerCodec);
        const int32_t stored = m_format.videoCodec;
        PlayerTrace("AsyncAVDecoder:Video Codec changed from %x to %x.\n", stored, codec);
        bool restart = false;
        if (codec != stored) {
            m_hwFallbackDone = false;
            restart = true;
        } else if (m_videoKind == kDecoderKindSoftware && m_hwFallbackDone && m_restartedChange != message) {
            // Once only: a selection that lands on a software adapter again gets the message.
            restart = true;
            m_restartedChange = message;
        }
        if (!restart) {
            if (!adapter->QueueSample(message, true)) return false;
            if (m_restartedChange == message) m_restartedChange = nullptr;
            *pending = nullptr;
            return true;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(m_videoLock);
            m_format.videoCodec = codec;
            m_videoAdapter = nullptr;
            m_videoRow = -1;
        }
        adapter->EndOfData();
        adapter->Release();
        SelectVideoAdapter(0);
        ReportKinds();
        return true;  // the message stays pending for the new adapter
    }
    if (m_format.videoCodec == kVideoCodecAvc && message->length >= 2 && message->payload != nullptr &&
        message->payload[1] == kAvcSequenceHeaderType) {
        message->AddRef();
        if (m_savedSequenceHeader != nullptr) m_savedSequenceHeader->Release();
        m_savedSequenceHeader = message;
    }
    if (adapter->QueueSample(message, true)) {
        *pending = nullptr;
        return true;
    }
    const int32_t code = m_listener->lastVideoError;
    if (code == 0) return false;
    m_listener->lastVideoError = 0;
    OnDecoderError(kSampleVideo, code);
    return false;
}

void AsyncAVDecoder::VideoThreadMain() {
    MediaSample* pending = nullptr;
    while (m_videoRun && !m_videoThread.IsStopRequested()) {
        if (m_videoAdapter == nullptr) break;
        while (m_frameQueue->readyCount() < kFrameCount && m_videoRun && m_videoAdapter != nullptr) {
            if (m_format.decodePath == StreamDescription::kPathQueued &&
                (m_videoFlags & AudioFormat::kVideoOwnFrames) == 0) {
                while (m_frameQueue->readyCount() < kFrameCount) {
                    FrameRecord frame;
                    if (!m_videoAdapter->GetFrame(m_playbackTimeMs, &frame, true)) break;
                    if (frame.producer != nullptr && frame.producer != m_videoAdapter)
                        ReportAssertFailure(kSourceFile, kAssertFrameHasProducer);
                    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
                    frame.producer = m_videoAdapter;
                    m_videoAdapter->AddRef();
                    if (!m_frameQueue->Put(frame, m_playbackTimeMs)) ReleaseFrame(&frame);
                }
            }
            if (pending == nullptr) {
                int32_t dropped = 0;
                pending = m_videoQueue.PopForTime(m_playbackTimeMs, &dropped);
                m_skippedMessages += dropped;
                if (pending == nullptr) break;
            }
            if (!HandleVideoMessage(&pending)) break;
        }
        if (m_endOfStream && !m_videoEndSent && pending == nullptr && m_videoQueue.GetTotalBytes() == 0 &&
            m_videoAdapter != nullptr) {
            m_videoAdapter->EndOfData();
            m_videoEndSent = true;
        }
        const bool room = m_frameQueue->readyCount() < kFrameCount;
        m_wakeEvent.Wait(pending != nullptr && room ? kVideoRetryMs : kVideoIdleMs);
    }
    if (pending != nullptr) pending->Release();
    m_videoRun = false;
}

void AsyncAVDecoder::OwnListener::OnDecoderKind(int32_t audioKind, int32_t videoKind) {
    if (audioKind == 0) audioKind = m_decoder->m_audioKind;
    if (videoKind == 0) videoKind = m_decoder->m_videoKind;
    m_decoder->m_audioKind = audioKind;
    m_decoder->m_videoKind = videoKind;
    if (m_decoder->StreamListener() != nullptr) m_decoder->StreamListener()->OnDecoderKind(audioKind, videoKind);
}

void AsyncAVDecoder::OwnListener::OnEndOfData(int32_t kind) {
    if (m_decoder->m_endOfStream && m_decoder->StreamListener() != nullptr)
        m_decoder->StreamListener()->OnEndOfData(kind);
}

void AsyncAVDecoder::OwnListener::OnDimensions(int32_t width, int32_t height) {
    if (m_decoder->StreamListener() != nullptr) m_decoder->StreamListener()->OnDimensions(width, height);
}

void AsyncAVDecoder::OwnListener::OnAudioFormat(int32_t, const AudioFormat*) {
    ReportAssertFailure(kSourceFile, kAssertFormatChange);
}

void AsyncAVDecoder::OwnListener::OnDecodeError(int32_t kind, int32_t code) {
    if (kind == kSampleAudio)
        lastAudioError = code;
    else
        lastVideoError = code;
}

void AsyncAVDecoder::OwnListener::OnState(int32_t newState) {
    if (m_decoder->StreamListener() != nullptr) m_decoder->StreamListener()->OnState(newState);
}

void AsyncAVDecoder::OwnListener::SetValue(int32_t newValue) {
    if (m_decoder->StreamListener() != nullptr) m_decoder->StreamListener()->SetValue(newValue);
}

void AsyncAVDecoder::OwnListener::OnFlushFrame() {
    if (m_decoder->m_frameQueue != nullptr) m_decoder->m_frameQueue->Flush();
    if (m_decoder->StreamListener() != nullptr) m_decoder->StreamListener()->OnFlushFrame();
}

void AsyncAVDecoder::OwnListener::RequestExclusive(int32_t a, int32_t b, int32_t c) {
    if (m_decoder->StreamListener() != nullptr) m_decoder->StreamListener()->RequestExclusive(a, b, c);
}

void AsyncAVDecoder::OwnListener::OnFirstFrame() {
    if (m_decoder->StreamListener() != nullptr) m_decoder->StreamListener()->OnFirstFrame();
}

void AsyncAVDecoder::OwnListener::SetClockResetAllowed(bool allowed) {
    if (m_decoder->StreamListener() != nullptr) m_decoder->StreamListener()->SetClockResetAllowed(allowed);
}
