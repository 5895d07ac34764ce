#include "mediasdk/playback/SampleTimeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {

constexpr int32_t kKindProfileSwitch = 17;
constexpr int32_t kFlagTimelineCopy = 1;
constexpr int32_t kMediaFrameKindLimit = 8;
constexpr int kStepBackNodes = 5;
constexpr int kStepCandidates = 10;

// A configuration counts only on the media type it configures: a mislabelled sample must not end
// up in the other type's queue.
bool isVideoConfig(const MediaSample* s) {
    return s->mediaType == kMediaVideo && (s->kind == kSampleAVCConfig || s->kind == kSampleHEVCConfig);
}
bool isAudioConfig(const MediaSample* s) { return s->mediaType == kMediaAudio && s->kind == kSampleAudioConfig; }
bool isMediaFrame(const MediaSample* s) { return s->kind < kMediaFrameKindLimit; }
bool validType(int32_t mediaType) { return mediaType >= 0 && mediaType < 4; }

bool payloadDiffers(const MediaSample* a, const MediaSample* b) {
    if (a->size != b->size) return true;
    if (a->size <= 0) return false;
    if (a->data == nullptr || b->data == nullptr) return a->data != b->data;
    return std::memcmp(a->data, b->data, size_t(a->size)) != 0;
}

void replaceCounted(MediaSample** slot, MediaSample* sample) {
    if (*slot == sample) return;
    if (sample != nullptr) sample->addRef();
    if (*slot != nullptr) (*slot)->release();
    *slot = sample;
}

}  // namespace

// ---- SampleQueue ----

SampleTimeline::SampleQueue::~SampleQueue() {
    clear();
    if (configSample != nullptr) configSample->release();
    for (uint32_t i = 0; i < m_free.count(); ++i) delete m_free[i];
}

SampleTimeline::Node* SampleTimeline::SampleQueue::newNode(MediaSample* sample) {
    Node* node;
    if (m_free.count() > 0) {
        node = m_free[m_free.count() - 1];
        m_free.removeAt(m_free.count() - 1);
    } else {
        node = new Node;
    }
    node->sample = sample;
    node->prev = node->next = nullptr;
    return node;
}

void SampleTimeline::SampleQueue::freeNode(Node* node) {
    // A full free list cannot take the node: it goes back to the heap instead of being dropped.
    if (!m_free.append(node)) delete node;
}

SampleTimeline::Node* SampleTimeline::SampleQueue::append(MediaSample* sample) { return insertBefore(nullptr, sample); }

SampleTimeline::Node* SampleTimeline::SampleQueue::prepend(MediaSample* sample) { return insertAfter(nullptr, sample); }

SampleTimeline::Node* SampleTimeline::SampleQueue::insertAfter(Node* at, MediaSample* sample) {
    Node* node = newNode(sample);
    node->prev = at;
    node->next = at != nullptr ? at->next : m_head;
    if (node->next != nullptr)
        node->next->prev = node;
    else
        m_tail = node;
    if (at != nullptr)
        at->next = node;
    else
        m_head = node;
    return node;
}

SampleTimeline::Node* SampleTimeline::SampleQueue::insertBefore(Node* at, MediaSample* sample) {
    return insertAfter(at != nullptr ? at->prev : m_tail, sample);
}

MediaSample* SampleTimeline::SampleQueue::remove(Node* node) {
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        m_head = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        m_tail = node->prev;
    MediaSample* sample = node->sample;
    freeNode(node);
    return sample;
}

void SampleTimeline::SampleQueue::clear() {
    while (m_head != nullptr) remove(m_head)->release();
}

void SampleTimeline::SampleQueue::spliceFront(SampleQueue* other) {
    if (other->m_head == nullptr) return;
    if (m_head == nullptr) {
        m_tail = other->m_tail;
    } else {
        other->m_tail->next = m_head;
        m_head->prev = other->m_tail;
    }
    m_head = other->m_head;
    other->m_head = other->m_tail = nullptr;
}

