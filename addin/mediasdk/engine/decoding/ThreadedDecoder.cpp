#include "mediasdk/engine/decoding/ThreadedDecoder.h"

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {

constexpr int64_t kShortWait = 10 * kNanosPerMs;
constexpr int64_t kLongWait = 1000 * kNanosPerMs;
constexpr int32_t kPassthroughKindA = 13;
constexpr int32_t kPassthroughKindB = 14;
constexpr int32_t kAudioKind = 1;
constexpr int32_t kVideoKind = 2;

const int32_t kVideoCodecs[] = {kCodecH264, kNoCodec};
const int32_t kAudioCodecs[] = {kCodecMP3, kCodecAAC, 12, 9, 10, kCodecPCM, kCodecAC3, kCodecEAC3, kNoCodec};

int32_t copyCodecs(const int32_t* codecs, int32_t count, int32_t* out, int32_t capacity) {
    if (out == nullptr || capacity <= 0) return 0;
    const int32_t n = count < capacity ? count : capacity;
    for (int32_t i = 0; i < n; ++i) out[i] = codecs[i];
    return n;
}

bool isPassthroughKind(int32_t kind) { return kind == kPassthroughKindA || kind == kPassthroughKindB; }

}  // namespace

// ---- InnerListener ----

void InnerListener::videoDecoderChanged(int32_t infoA, int32_t infoB) {
    {
        kernel::MutexLocker hold(&m_owner->m_frameLock);
        if (infoA == 0) infoA = m_owner->m_output.videoInfoA;
        if (infoB == 0) infoB = m_owner->m_output.videoInfoB;
        m_owner->m_output.videoInfoA = infoA;
        m_owner->m_output.videoInfoB = infoB;
    }
    if (DecoderListener* listener = outer.load()) listener->videoDecoderChanged(infoA, infoB);
}

void InnerListener::endOfStream(int32_t kind) {
    {
        kernel::MutexLocker hold(&m_owner->m_frameLock);
        if (!m_owner->m_eosRequested) return;
        if (kind == kVideoKind) m_owner->m_videoDrained = true;
        if (kind == kAudioKind) m_owner->m_audioDrained = true;
    }
    m_owner->m_videoWake.set();
    m_owner->m_audioWake.set();
}

void InnerListener::audioFormatChanged(const AudioFormat* format) {
    if (format == nullptr) return;
    {
        kernel::MutexLocker hold(&m_owner->m_frameLock);
        m_owner->m_pendingAudioFormat = *format;
        m_owner->m_audioFormatPending = true;
        OutputFormat& output = m_owner->m_output;
        if (format->sampleRate != 0) output.sampleRate = format->sampleRate;
        if (format->channels != 0) output.channels = format->channels;
        if (format->bytesPerSample != 0) output.bytesPerSample = format->bytesPerSample;
        if (m_owner->m_pcm != nullptr)
            m_owner->m_pcm->setBytesPerSecond(output.sampleRate * output.channels * output.bytesPerSample);
    }
    if (isPassthroughKind(format->outputKind)) {
        m_owner->m_audioPassthrough = true;
        if (DecoderListener* listener = outer.load()) listener->audioFormatChanged(format);
    }
}

void InnerListener::error(int32_t kind, int32_t code, int64_t value, bool internal) {
    if (!internal) {
        if (DecoderListener* listener = outer.load()) listener->error(kind, code, value, internal);
        return;
    }
    errorValue = value;
    if (kind == kAudioKind)
        audioError = code;
    else
        videoError = code;
}

void InnerListener::notify(int32_t which, int64_t value) {
    if (which == kNotificationUnused) return;
    if (which == kNotificationFramesStale) {
        kernel::MutexLocker hold(&m_owner->m_frameLock);
        m_owner->m_readyFrames->clear();
    }
    if (DecoderListener* listener = outer.load()) listener->notify(which, value);
}

