// Multicast streams of a joined group: handles publish into the group or play a stream by name;
// the group tracks the library's streams by name and hands their messages to the handles that
// play them.

#include <algorithm>

#include "core/groupcore/GroupRegistry.h"
#include "core/groupcore/GroupServerFlows.h"
#include "rtmfp/Instance.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/Timer.h"

namespace {
template <typename T>
void eraseValue(std::vector<T>& list, const T& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// A stream's own values of the six settings, by their index.
uint32_t streamSetting(const MulticastStream* stream, int32_t index) {
    switch (index) {
    case 0: return stream->pushNeighborLimit();
    case 1: return stream->windowDuration();
    case 2: return stream->relayMargin();
    case 3: return stream->availabilityUpdatePeriod();
    case 4: return stream->fetchPeriod();
    case 5: return stream->availabilitySendToAll() ? 1 : 0;
    default: return 0;
    }
}

void setStreamSetting(MulticastStream* stream, int32_t index, uint32_t value) {
    switch (index) {
    case 0: stream->setPushNeighborLimit(value); break;
    case 1: stream->setWindowDuration(value); break;
    case 2: stream->setRelayMargin(value); break;
    case 3: stream->setAvailabilityUpdatePeriod(value); break;
    case 4: stream->setFetchPeriod(value); break;
    case 5: stream->setAvailabilitySendToAll(value != 0); break;
    default: break;
    }
}
}  // namespace

// The group's side.

std::vector<std::string> JoinedGroup::streamNames() const {
    std::vector<std::string> names;
    for (const auto& [name, streams] : m_streamsByName) names.push_back(name);
    return names;
}

void JoinedGroup::addWaiting(GroupHandle* handle) {
    if (isClosed() || std::find(m_waiting.begin(), m_waiting.end(), handle) != m_waiting.end()) return;
    m_waiting.push_back(handle);
}

void JoinedGroup::removeWaiting(GroupHandle* handle) { eraseValue(m_waiting, handle); }

void JoinedGroup::stopListening(GroupHandle* handle, MulticastStream* stream) {
    MulticastSubscriber* subscriber = stream != nullptr ? stream->asSubscriber() : nullptr;
    auto found = m_streams.find(subscriber);
    if (found != m_streams.end()) eraseValue(found->second.listeners, handle);
}

void JoinedGroup::onStreamAnnounced(RtmfpGroup*, MulticastSubscriber* stream) {
    const std::vector<uint8_t>& owner = stream->ownerMetadata();
    if (owner.empty() || !multicastEnabled() || isClosed()) {
        stream->end();
        return;
    }
    const std::string name(owner.begin(), owner.end());
    std::vector<MulticastSubscriber*>& named = m_streamsByName[name];
    const bool newName = named.empty();
    if (std::find(named.begin(), named.end(), stream) != named.end()) return;
    named.push_back(stream);
    stream->retain();
    m_streams[stream] = StreamEntry{name, {}};
    ++m_streamCount;
    // Counted from the start, so that the server hears of IP multicast even when it brought nothing.
    m_ipMulticast.traffic.try_emplace(stream, m_registry->instance()->now());
    stream->start(this, 0);
    if (!stream->isAttached() || !newName || isClosed()) return;
    retain();
    forEachOpenHandle([&](GroupHandle* handle) {
        if (!handle->replayed()) {
            handle->replayGroupState();  // the new name is among those replayed
        } else {
            handle->sink()->onStreamPublished(handle, handle->owner(), name);
        }
    });
    release();
}

void JoinedGroup::onStreamMessage(RtmfpGroup*, MulticastSubscriber* stream, void*, const uint8_t* bytes,
                                  uint32_t length, uint64_t first, uint64_t count) {
    noteDelivered(stream, length, first, count);
    auto found = m_streams.find(stream);
    if (found == m_streams.end()) return;
    retain();
    stream->retain();
    const std::string name = found->second.name;
    const std::vector<GroupHandle*> waiting = m_waiting;
    for (GroupHandle* handle : waiting) {
        if (!handle->attachStream(stream, name)) continue;
        found = m_streams.find(stream);
        if (found == m_streams.end()) break;
        if (std::find(found->second.listeners.begin(), found->second.listeners.end(), handle) ==
            found->second.listeners.end()) {
            found->second.listeners.push_back(handle);
        }
        removeWaiting(handle);
    }
    found = m_streams.find(stream);
    if (found != m_streams.end()) {
        std::vector<GroupHandle*> listeners = found->second.listeners;
        for (GroupHandle* handle : listeners) handle->retain();
        for (GroupHandle* handle : listeners) handle->onStreamData(stream, bytes, length, first, count);
        for (GroupHandle* handle : listeners) handle->release();
    }
    stream->release();
    release();
}

// The publisher ended its stream: it goes now rather than after its liveness limit.
void JoinedGroup::onStreamEnd(RtmfpGroup*, MulticastSubscriber* stream, void*, bool) {
    if (!stream->isClosed()) stream->end();
}

void JoinedGroup::onStreamEvent(RtmfpGroup*, MulticastStream* stream, void*, uint64_t number) {
    if (isClosed()) return;
    std::vector<GroupHandle*> listeners;
    for (const auto& [known, entry] : m_streams) {
        if (static_cast<MulticastStream*>(known) == stream) listeners = entry.listeners;
    }
    if (listeners.empty()) return;
    retain();
    for (GroupHandle* handle : listeners) handle->retain();
    for (GroupHandle* handle : listeners) {
        if (handle->isOpen() && handle->sink() != nullptr && handle->attachedStream() == stream)
            handle->sink()->onStreamEvent(handle, handle->owner(), number);
    }
    for (GroupHandle* handle : listeners) handle->release();
    release();
}

void JoinedGroup::onStreamGone(RtmfpGroup*, MulticastSubscriber* stream) {
    retain();
    dropFetchRecord(stream);
    auto found = m_streams.find(stream);
    if (found == m_streams.end()) {
        release();
        return;
    }
    const std::string name = found->second.name;
    m_streams.erase(found);
    m_ipMulticast.traffic.erase(stream);
    auto named = m_streamsByName.find(name);
    bool lastOfName = false;
    if (named != m_streamsByName.end()) {
        eraseValue(named->second, stream);
        if (named->second.empty()) m_streamsByName.erase(named), lastOfName = true;
    }
    --m_streamCount;
    const std::vector<GroupHandle*> handles = m_handles;
    for (GroupHandle* handle : handles) handle->retain();
    for (GroupHandle* handle : handles) handle->onStreamGone(stream);
    for (GroupHandle* handle : handles) handle->release();
    if (lastOfName && !isClosed()) {
        forEachOpenHandle(
            [&](GroupHandle* handle) { handle->sink()->onStreamUnpublished(handle, handle->owner(), name); });
    }
    stream->release();
    release();
}

// The handle's side.

bool GroupHandle::publish(std::string_view name) {
    stopPublishing();
    play(nullptr);
    RtmfpGroup* group = m_group->group();
    if (!mayPublish() || !isOpen() || name.empty() || group == nullptr || m_group->isClosed()) return false;
    // The registry's stream factory writes the name into the stream's metadata.
    MulticastPublisher* publisher = group->publishStream(&name);
    if (publisher == nullptr) return false;
    publisher->retain();
    m_publisher = publisher;
    publisher->setContext(this);
    publisher->setLivenessTimeout(kPublisherLiveness);
    publisher->setHeartbeat(kHeartbeatPeriod, 1);
    applySettings(publisher);
    return publisher->start();
}

void GroupHandle::stopPublishing() {
    if (m_publisher == nullptr) return;
    MulticastPublisher* publisher = m_publisher;
    m_publisher = nullptr;
    publisher->close();
    publisher->release();
}

bool GroupHandle::play(const std::string* name) {
    stopPublishing();
    cancelAttachTimer();
    if (m_attached != nullptr) {
        m_group->stopListening(this, m_attached);
        m_group->removeWaiting(this);
        m_flags |= kStreamChanged;
        MulticastStream* old = m_attached;
        m_attached = nullptr;
        old->release();
    }
    m_wanted.reset();
    m_group->removeWaiting(this);
    if (!m_group->multicastEnabled() || !isOpen()) return false;
    if (name != nullptr) {
        m_wanted = *name;
        if (!m_group->isClosed()) m_group->addWaiting(this);
    }
    return true;
}

bool GroupHandle::sendStreamMessage(const uint8_t* bytes, uint32_t length) {
    return m_publisher != nullptr && m_publisher->write(bytes, length);
}

uint32_t GroupHandle::setting(int32_t index) const { return index >= 0 && index < 6 ? m_settings[index] : 0; }

void GroupHandle::setSetting(int32_t index, uint32_t value) {
    if (index < 0 || index >= 6) return;
    m_settings[index] = value;
    MulticastStream* stream = m_publisher != nullptr ? static_cast<MulticastStream*>(m_publisher) : m_attached;
    if (stream != nullptr) setStreamSetting(stream, index, value);
}

void GroupHandle::applySettings(MulticastStream* stream) const {
    for (int32_t index = 0; index < 6; ++index) setStreamSetting(stream, index, m_settings[index]);
}

bool GroupHandle::multicastInfo(MulticastInfo* info) const {
    const MulticastStream* stream = m_publisher != nullptr ? static_cast<MulticastStream*>(m_publisher) : m_attached;
    if (stream == nullptr) return false;
    *info = MulticastInfo{};
    double rates[4];
    stream->rates(rates);
    if (const FetchFlowRecord* record = m_group->fetchRecord(stream)) {
        const uint32_t now = stream->instance()->now();
        if (record->returnFlow() != nullptr) info->sendControlBytesPerSecondToServer = record->returnFlow()->rate(now);
        info->receiveDataBytesPerSecondFromServer = record->pushFlow()->rate(now);
        info->bytesReceivedFromServer = record->serverBytes;
        info->fragmentsReceivedFromServer = record->serverFragments;
    }
    if (const StreamTraffic* traffic = m_group->streamTraffic(stream)) {
        info->receiveDataBytesPerSecondFromIPMulticast = traffic->meter.rate(m_group->group()->instance()->now());
        info->bytesReceivedFromIPMulticast = traffic->bytes;
        info->fragmentsReceivedFromIPMulticast = traffic->fragments;
    }
    info->sendDataBytesPerSecond = rates[0];
    info->sendControlBytesPerSecond = rates[1] + info->sendControlBytesPerSecondToServer;
    info->receiveDataBytesPerSecond =
        rates[2] + info->receiveDataBytesPerSecondFromServer + info->receiveDataBytesPerSecondFromIPMulticast;
    info->receiveControlBytesPerSecond = rates[3];
    info->bytesPushedToPeers = stream->pushedToPeers().bytes;
    info->fragmentsPushedToPeers = stream->pushedToPeers().fragments;
    info->bytesRequestedByPeers = stream->requestedByPeers().bytes;
    info->fragmentsRequestedByPeers = stream->requestedByPeers().fragments;
    info->bytesPushedFromPeers = stream->pushedFromPeers().bytes;
    info->fragmentsPushedFromPeers = stream->pushedFromPeers().fragments;
    info->bytesRequestedFromPeers = stream->requestedFromPeers().bytes;
    info->fragmentsRequestedFromPeers = stream->requestedFromPeers().fragments;
    return true;
}

bool GroupHandle::attachStream(MulticastStream* stream, const std::string& name) {
    if (!isOpen() || !m_wanted || *m_wanted != name) return false;
    if (stream == m_attached) return true;
    if (m_attached != nullptr) m_attached->release();
    m_flags |= kStreamChanged;
    stream->retain();
    m_attached = stream;
    for (int32_t index = 0; index < 6; ++index) m_settings[index] = streamSetting(stream, index);
    return true;
}

void GroupHandle::onStreamData(MulticastStream* stream, const uint8_t* bytes, uint32_t length, uint64_t fragment,
                               uint64_t count) {
    if (!isOpen() || stream != m_attached) return;
    retain();
    if ((m_flags & kStreamChanged) != 0) {
        m_flags &= ~kStreamChanged;
        if (m_sink != nullptr) m_sink->onStreamChanged(this, m_owner, length, fragment, count);
    }
    if (isOpen() && m_sink != nullptr) m_sink->onStreamMessage(this, m_owner, bytes, length, fragment, count);
    // Silence for longer than the window sends the handle back to waiting for its name.
    if (isOpen() && m_attached == stream) {
        const uint32_t delay = stream->windowDuration() + kAttachSlack;
        if (m_attachTimer != nullptr && m_attachTimer->list() != nullptr && !m_attachTimer->isCancelled()) {
            m_attachTimer->setNextFireIn(delay);
        } else {
            cancelAttachTimer();
            m_attachTimer = stream->instance()->scheduleTimer(onAttachTimer, this, delay, 0, false);
        }
    }
    release();
}

void GroupHandle::onAttachTimer(Timer*, uint32_t, void* argument) {
    auto* self = static_cast<GroupHandle*>(argument);
    self->cancelAttachTimer();
    if (!self->isOpen()) return;
    self->m_group->stopListening(self, self->m_attached);
    if (!self->m_group->isClosed()) self->m_group->addWaiting(self);
}

void GroupHandle::cancelAttachTimer() {
    if (m_attachTimer == nullptr) return;
    Timer* timer = m_attachTimer;
    m_attachTimer = nullptr;
    timer->cancel();
    timer->release();
}

void GroupHandle::onStreamGone(MulticastStream* stream) {
    if (m_attached != stream) return;
    m_flags |= kStreamChanged;
    m_attached = nullptr;
    stream->release();
    if (isOpen() && !m_group->isClosed() && m_wanted) m_group->addWaiting(this);
    cancelAttachTimer();
}