void SampleTimeline::SampleQueue::moveFrontTo(Node* node, SampleQueue* other) {
    if (node == m_head || m_head == nullptr) return;
    Node* first = m_head;
    Node* last = node != nullptr ? node->prev : m_tail;
    m_head = node;
    if (node != nullptr)
        node->prev = nullptr;
    else
        m_tail = nullptr;
    last->next = nullptr;
    first->prev = other->m_tail;
    if (other->m_tail != nullptr)
        other->m_tail->next = first;
    else
        other->m_head = first;
    other->m_tail = last;
}

// ---- SampleTimeline ----

SampleTimeline::SampleTimeline(MediaEngine* engine) : m_engine(engine) { flush(false); }

SampleTimeline::~SampleTimeline() {
    flush(true);
    for (CountedObject*& ref : m_format.contentRefs) {
        if (ref != nullptr) ref->release();
        ref = nullptr;
    }
}

MediaSample* SampleTimeline::copyOf(const MediaSample* sample, int64_t time) {
    auto* copy = new MediaSample(sample->mediaType, sample->kind, time);
    copy->duration = sample->duration;
    copy->markerId = sample->markerId;
    copy->flags = sample->flags | kFlagTimelineCopy;
    copy->audioCodec = sample->audioCodec;
    copy->videoCodec = sample->videoCodec;
    if (sample->size > 0 && sample->data != nullptr) {
        copy->extra = static_cast<uint8_t*>(std::malloc(size_t(sample->size)));
        if (copy->extra != nullptr) {
            std::memcpy(copy->extra, sample->data, size_t(sample->size));
            copy->data = copy->extra;
            copy->size = sample->size;
        }
    }
    return copy;
}

MediaSample* SampleTimeline::retimed(MediaSample* sample, int64_t time) {
    // A sample others still hold (a decoder keeps its configuration) is read on their threads;
    // only an unshared one is changed in place.
    if (sample->count() == 1) {
        sample->time = time;
        return sample;
    }
    MediaSample* copy = copyOf(sample, time);
    copy->flags = sample->flags;
    sample->release();
    return copy;
}

void SampleTimeline::setPresentationPosition(int64_t position) {
    kernel::MutexLocker hold(&m_mutex);
    m_presentationPosition = position;
}

int64_t SampleTimeline::presentationPosition() {
    kernel::MutexLocker hold(&m_mutex);
    return m_presentationPosition;
}

void SampleTimeline::setStreamFormat(const PresenterStreamFormat& format) {
    kernel::MutexLocker hold(&m_mutex);
    for (int i = 0; i < 2; ++i)
        if (format.contentRefs[i] != nullptr) format.contentRefs[i]->addRef();
    for (CountedObject* ref : m_format.contentRefs)
        if (ref != nullptr) ref->release();
    m_format = format;
}

PresenterStreamFormat SampleTimeline::streamFormat() {
    kernel::MutexLocker hold(&m_mutex);
    return m_format;
}

void SampleTimeline::flush(bool dropConfigs) {
    kernel::MutexLocker hold(&m_mutex);
    for (int t = 0; t < 4; ++t) {
        m_pending[t].clear();
        m_presented[t].clear();
        if (dropConfigs) replaceCounted(&m_pending[t].configSample, nullptr);
    }
    m_lastVideoTime = m_lastAudioTime = kTimeNone;
    m_presentationPosition = kPositionUnset;
    m_audioMarkerMode = false;
}

void SampleTimeline::dropType(int32_t mediaType) {
    if (!validType(mediaType)) return;
    kernel::MutexLocker hold(&m_mutex);
    m_pending[mediaType].clear();
    m_presented[mediaType].clear();
    replaceCounted(&m_pending[mediaType].configSample, nullptr);
    if (mediaType == kMediaAudio) {
        m_lastAudioTime = kTimeNone;
        m_audioMarkerMode = false;
    }
}