// ---- lifecycle ----

void ThreadedDecoder::install() { MediaEngine::setComponentConstructor(kThreadedDecoderType, &construct); }

MediaComponent* ThreadedDecoder::construct(MediaEngine*) { return new ThreadedDecoder(); }

ThreadedDecoder::ThreadedDecoder()
    : m_readyFrames(new ReadyFrameQueue(kReadyFrameLimit, this)), m_inner(new InnerListener(this)) {
    kernel::Thread::create(&m_audioThread);
    kernel::Thread::create(&m_videoThread);
    (void)kernel::Thread::setPriority(&m_audioThread, kAudioThreadPriority);
}

ThreadedDecoder::~ThreadedDecoder() {
    reset(false);
    {
        kernel::MutexLocker hold(&m_frameLock);
        delete m_readyFrames;
        m_readyFrames = nullptr;
    }
    delete m_inner;
    storeDescription(StreamDescription{kNoCodec, kNoCodec, 0, false});
    kernel::Thread::destroy(&m_audioThread);
    kernel::Thread::destroy(&m_videoThread);
}

void ThreadedDecoder::reset(bool keepVideo) {
    stopThreads(true, true);
    PcmBufferPool* pool;
    {
        kernel::MutexLocker hold(&m_frameLock);
        pool = m_pcm;
        m_pcm = nullptr;
    }
    delete pool;
    if (m_audioDecoder != nullptr) m_audioDecoder->release();
    m_audioDecoder = nullptr;
    if (!keepVideo) {
        setVideoDecoder(nullptr);
        m_videoRow = -1;
    }
    dropHeldSamples();
}

void ThreadedDecoder::startThreads(bool audio, bool video) {
    if (audio && m_audioDecoder != nullptr && !m_audioRunning) {
        if (m_audioStarted) (void)kernel::Thread::join(&m_audioThread, kernel::kWaitForever);
        m_audioRunning = true;
        m_audioStarted = kernel::Thread::start(&m_audioThread, "AudioDecodeThread", &audioMain, this);
        if (!m_audioStarted) m_audioRunning = false;
    }
    if (video && videoDecoder() != nullptr && !m_videoRunning) {
        if (m_videoStarted) (void)kernel::Thread::join(&m_videoThread, kernel::kWaitForever);
        m_videoRunning = true;
        m_videoStarted = kernel::Thread::start(&m_videoThread, "VideoDecodeThread", &videoMain, this);
        if (!m_videoStarted) m_videoRunning = false;
    }
}

void ThreadedDecoder::stopThreads(bool audio, bool video) {
    if (audio) {
        m_audioRunning = false;
        m_audioWake.set();
        if (m_audioStarted) (void)kernel::Thread::join(&m_audioThread, kernel::kWaitForever);
        m_audioStarted = false;
    }
    if (video) {
        m_videoRunning = false;
        m_videoWake.set();
        if (m_videoStarted) (void)kernel::Thread::join(&m_videoThread, kernel::kWaitForever);
        m_videoStarted = false;
    }
}

void ThreadedDecoder::storeDescription(const StreamDescription& description) {
    if (description.firstReference != nullptr) description.firstReference->addRef();
    if (description.secondReference != nullptr) description.secondReference->addRef();
    if (m_description.firstReference != nullptr) m_description.firstReference->release();
    if (m_description.secondReference != nullptr) m_description.secondReference->release();
    kernel::MutexLocker hold(&m_frameLock);
    m_description = description;
}

StreamDescription ThreadedDecoder::description() {
    kernel::MutexLocker hold(&m_frameLock);
    return m_description;
}

void ThreadedDecoder::dropHeldSamples() {
    for (uint32_t i = 0; i < m_heldSamples.count(); ++i) m_heldSamples[i]->release();
    m_heldSamples.clear();
    if (m_videoConfig != nullptr) m_videoConfig->release();
    m_videoConfig = nullptr;
}

void ThreadedDecoder::setVideoDecoder(MediaDecoder* decoder) {
    MediaDecoder* old;
    {
        kernel::MutexLocker hold(&m_frameLock);
        old = m_videoDecoder;
        m_videoDecoder = decoder;
    }
    if (old != nullptr) old->release();
}

MediaDecoder* ThreadedDecoder::videoDecoder() {
    kernel::MutexLocker hold(&m_frameLock);
    return m_videoDecoder;
}

OutputFormat ThreadedDecoder::outputFormat() {
    kernel::MutexLocker hold(&m_frameLock);
    return m_output;
}

bool ThreadedDecoder::framesCollected() {
    kernel::MutexLocker hold(&m_frameLock);
    return m_description.mode == kModeReadyFrames && (m_output.videoFlags & kVideoSelfPresenting) == 0;
}

void ThreadedDecoder::roundDone() {
    if (DecodeRoundObserver* observer = m_roundObserver.load()) observer->roundDone();
}

// ---- selection and open ----

bool ThreadedDecoder::getCapabilities(int32_t, DecoderCapabilities* capabilities) {
    if (capabilities == nullptr) return false;
    capabilities->videoCount = copyCodecs(kVideoCodecs, 2, capabilities->videoCodecs, capabilities->videoCapacity);
    capabilities->audioCount = copyCodecs(kAudioCodecs, 9, capabilities->audioCodecs, capabilities->audioCapacity);
    capabilities->kind = 2;
    capabilities->filled = true;
    return true;
}

bool ThreadedDecoder::selectVideo(const StreamDescription& description, int32_t startRow) {
    if (description.videoCodec == kNoCodec) return true;
    StreamDescription copy = description;
    copy.audioCodec = kNoCodec;
    copy.listener = m_inner;
    OutputFormat videoOutput;
    MediaDecoder* decoder = nullptr;
    if (m_decoderProvider != nullptr && startRow == -1 && !description.restricted) {
        decoder = m_decoderProvider->createVideoDecoder(description.videoCodec);
        if (decoder != nullptr && !decoder->open(&copy, &videoOutput)) {
            decoder->release();
            decoder = nullptr;
        }
        m_videoRow = -1;
    } else if (engine() != nullptr) {
        int32_t row = startRow < 0 ? 0 : startRow;
        decoder = dynamic_cast<MediaDecoder*>(MediaEngine::chooseDecoder(engine(), &copy, &videoOutput, &row));
        m_videoRow = decoder != nullptr ? row : -1;
    }
    if (decoder == nullptr) return false;
    {
        kernel::MutexLocker hold(&m_frameLock);
        m_output.videoInfoB = videoOutput.videoInfoB;
        m_output.videoFlags = videoOutput.videoFlags;
    }
    m_inner->videoError = 0;
    if (m_startTime != 0) decoder->flush(m_startTime);
    setVideoDecoder(decoder);
    return true;
}