void SampleTimeline::enqueue(MediaSample* sample) {
    if (sample == nullptr) return;
    kernel::MutexLocker hold(&m_mutex);
    if (!validType(sample->mediaType)) {
        // No queue holds such a sample; dropping it here keeps its reference from leaking.
        sample->release();
        return;
    }
    if (sample->mediaType == kMediaAudio) {
        m_audioMarkerMode = sample->kind == kSampleAudioGap;
    } else if (m_audioMarkerMode) {
        m_pending[kMediaAudio].append(new MediaSample(kMediaAudio, kSampleAudioGap, sample->time));
    }
    if (sample->mediaType == kMediaVideo) m_lastVideoTime = sample->time;
    if (sample->mediaType == kMediaAudio) m_lastAudioTime = sample->time;
    SampleQueue& queue = m_pending[sample->mediaType];
    if (sample->mediaType == kMediaData) {
        Node* at = queue.tail();
        while (at != nullptr && at->sample->time > sample->time) at = at->prev;
        queue.insertAfter(at, sample);
    } else {
        queue.append(sample);
    }
}

MediaSample* SampleTimeline::pendingHead(int32_t mediaType) {
    if (!validType(mediaType)) return nullptr;
    kernel::MutexLocker hold(&m_mutex);
    Node* head = m_pending[mediaType].head();
    return head != nullptr ? head->sample : nullptr;
}

bool SampleTimeline::pendingEmpty(int32_t mediaType) {
    if (!validType(mediaType)) return true;
    kernel::MutexLocker hold(&m_mutex);
    return m_pending[mediaType].empty();
}

void SampleTimeline::popFront(MediaSample* sample) {
    if (sample == nullptr || !validType(sample->mediaType)) return;
    kernel::MutexLocker hold(&m_mutex);
    SampleQueue& queue = m_pending[sample->mediaType];
    if (!queue.empty()) queue.remove(queue.head());
}

void SampleTimeline::pushFront(MediaSample* sample) {
    if (sample == nullptr) return;
    kernel::MutexLocker hold(&m_mutex);
    if (!validType(sample->mediaType)) {
        sample->release();
        return;
    }
    m_pending[sample->mediaType].prepend(sample);
}

void SampleTimeline::recordPresented(MediaSample* sample) {
    if (sample == nullptr || !validType(sample->mediaType)) return;
    kernel::MutexLocker hold(&m_mutex);
    if (isVideoConfig(sample))
        replaceCounted(&m_pending[kMediaVideo].configSample, sample);
    else if (isAudioConfig(sample))
        replaceCounted(&m_pending[kMediaAudio].configSample, sample);
    if (sample->flags & kFlagTimelineCopy) return;
    sample->addRef();
    m_presented[sample->mediaType].append(sample);
    if (sample->mediaType == kMediaVideo) trimHistory();
}

void SampleTimeline::trimHistory() {
    SampleQueue& video = m_presented[kMediaVideo];
    const int64_t lookAhead = m_lookAhead.load();
    Node* cut = nullptr;
    for (Node* n = video.head(); n != nullptr; n = n->next) {
        const MediaSample* s = n->sample;
        if (!(s->time + lookAhead < m_presentationPosition)) break;
        if (s->kind == kSampleKeyFrame) cut = n;
    }
    if (cut == nullptr || cut == video.head()) return;
    const int64_t c = cut->sample->time;
    trimFront(video, [cut](const Node* n) { return n != cut; });
    if (c <= 0) return;
    for (int32_t t : {int32_t(kMediaAudio), int32_t(kMediaData)})
        trimFront(m_presented[t], [c](const Node* n) { return n->sample->time < c; });
}