bool ThreadedDecoder::open(const StreamDescription* description, void* extra) {
    if (description == nullptr || description->mode == kModeRefused) return false;
    kernel::MutexLocker control(&m_controlLock);
    reset(false);
    m_currentTime = 0;
    m_startTime = 0;
    m_maxQueuedMs = description->maxQueuedMs;
    {
        kernel::MutexLocker hold(&m_frameLock);
        m_eosRequested = m_eosNotified = m_audioEosSent = m_videoEosSent = m_audioDrained = m_videoDrained = false;
        m_output = extra != nullptr ? *static_cast<OutputFormat*>(extra) : OutputFormat{};
    }
    m_noFrameYet = true;
    m_audioAccepted = false;
    m_audioPassthrough = false;
    m_audioFormatPending = false;
    m_inner->outer = description->listener;

    const bool hasAudio = description->audioCodec != kNoCodec;
    if (!selectVideo(*description, -1) && !hasAudio) {
        reset(false);
        return false;
    }
    m_inner->audioError = 0;

    OutputFormat output = outputFormat();
    if (hasAudio) {
        StreamDescription copy = *description;
        copy.videoCodec = kNoCodec;
        copy.mode = kModeReadyFrames;
        copy.listener = m_inner;
        int32_t row = 0;
        MediaDecoder* decoder = nullptr;
        if (engine() != nullptr)
            decoder = dynamic_cast<MediaDecoder*>(MediaEngine::chooseDecoder(engine(), &copy, &output, &row));
        // chooseDecoder has opened what it found; the fallback component still needs its open.
        if (decoder == nullptr && engine() != nullptr) {
            decoder = dynamic_cast<MediaDecoder*>(engine()->createComponent(kAudioDecoder));
            if (decoder != nullptr && !decoder->open(&copy, &output)) {
                decoder->release();
                decoder = nullptr;
            }
        }
        if (decoder == nullptr) {
            reset(false);
            return false;
        }
        m_audioDecoder = decoder;
        kernel::MutexLocker hold(&m_frameLock);
        m_output.sampleRate = output.sampleRate;
        m_output.channels = output.channels;
        m_output.bytesPerSample = output.bytesPerSample;
    }

    storeDescription(*description);
    DescribedObject* first = m_description.firstReference;
    if (first != nullptr && first->kind() == kSharedObjectKind && first->value() != 0) {
        if (MediaDecoder* video = videoDecoder()) video->setSharedObject(&m_description.secondReference);
        if (m_audioDecoder != nullptr) m_audioDecoder->setSharedObject(&m_description.secondReference);
    }

    output = outputFormat();
    if (extra != nullptr) *static_cast<OutputFormat*>(extra) = output;
    auto* pool = new PcmBufferPool(description->listener, kPcmBufferBytes, kPcmBufferCount);
    pool->setBytesPerSecond(output.sampleRate * output.channels * output.bytesPerSample);
    {
        kernel::MutexLocker hold(&m_frameLock);
        m_pcm = pool;
    }

    startThreads(true, true);
    return videoDecoder() != nullptr || m_audioDecoder != nullptr;
}

// ---- intake ----

bool ThreadedDecoder::push(MediaSample* sample, bool takeOver) {
    if (sample == nullptr) return false;
    const int32_t limit = m_maxQueuedMs;
    if (sample->mediaType == kMediaVideo) {
        if (limit != 0 && m_videoQueue.durationMs() >= limit && sample->time > m_currentTime) return false;
        if (!takeOver) sample->addRef();
        (void)m_videoQueue.push(sample, false);
        m_videoWake.set();
        return true;
    }
    if (sample->mediaType == kMediaAudio) {
        if (sample->kind <= kSampleLastOrdinary && sample->time < m_startTime) {
            if (takeOver) sample->release();
            return true;
        }
        if (limit != 0 && m_audioQueue.durationMs() >= limit) return false;
        if (!takeOver) sample->addRef();
        (void)m_audioQueue.push(sample, false);
        m_audioAccepted = true;
        m_audioWake.set();
        return true;
    }
    if (takeOver) sample->release();
    return true;
}

// ---- video thread ----

void ThreadedDecoder::videoMain(kernel::Thread*, void* self) { static_cast<ThreadedDecoder*>(self)->videoLoop(); }

void ThreadedDecoder::collectFrames() {
    if (!framesCollected()) return;
    MediaDecoder* decoder = m_videoDecoder;
    while (decoder != nullptr && m_readyFrames->count() < uint32_t(kReadyFrameLimit)) {
        FrameEntry entry;
        if (!decoder->takeFrame(m_currentTime, &entry, true)) break;
        kernel::MutexLocker hold(&m_frameLock);
        entry.owner = decoder;
        decoder->addRef();
        m_noFrameYet = false;
        if (!m_readyFrames->insert(entry)) releaseFrame(&entry);
    }
}

bool ThreadedDecoder::videoPass(MediaSample** pending) {
    collectFrames();
    MediaDecoder* decoder = m_videoDecoder;
    if (decoder == nullptr) return false;
    if (*pending == nullptr) {
        int32_t skipped = 0;
        *pending = m_videoQueue.takeForTime(m_currentTime, &skipped);
        m_skippedSamples += skipped;
        if (*pending == nullptr) return false;
    }
    MediaSample* sample = *pending;
    if (sample->kind == kSampleStreamSwitch) {
        dropHeldSamples();
        if (outputFormat().videoInfoB == 1 && m_videoRestarted) {
            m_videoRestarted = false;
            decoder->endOfStream();
            setVideoDecoder(nullptr);
            m_videoRow = -1;
            (void)selectVideo(description(), -1);
            const OutputFormat output = outputFormat();
            if (DecoderListener* outer = listener()) outer->videoDecoderChanged(output.videoInfoA, output.videoInfoB);
            sample->release();
            *pending = nullptr;
            return true;
        }
        sample->addRef();
        if (!decoder->push(sample, true)) {
            sample->release();
            return false;
        }
        sample->release();
        *pending = nullptr;
        return true;
    }
    sample->addRef();
    if (decoder->push(sample, true)) {
        *pending = nullptr;
        if (sample->kind == kSampleAVCConfig || sample->kind == kSampleHEVCConfig) {
            dropHeldSamples();
            m_videoConfig = sample;
        } else {
            if (sample->kind == kSampleKeyFrame) {
                for (uint32_t i = 0; i < m_heldSamples.count(); ++i) m_heldSamples[i]->release();
                m_heldSamples.clear();
            }
            if (!m_heldSamples.append(sample)) sample->release();
        }
        return true;
    }
    sample->release();
    if (m_inner->videoError == 0) return false;
    *pending = nullptr;
    const int32_t code = m_inner->videoError.exchange(0);
    const int64_t value = m_inner->errorValue.exchange(INT64_MAX);
    // Only a next decoder gets the sample again; the same decoder would refuse it for ever.
    if (code == kErrorCannotDecode)
        (void)m_videoQueue.push(sample, true);
    else
        sample->release();
    handleError(kVideoKind, code, value);
    return m_videoDecoder != nullptr;
}

void ThreadedDecoder::handleError(int32_t kind, int32_t code, int64_t value) {
    if (kind == kVideoKind && code == kErrorCannotDecode && m_videoDecoder != nullptr) {
        setVideoDecoder(nullptr);
        if (selectVideo(description(), m_videoRow + 1)) {
            MediaDecoder* decoder = m_videoDecoder;
            if (m_videoConfig != nullptr) {
                m_videoConfig->addRef();
                if (!decoder->push(m_videoConfig, true)) m_videoConfig->release();
            }
            for (uint32_t i = m_heldSamples.count(); i > 0; --i) (void)m_videoQueue.push(m_heldSamples[i - 1], true);
            m_heldSamples.clear();
            m_videoRestarted = true;
            const OutputFormat output = outputFormat();
            if (DecoderListener* outer = listener()) outer->videoDecoderChanged(output.videoInfoA, output.videoInfoB);
            return;
        }
    }
    if (DecoderListener* outer = listener()) outer->error(kind, code, value, true);
}

void ThreadedDecoder::videoLoop() {
    MediaSample* pending = nullptr;
    while (m_videoRunning && m_videoDecoder != nullptr) {
        bool progress = videoPass(&pending);
        while (progress && m_videoRunning && m_readyFrames->count() < uint32_t(kReadyFrameLimit))
            progress = videoPass(&pending);
        if (m_videoDecoder == nullptr) break;
        endOfStreamStep(kVideoSide, pending != nullptr);
        bool eosWaiting;
        {
            kernel::MutexLocker hold(&m_frameLock);
            eosWaiting = m_eosRequested && !m_eosNotified;
        }
        const bool busy = pending != nullptr && m_readyFrames->count() < 2;
        roundDone();
        (void)m_videoWake.wait(busy || eosWaiting ? kShortWait : kLongWait);
    }
    if (pending != nullptr) pending->release();
    m_videoRunning = false;
}