void SampleTimeline::trimFront(SampleQueue& queue, const std::function<bool(const Node*)>& before) {
    // The newest configuration stays, so that a seek back into what is left still finds one.
    MediaSample* keptConfig = nullptr;
    int64_t lastRemovedTime = 0;
    while (queue.head() != nullptr && before(queue.head())) {
        MediaSample* s = queue.remove(queue.head());
        lastRemovedTime = s->time;
        if (isVideoConfig(s) || isAudioConfig(s)) {
            if (keptConfig != nullptr) keptConfig->release();
            keptConfig = s;
        } else {
            s->release();
        }
    }
    if (keptConfig != nullptr) queue.prepend(retimed(keptConfig, lastRemovedTime));
}

void SampleTimeline::dropUntil(MediaSample* sample, bool keepConfig) {
    if (sample == nullptr || !validType(sample->mediaType)) return;
    kernel::MutexLocker hold(&m_mutex);
    SampleQueue& queue = m_pending[sample->mediaType];
    MediaSample* keptConfig = nullptr;
    while (queue.head() != nullptr && queue.head()->sample != sample) {
        MediaSample* s = queue.remove(queue.head());
        if (s->isConfiguration()) {
            if (keptConfig != nullptr) keptConfig->release();
            keptConfig = s;
        } else {
            s->release();
        }
    }
    if (keptConfig == nullptr) return;
    if (keepConfig)
        queue.prepend(retimed(keptConfig, sample->time));
    else
        keptConfig->release();
}

void SampleTimeline::clearPresented() {
    kernel::MutexLocker hold(&m_mutex);
    for (SampleQueue& queue : m_presented) queue.clear();
}

void SampleTimeline::dropStoredConfigs() {
    for (SampleQueue& queue : m_pending) replaceCounted(&queue.configSample, nullptr);
}

void SampleTimeline::storeConfig(MediaSample* sample) {
    if (sample == nullptr) return;
    kernel::MutexLocker hold(&m_mutex);
    if (isVideoConfig(sample))
        replaceCounted(&m_pending[kMediaVideo].configSample, sample);
    else if (isAudioConfig(sample))
        replaceCounted(&m_pending[kMediaAudio].configSample, sample);
}

bool SampleTimeline::videoConfigDiffers(const MediaSample* sample) {
    kernel::MutexLocker hold(&m_mutex);
    const MediaSample* stored = m_pending[kMediaVideo].configSample;
    return stored != nullptr && payloadDiffers(stored, sample);
}

bool SampleTimeline::audioConfigDiffers(const MediaSample* sample) {
    kernel::MutexLocker hold(&m_mutex);
    const MediaSample* stored = m_pending[kMediaAudio].configSample;
    return stored != nullptr && isAudioConfig(sample) && payloadDiffers(stored, sample);
}

void SampleTimeline::ensureConfigAtFront(int32_t mediaType) {
    SampleQueue& queue = m_pending[mediaType];
    Node* head = queue.head();
    const bool headIsConfig =
        head != nullptr && (mediaType == kMediaVideo ? isVideoConfig(head->sample) : isAudioConfig(head->sample));
    if (headIsConfig) {
        replaceCounted(&queue.configSample, head->sample);
        return;
    }
    if (queue.configSample == nullptr) return;
    queue.prepend(copyOf(queue.configSample, head != nullptr ? head->sample->time : 0));
}

void SampleTimeline::ensureVideoConfigAtFront() {
    kernel::MutexLocker hold(&m_mutex);
    if (m_format.videoCodec == kCodecH264 || m_format.videoCodec == kCodecHEVC) ensureConfigAtFront(kMediaVideo);
}

void SampleTimeline::ensureAudioConfigAtFront() {
    kernel::MutexLocker hold(&m_mutex);
    if (m_format.audioCodec == kCodecAAC) ensureConfigAtFront(kMediaAudio);
}

MediaSample* SampleTimeline::findPending(int32_t mediaType, int32_t kind, int64_t window) {
    if (!validType(mediaType)) return nullptr;
    kernel::MutexLocker hold(&m_mutex);
    Node* head = m_pending[mediaType].head();
    if (head == nullptr) return nullptr;
    const int64_t headTime = head->sample->time;
    for (Node* n = head; n != nullptr; n = n->next) {
        if (window != kTimeNone && n->sample->time - headTime > window) return nullptr;
        if (n->sample->kind == kind) return n->sample;
    }
    return nullptr;
}