// ---- audio thread ----

void ThreadedDecoder::audioMain(kernel::Thread*, void* self) { static_cast<ThreadedDecoder*>(self)->audioLoop(); }

bool ThreadedDecoder::audioPass(MediaSample** pending) {
    bool produced = false;
    while (m_pcm->freeBytes() > 0) {
        uint8_t* write = nullptr;
        const uint32_t room = m_pcm->acquire(&write);
        if (room == 0) break;
        if (m_audioFormatPending.exchange(false)) {
            AudioFormat format;
            {
                kernel::MutexLocker hold(&m_frameLock);
                format = m_pendingAudioFormat;
            }
            (void)m_pcm->commitFormat(format);
            produced = true;
            continue;
        }
        AudioChunk chunk{write, room, 0, 0};
        m_audioDecoder->readAudio(&chunk);
        if (chunk.produced > room) chunk.produced = 0;  // a decoder that overran says nothing usable
        (void)m_pcm->commit(chunk.time, chunk.produced);
        if (chunk.produced == 0) break;
        produced = true;
    }
    if (produced) return true;

    MediaSample* sample = *pending != nullptr ? *pending : m_audioQueue.pop();
    *pending = nullptr;
    if (sample == nullptr) return false;
    bool taken = false;
    switch (sample->kind) {
    case kSampleAudioConfig:
    case kSampleAudioFrame: taken = m_audioDecoder->push(sample, true); break;
    case kSampleAudioFormatChange: {
        // The audio decoder keeps reporting to the inner listener and sees no video.
        StreamDescription copy = description();
        copy.videoCodec = kNoCodec;
        copy.listener = m_inner;
        if (copy.audioCodec != kNoCodec) (void)m_audioDecoder->reconfigure(&copy);
        taken = m_audioDecoder->push(sample, true);
        if (taken) {
            const OutputFormat output = outputFormat();
            if (DecoderListener* outer = listener()) outer->videoDecoderChanged(output.videoInfoA, output.videoInfoB);
        }
        break;
    }
    case kSampleAudioGap: {
        uint8_t* write = nullptr;
        if (m_pcm->acquire(&write) != 0 && m_pcm->commitGap(sample->time)) {
            sample->release();
            taken = true;
        }
        break;
    }
    default:
        // Nothing decodes other kinds; keeping one pending would stall the audio for good.
        sample->release();
        taken = true;
        break;
    }
    if (const int32_t code = m_inner->audioError.exchange(0)) {
        if (DecoderListener* outer = listener())
            outer->error(kAudioKind, code, m_inner->errorValue.exchange(INT64_MAX), true);
    }
    if (!taken) *pending = sample;
    return taken;
}

void ThreadedDecoder::audioLoop() {
    MediaSample* pending = nullptr;
    while (m_audioRunning && m_audioDecoder != nullptr) {
        while (m_audioRunning && audioPass(&pending)) {
        }
        endOfStreamStep(kAudioSide, pending != nullptr);
        bool eosWaiting;
        {
            kernel::MutexLocker hold(&m_frameLock);
            eosWaiting = m_eosRequested && !m_eosNotified;
        }
        const int32_t limit = m_maxQueuedMs;
        // Without a limit the queue is never full, and an idle thread need not look again soon.
        const bool starved = limit != 0 && m_audioQueue.durationMs() >= limit && m_pcm->filledBytes() == 0;
        roundDone();
        (void)m_audioWake.wait(starved || eosWaiting ? kShortWait : kLongWait);
    }
    if (pending != nullptr) pending->release();
    m_audioRunning = false;
}