MediaSample* SampleTimeline::findPresentedVideo(int64_t time) {
    kernel::MutexLocker hold(&m_mutex);
    for (Node* n = m_presented[kMediaVideo].head(); n != nullptr; n = n->next)
        if (n->sample->time >= time) return n->sample;
    return nullptr;
}

int64_t SampleTimeline::span(int64_t start, int64_t end) {
    if (end == start) return 1;
    if (end < start) return 0;
    return end - start;
}

int64_t SampleTimeline::allTypesSpan(SampleQueue* queues, int64_t* startOut) {
    int64_t start = kTimeNone, end = 0;
    for (int t = 0; t < 4; ++t) {
        for (Node* n = queues[t].head(); n != nullptr; n = n->next)
            if (n->sample->time != 0) {
                start = std::min(start, n->sample->time);
                break;
            }
        for (Node* n = queues[t].tail(); n != nullptr; n = n->prev)
            if (n->sample->time != 0) {
                end = std::max(end, n->sample->time);
                break;
            }
    }
    *startOut = start;
    return end;
}

int64_t SampleTimeline::pendingSpan(bool widen, int64_t bound, int32_t mediaType) {
    kernel::MutexLocker hold(&m_mutex);
    int64_t start = kTimeNone, end = 0;
    if (mediaType == -1) {
        end = allTypesSpan(m_pending, &start);
    } else if (validType(mediaType)) {
        const SampleQueue& queue = m_pending[mediaType];
        if (!queue.empty()) {
            start = queue.head()->sample->time;
            end = std::max<int64_t>(queue.tail()->sample->time, 0);
        }
    }
    if (widen && m_presentationPosition <= bound) {
        if (m_presentationPosition != kPositionUnset) start = std::min(start, m_presentationPosition);
        end = std::max(end, bound);
    }
    return span(start, end);
}

int64_t SampleTimeline::presentedSpan() {
    kernel::MutexLocker hold(&m_mutex);
    int64_t start;
    const int64_t end = allTypesSpan(m_presented, &start);
    return span(start, end);
}

int64_t SampleTimeline::bufferedEnd() {
    kernel::MutexLocker hold(&m_mutex);
    const Node* videoTail = m_pending[kMediaVideo].tail();
    const Node* audioTail = m_pending[kMediaAudio].tail();
    const int64_t videoEnd = videoTail != nullptr ? videoTail->sample->time : m_lastVideoTime;
    const int64_t audioEnd = audioTail != nullptr ? audioTail->sample->time : m_lastAudioTime;
    if (m_format.audioCodec >= 2) return m_format.videoCodec < 2 ? audioEnd : std::min(audioEnd, videoEnd);
    return m_format.videoCodec >= 2 ? videoEnd : kTimeNone;
}

int64_t SampleTimeline::pendingEnd() {
    kernel::MutexLocker hold(&m_mutex);
    const Node* audioTail = m_pending[kMediaAudio].tail();
    const Node* videoTail = m_pending[kMediaVideo].tail();
    if (audioTail != nullptr) {
        const int64_t audioEnd = audioTail->sample->time;
        if (videoTail != nullptr && audioTail->sample->videoCodec != kNoCodec)
            return std::min(audioEnd, videoTail->sample->time);
        return audioEnd;
    }
    return videoTail != nullptr ? videoTail->sample->time : kTimeNone;
}

int64_t SampleTimeline::nextPendingTime() {
    kernel::MutexLocker hold(&m_mutex);
    const Node* audioHead = m_pending[kMediaAudio].head();
    const Node* videoHead = m_pending[kMediaVideo].head();
    if (m_format.audioCodec >= 2) {
        if (audioHead != nullptr) return audioHead->sample->time;
        if (videoHead != nullptr && videoHead->sample->kind == kSampleEndOfSequence) return videoHead->sample->time;
        return kTimeNone;
    }
    return videoHead != nullptr ? videoHead->sample->time : kTimeNone;
}