// ---- end of stream, flush, reconfigure ----

void ThreadedDecoder::endOfStreamStep(Side side, bool holding) {
    MediaDecoder* sendTo = nullptr;
    bool notify = false;
    {
        kernel::MutexLocker hold(&m_frameLock);
        if (!m_eosRequested) return;
        if (holding) side = kNoSide;
        if (side == kAudioSide && !m_audioEosSent && m_audioDecoder != nullptr &&
            m_description.audioCodec != kNoCodec && m_audioQueue.isEmpty()) {
            m_audioEosSent = true;
            sendTo = m_audioDecoder;
        }
        if (side == kVideoSide && !m_videoEosSent && m_videoDecoder != nullptr &&
            m_description.videoCodec != kNoCodec && m_videoQueue.isEmpty()) {
            m_videoEosSent = true;
            sendTo = m_videoDecoder;
        }
    }
    if (sendTo != nullptr) sendTo->endOfStream();
    {
        kernel::MutexLocker hold(&m_frameLock);
        const bool videoDone = m_videoDecoder == nullptr || (m_videoDrained && m_readyFrames->count() == 0);
        const bool audioDone =
            m_audioDecoder == nullptr ||
            (m_audioDrained && (m_pcm == nullptr || m_pcm->filledBytes() == 0 || m_audioPassthrough));
        if (videoDone && audioDone && !m_eosNotified) {
            m_eosNotified = true;
            notify = true;
        }
    }
    if (notify)
        if (DecoderListener* outer = listener()) outer->endOfStream(kAudioKind);
}

void ThreadedDecoder::endOfStream() {
    {
        kernel::MutexLocker hold(&m_frameLock);
        m_eosRequested = true;
        m_eosNotified = m_audioEosSent = m_videoEosSent = m_videoDrained = false;
        // Without audio queued there is no audio to wait for; the video decoder still gives out
        // the pictures it holds, so a stream without audio keeps its last ones.
        m_audioDrained = !m_audioAccepted;
    }
    m_videoWake.set();
    m_audioWake.set();
    endOfStreamStep(kNoSide);
}

void ThreadedDecoder::flush(int64_t time) {
    bool reportEnd;
    {
        kernel::MutexLocker hold(&m_frameLock);
        reportEnd = m_eosRequested && !m_eosNotified;
    }
    if (reportEnd)
        if (DecoderListener* outer = listener()) outer->endOfStream(kAudioKind);
    kernel::MutexLocker control(&m_controlLock);
    stopThreads(true, true);
    m_audioQueue.clear(true);
    m_videoQueue.clear(true);
    if (m_pcm != nullptr) m_pcm->reset();
    {
        kernel::MutexLocker hold(&m_frameLock);
        m_readyFrames->clear();
    }
    if (m_audioDecoder != nullptr) m_audioDecoder->flush(time);
    if (MediaDecoder* video = videoDecoder()) video->flush(time);
    dropHeldSamples();
    {
        kernel::MutexLocker hold(&m_frameLock);
        m_eosRequested = m_eosNotified = m_audioEosSent = m_videoEosSent = m_audioDrained = m_videoDrained = false;
    }
    m_noFrameYet = true;
    m_audioAccepted = false;
    m_currentTime = time;
    m_startTime = time;
    startThreads(true, true);
}

bool ThreadedDecoder::reconfigure(const StreamDescription* description) {
    if (description == nullptr || videoDecoder() != nullptr || description->videoCodec == kNoCodec) return true;
    kernel::MutexLocker control(&m_controlLock);
    stopThreads(false, true);
    if (videoDecoder() == nullptr) {
        storeDescription(*description);
        (void)selectVideo(*description, -1);
    }
    startThreads(false, true);
    return true;
}

void ThreadedDecoder::setMaxQueuedMs(int32_t ms) {
    kernel::MutexLocker control(&m_controlLock);
    const int32_t old = m_maxQueuedMs.exchange(ms);
    if (old == 0 && ms != 0 && description().audioCodec != kNoCodec && !m_audioRunning) startThreads(true, false);
}

bool ThreadedDecoder::stop(bool keep) {
    if (!keep) {
        kernel::MutexLocker control(&m_controlLock);
        reset(true);
    }
    kernel::MutexLocker hold(&m_frameLock);
    return m_videoDecoder != nullptr ? m_videoDecoder->stop(keep) : true;
}

bool ThreadedDecoder::setDecoderProvider(VideoDecoderProvider* provider) {
    m_decoderProvider = provider;
    return true;
}

// ---- output ----

bool ThreadedDecoder::takeFrame(int64_t time, FrameEntry* out, bool force) {
    if (out == nullptr) return false;
    if (time != kNextFrameTime) m_currentTime = time;
    bool taken;
    if (framesCollected()) {
        bool drained;
        {
            kernel::MutexLocker hold(&m_frameLock);
            drained = m_videoDrained;
        }
        taken = m_readyFrames->take(time, out, force || drained);
    } else {
        kernel::MutexLocker hold(&m_frameLock);
        taken = m_videoDecoder != nullptr && m_videoDecoder->takeFrame(time, out, force);
        if (taken) {
            out->owner = m_videoDecoder;
            m_videoDecoder->addRef();
            m_noFrameYet = false;
        }
    }
    if (taken) m_videoWake.set();
    return taken;
}

bool ThreadedDecoder::peekFrameTime(int64_t* time) {
    kernel::MutexLocker hold(&m_frameLock);
    if (m_readyFrames->peekTime(time)) return true;
    return m_videoDecoder != nullptr && m_videoDecoder->peekFrameTime(time);
}

void ThreadedDecoder::releaseFrame(FrameEntry* frame) {
    if (frame == nullptr || frame->owner == nullptr) return;
    {
        kernel::MutexLocker hold(&m_frameLock);
        CountedObject* owner = frame->owner;
        if (auto* decoder = dynamic_cast<MediaDecoder*>(owner)) decoder->releaseFrame(frame);
        frame->owner = nullptr;
        owner->release();
    }
    m_videoWake.set();
}

void ThreadedDecoder::readAudio(AudioChunk* chunk) {
    if (chunk == nullptr || m_pcm == nullptr) return;
    chunk->produced = m_pcm->read(chunk->data, chunk->capacity, &chunk->time);
    if (chunk->produced != 0) m_audioWake.set();
}

void ThreadedDecoder::getStatistics(DecoderStatistics* statistics) {
    if (statistics == nullptr) return;
    kernel::MutexLocker hold(&m_frameLock);
    if (m_videoDecoder != nullptr) m_videoDecoder->getStatistics(statistics);
    statistics->audioQueuedBytes = m_audioQueue.bytes();
    statistics->videoQueuedBytes = m_videoQueue.bytes();
    statistics->droppedFrames += m_readyFrames->droppedCount();
    statistics->reserved = 0;
}

intptr_t ThreadedDecoder::audioPassThrough(int32_t operation, intptr_t argument) {
    return m_audioDecoder != nullptr ? m_audioDecoder->audioPassThrough(operation, argument) : 0;
}

intptr_t ThreadedDecoder::videoPassThrough(int32_t operation, intptr_t argument) {
    kernel::MutexLocker hold(&m_frameLock);
    return m_videoDecoder != nullptr ? m_videoDecoder->videoPassThrough(operation, argument) : 0;
}

bool ThreadedDecoder::hasCapability(int32_t which) {
    if (MediaDecoder* video = videoDecoder())
        if (!video->hasCapability(which)) return false;
    if (m_audioDecoder != nullptr && !m_audioDecoder->hasCapability(which)) return false;
    return true;
}

}  // namespace mediasdk