void SampleTimeline::fillQueueTimes(QueueTimes* report) {
    if (report == nullptr) return;
    for (int t = 0; t < 4; ++t)
        report->presentedFirst[t] = report->presentedLast[t] = report->pendingFirst[t] = report->pendingLast[t] =
            kTimeNone;
    kernel::MutexLocker hold(&m_mutex);
    for (int t = 0; t < 4; ++t) {
        if (!m_presented[t].empty()) {
            report->presentedFirst[t] = m_presented[t].head()->sample->time;
            report->presentedLast[t] = m_presented[t].tail()->sample->time;
        }
        if (!m_pending[t].empty()) {
            report->pendingFirst[t] = m_pending[t].head()->sample->time;
            report->pendingLast[t] = m_pending[t].tail()->sample->time;
        }
    }
}

namespace {

bool covers(const SampleTimeline::SampleQueue& presented, const SampleTimeline::SampleQueue& pending,
            int64_t position) {
    if (presented.empty() && pending.empty()) return false;
    if (!pending.empty() && pending.head()->sample->kind == kKindProfileSwitch) return false;
    const MediaSample* first = !presented.empty() ? presented.head()->sample : pending.head()->sample;
    const MediaSample* last = !pending.empty() ? pending.tail()->sample : presented.tail()->sample;
    return first->kind != kKindProfileSwitch && first->time <= position && last->time >= position;
}

int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

void SampleTimeline::seekVideo(int64_t* position, bool snap, bool* ok) {
    SampleQueue& pending = m_pending[kMediaVideo];
    SampleQueue& presented = m_presented[kMediaVideo];
    pending.spliceFront(&presented);
    const int64_t pos = *position;
    Node* config = nullptr;
    Node* keyBefore = nullptr;
    Node* n = pending.head();
    for (; n != nullptr && n->sample->time <= pos; n = n->next) {
        if (isVideoConfig(n->sample)) config = n;
        if (n->sample->kind == kSampleKeyFrame) keyBefore = n;
    }
    Node* start;
    if (!snap) {
        start = keyBefore != nullptr ? keyBefore : n;
    } else {
        Node* keyAfter = nullptr;
        for (; n != nullptr; n = n->next) {
            if (isVideoConfig(n->sample)) config = n;
            if (n->sample->kind == kSampleKeyFrame) {
                keyAfter = n;
                break;
            }
        }
        if (keyBefore != nullptr && keyAfter != nullptr)
            start =
                distance(keyBefore->sample->time, pos) <= distance(keyAfter->sample->time, pos) ? keyBefore : keyAfter;
        else
            start = keyBefore != nullptr ? keyBefore : keyAfter;
        if (start == nullptr) {
            *ok = false;
            return;
        }
        *position = start->sample->time;
    }
    if (start == nullptr) {
        pending.moveFrontTo(nullptr, &presented);
        return;
    }
    if (config != nullptr && config == start->prev) {
        start = config;
    } else {
        const MediaSample* source = config != nullptr ? config->sample : pending.configSample;
        if (source != nullptr) start = pending.insertBefore(start, copyOf(source, start->sample->time));
    }
    pending.moveFrontTo(start, &presented);
}

void SampleTimeline::seekAudio(int64_t position) {
    SampleQueue& pending = m_pending[kMediaAudio];
    SampleQueue& presented = m_presented[kMediaAudio];
    pending.spliceFront(&presented);
    const MediaSample* config = nullptr;
    Node* n = pending.head();
    for (; n != nullptr && n->sample->time < position; n = n->next)
        if (isAudioConfig(n->sample)) config = n->sample;
    Node* start = n;
    if (start != nullptr && config != nullptr) start = pending.insertBefore(start, copyOf(config, position));
    pending.moveFrontTo(start, &presented);
}

void SampleTimeline::seekData(int64_t position) {
    SampleQueue& pending = m_pending[kMediaData];
    SampleQueue& presented = m_presented[kMediaData];
    pending.spliceFront(&presented);
    Node* n = pending.head();
    while (n != nullptr && n->sample->time < position) n = n->next;
    // With every data sample before the position they all stay pending.
    if (n != nullptr) pending.moveFrontTo(n, &presented);
}

bool SampleTimeline::seekWithin(int64_t* position, bool snap) {
    if (position == nullptr) return false;
    kernel::MutexLocker hold(&m_mutex);
    if (!covers(m_presented[kMediaVideo], m_pending[kMediaVideo], *position) &&
        !covers(m_presented[kMediaAudio], m_pending[kMediaAudio], *position))
        return false;
    bool ok = true;
    seekVideo(position, snap, &ok);
    if (!ok) return false;
    seekAudio(*position);
    if (m_format.audioCodec != kNoCodec) {
        auto* marker = new MediaSample(kMediaAudio, kSampleAudioGap, *position);
        marker->flags = kFlagTimelineCopy;
        m_pending[kMediaAudio].prepend(marker);
    }
    seekData(*position);
    return true;
}

int32_t SampleTimeline::presentedDepth() {
    kernel::MutexLocker hold(&m_mutex);
    int32_t depth = 0;
    for (const SampleQueue& queue : m_presented) {
        int32_t frames = 0;
        for (Node* n = queue.head(); n != nullptr; n = n->next)
            if (isMediaFrame(n->sample)) ++frames;
        depth = std::max(depth, frames);
    }
    return depth;
}

int64_t SampleTimeline::frameTimeAfter(int32_t n, int64_t time) {
    kernel::MutexLocker hold(&m_mutex);
    const int32_t type = m_format.videoCodec == 0 || m_format.videoCodec == kNoCodec ? kMediaAudio : kMediaVideo;
    SampleQueue& presented = m_presented[type];
    SampleQueue& pending = m_pending[type];
    const int d = n > 0 ? 1 : -1;
    // presented followed by pending as one sequence.
    auto next = [&](Node* node) {
        return node->next != nullptr ? node->next : (node == presented.tail() ? pending.head() : nullptr);
    };
    auto prev = [&](Node* node) {
        return node->prev != nullptr ? node->prev : (node == pending.head() ? presented.tail() : nullptr);
    };
    auto step = [&](Node* node, int direction) { return direction > 0 ? next(node) : prev(node); };
    auto beyond = [&](const MediaSample* s) { return (s->time - time) * d > 0; };

    Node* cur = presented.tail();
    while (cur != nullptr && cur->sample->time > time) cur = cur->prev;
    if (cur == nullptr) return kTimeNone;
    for (int i = 0; i < kStepBackNodes; ++i) {
        Node* back = step(cur, -d);
        if (back == nullptr) break;
        cur = back;
    }
    int64_t remaining = n > 0 ? int64_t(n) : -int64_t(n);
    if (remaining >= kStepBackNodes + 1) {
        while (remaining > kStepBackNodes) {
            if (cur == nullptr) return kTimeNone;
            if (isMediaFrame(cur->sample) && beyond(cur->sample)) --remaining;
            cur = step(cur, d);
        }
    }
    int64_t times[kStepCandidates];
    int count = 0;
    for (; cur != nullptr && count < kStepCandidates; cur = step(cur, d))
        if (isMediaFrame(cur->sample) && beyond(cur->sample)) times[count++] = cur->sample->time;
    if (d > 0)
        std::sort(times, times + count);
    else
        std::sort(times, times + count, [](int64_t a, int64_t b) { return a > b; });
    if (remaining == 0 || remaining > count) return kTimeNone;
    return times[remaining - 1];
}

}  // namespace mediasdk
