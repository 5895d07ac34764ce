#include "rtmfp/MulticastStream.h"

#include <algorithm>

#include "rtmfp/FragmentsMap.h"
#include "rtmfp/GroupManager.h"
#include "rtmfp/GroupNeighbor.h"
#include "rtmfp/Instance.h"
#include "rtmfp/MulticastStreamFactory.h"
#include "rtmfp/MulticastStreamMessage.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/RtmfpGroup.h"
#include "rtmfp/SendFlow.h"

namespace {
double flowRate(const Flow* flow, uint32_t now) { return flow != nullptr ? flow->rate(now) : 0.0; }
}  // namespace

void MulticastTimer::arm(Instance* instance, Timer::Callback callback, void* argument, uint32_t delay) {
    if (running()) {
        timer->setNextFireIn(delay);
        return;
    }
    cancel();
    timer = instance->scheduleTimer(callback, argument, delay, 0, false);
}

void MulticastTimer::cancel() {
    if (timer == nullptr) return;
    Timer* old = timer;
    timer = nullptr;
    old->cancel();
    old->release();
}

// Fragment records.

void MulticastFragmentRecord::forget(const MulticastNeighborStream* state) {
    m_holders.erase(state);
    m_asked.erase(state);
}

bool MulticastFragmentRecord::store(MulticastNeighborStream* source, uint8_t flags, uint64_t following,
                                    const uint8_t* payload, uint32_t length) {
    bool answered = false;
    if (source != nullptr) {
        m_holders.insert(source);
        if (source == m_pulledFrom) {
            dropPull();
            answered = true;
        }
    }
    const bool stored = !m_hasPayload;
    if (stored) {
        m_payload.assign(payload, payload + length);
        m_flags = flags;
        m_following = following;
        m_hasPayload = true;
    }
    if (answered) m_stream->onPullAnswered(this, source);
    if (source != nullptr && stored) m_stream->noteReceived(length, !answered);
    return stored;
}

bool MulticastFragmentRecord::startPull(uint32_t timeout, MulticastNeighborStream* state) {
    if (m_pulledFrom != nullptr) return false;
    m_pullTimer.arm(m_stream->instance(), onPullTimer, this, timeout);
    if (!m_pullTimer.running()) return false;
    m_pulledFrom = state;
    state->retain();
    m_asked.insert(state);
    return true;
}

void MulticastFragmentRecord::dropPull() {
    m_pullTimer.cancel();
    if (m_pulledFrom != nullptr) {
        MulticastNeighborStream* state = m_pulledFrom;
        m_pulledFrom = nullptr;
        state->release();
    }
}

void MulticastFragmentRecord::expirePull() {
    if (m_pulledFrom != nullptr) onPullTimer(nullptr, 0, this);
}

void MulticastFragmentRecord::onPullTimer(Timer*, uint32_t, void* argument) {
    auto* self = static_cast<MulticastFragmentRecord*>(argument);
    MulticastNeighborStream* state = self->m_pulledFrom;
    if (state == nullptr) return;
    self->m_pulledFrom = nullptr;
    self->m_pullTimer.cancel();
    MulticastStream* stream = self->m_stream;
    stream->retain();
    stream->onPullFailed(self, state);
    state->release();
    stream->release();
}

// Neighbour streams.

MulticastNeighborStream::MulticastNeighborStream(MulticastStream* stream, GroupNeighbor* neighbor)
    : m_stream(stream), m_neighbor(neighbor) {
    stream->retain();
    neighbor->retain();
}

MulticastNeighborStream::~MulticastNeighborStream() {
    closeOwnedFlow(m_availability);
    closeOwnedFlow(m_data);
    closeOwnedFlow(m_incomingAvailability);
    closeOwnedFlow(m_incomingData);
    m_neighbor->release();
    m_stream->release();
}

bool MulticastNeighborStream::openAvailabilityFlow() {
    if (m_availability != nullptr) return true;
    if (m_closed || !m_neighbor->isEstablished()) return false;
    const MulticastStream::Bytes* metadata = m_stream->streamMetadata();
    if (metadata == nullptr) return false;
    SendFlow* flow = m_stream->group()->manager()->openFlow(17, m_neighbor->controlFlow(), nullptr, 0, 1, kSendCapacity,
                                                            m_neighbor->incomingControlFlow());
    if (flow == nullptr) return false;
    flow->setSignatureKind(GroupManager::kAvailability);
    flow->setUserContext(this);
    flow->setRateWindow(m_stream->windowDuration());
    m_availability = flow;
    if (!flow->write(metadata->data(), static_cast<uint32_t>(metadata->size()), nullptr)) {
        closeOwnedFlow(m_availability);
        return false;
    }
    return true;
}

void MulticastNeighborStream::adoptIncomingAvailabilityFlow(RecvFlow* flow) {
    if (m_incomingAvailability != nullptr || m_closed) {
        flow->setUserContext(nullptr);
        flow->close();
        return;
    }
    flow->retain();
    m_incomingAvailability = flow;
    flow->setSignatureKind(GroupManager::kAvailability);
    flow->setUserContext(this);
    flow->setRateWindow(m_stream->windowDuration());
}

void MulticastNeighborStream::adoptIncomingDataFlow(RecvFlow* flow) {
    if (m_incomingData != nullptr || m_closed || m_stream->isClosed()) return;
    flow->setSignatureKind(GroupManager::kFragmentData);
    if (!flow->accept(kDataReceiveBuffer, this, RecvFlow::kNetwork)) return;
    flow->retain();
    m_incomingData = flow;
    flow->setRateWindow(m_stream->windowDuration());
}

void MulticastNeighborStream::onAvailabilityMessage(const uint8_t* bytes, uint32_t length) {
    if (m_closed || length == 0) return;
    const std::optional<MulticastStreamMessage> message = MulticastStreamMessage::parse(bytes, length);
    if (!message) return;
    retain();
    switch (message->type) {
    case MulticastStreamMessage::kFragmentsMap:
        if (FragmentsMap::read(message->body, message->bodyLength, &m_fragments) == FragmentsMap::kTooLarge) {
            // More ranges than any window needs: the neighbour is not following the stream.
            m_fragments.clear();
            close();
        } else if (!m_fragments.isEmpty()) {
            m_stream->onAvailability(this, m_fragments);
        }
        break;
    case MulticastStreamMessage::kPushMask: m_neighbourMask.assign(message->body, message->bodyLength); break;
    case MulticastStreamMessage::kMapRequest:
        m_lowerBound = message->number;
        m_stream->sendAvailabilityTo(this);
        break;
    case MulticastStreamMessage::kPullRequest: {
        const MulticastFragmentRecord* record = m_stream->existingRecord(message->number);
        if (record != nullptr && record->hasPayload() && sendFragment(record)) {
            m_stream->noteSent(static_cast<uint32_t>(record->payload().size()), false);
        }
        break;
    }
    default: break;
    }
    release();
}

void MulticastNeighborStream::onDataMessage(const uint8_t* bytes, uint32_t length) {
    if (m_closed) return;
    retain();
    m_stream->onFragmentMessage(this, bytes, length);
    release();
}

bool MulticastNeighborStream::sendFragmentsMap(const RangeSet& held, uint64_t counter) {
    if (m_availability == nullptr || counter <= m_lastMapCounter) return false;
    RtmfpBuffer message;
    const uint8_t type = MulticastStreamMessage::kFragmentsMap;
    if (!message.append(&type, 1) || !FragmentsMap::append(held, m_lowerBound, &message)) return false;
    if (!m_availability->write(message.data(), message.length(), nullptr)) return false;
    m_lastMapCounter = counter;
    return true;
}

bool MulticastNeighborStream::sendFragment(const MulticastFragmentRecord* record) {
    if (m_incomingAvailability == nullptr || m_closed) return false;
    if (m_data == nullptr) {
        SendFlow* flow = m_stream->group()->manager()->openFlow(18, m_neighbor->controlFlow(), nullptr, 0, 1,
                                                                kSendCapacity, m_incomingAvailability);
        if (flow == nullptr) return false;
        flow->setSignatureKind(GroupManager::kFragmentData);
        flow->setUserContext(this);
        flow->setRateWindow(m_stream->windowDuration());
        m_data = flow;
    }
    MulticastStream::Bytes message;
    if (!MulticastStream::writeFragment(record, &message)) return false;
    // A fragment lost on the way is abandoned: peers fetch it elsewhere or the window moves on.
    const SendDeadline::Limits limits{static_cast<int32_t>(1000 + m_data->sessionSmoothedRtt()), -1};
    const bool mark = (record->flags() & MulticastStream::kEndOfStream) != 0;
    return m_data->write(message.data(), static_cast<uint32_t>(message.size()), mark ? nullptr : &limits);
}

bool MulticastNeighborStream::pull(MulticastFragmentRecord* record, uint32_t timeout) {
    if (m_availability == nullptr || m_closed) return false;
    RtmfpBuffer message;
    const uint8_t type = MulticastStreamMessage::kPullRequest;
    if (!message.append(&type, 1) || !appendVlu(record->number(), &message)) return false;
    const SendDeadline::Limits limits{static_cast<int32_t>(timeout), -1};
    if (!m_availability->write(message.data(), message.length(), &limits)) return false;
    return record->startPull(timeout + 2 * m_availability->sessionMrto(), this);
}

bool MulticastNeighborStream::sendPushMask() {
    uint8_t message[2] = {MulticastStreamMessage::kPushMask, m_ownMask.bytes()[0]};
    return m_availability->write(message, sizeof(message), nullptr);
}

bool MulticastNeighborStream::setPushResidue(uint64_t n) {
    const uint64_t r = n % 8;
    if (m_availability == nullptr || m_ownMask.testBit(r) == 1) return false;
    m_ownMask.setBit(true, r);
    return sendPushMask();
}

void MulticastNeighborStream::clearPushResidue(uint64_t n) {
    const uint64_t r = n % 8;
    if (m_ownMask.testBit(r) != 1) return;
    m_ownMask.setBit(false, r);
    if (m_availability != nullptr) sendPushMask();
}

bool MulticastNeighborStream::wantsPush(uint64_t n) const {
    if (n < m_lowerBound || m_fragments.contains(n) || m_neighbourMask.bitCount() == 0) return false;
    return m_neighbourMask.testBit(n % m_neighbourMask.bitCount()) == 1;
}

uint32_t MulticastNeighborStream::smoothedRtt() const {
    return m_availability != nullptr ? m_availability->sessionSmoothedRtt() : kNoRtt;
}

void MulticastNeighborStream::addRates(uint32_t now, double rates[4]) const {
    rates[0] += flowRate(m_data, now);
    rates[1] += flowRate(m_availability, now);
    rates[2] += flowRate(m_incomingData, now);
    rates[3] += flowRate(m_incomingAvailability, now);
}

void MulticastNeighborStream::close() {
    if (m_closed) return;
    m_closed = true;
    retain();
    closeOwnedFlow(m_availability);
    closeOwnedFlow(m_data);
    closeOwnedFlow(m_incomingAvailability);
    closeOwnedFlow(m_incomingData);
    m_stream->removeNeighbourState(this);
    release();
}

// The stream.

MulticastStream::MulticastStream(RtmfpGroup* group) : m_group(group), m_lastFragmentTime(group->instance()->now() - 1) {
    group->retain();
    m_pushCounter = group->manager()->random() % 8;
}

MulticastStream::~MulticastStream() {
    for (auto& [neighbor, state] : m_states) state->release();
    m_records.clear();
    m_group->release();
}

Instance* MulticastStream::instance() const { return m_group->instance(); }

void MulticastStream::setWindowDuration(uint32_t ms) {
    m_window = std::max<uint32_t>(ms, 40);
    if (m_windowTimer.running()) m_windowTimer.arm(instance(), onWindowTimer, this, 0);
    if (m_relayTimer.running()) m_relayTimer.arm(instance(), onRelayTimer, this, 0);
}

void MulticastStream::setRelayMargin(uint32_t ms) {
    m_relayMargin = ms;
    if (m_relayTimer.running()) m_relayTimer.arm(instance(), onRelayTimer, this, 0);
}

void MulticastStream::setAvailabilityUpdatePeriod(uint32_t ms) {
    m_updatePeriod = ms;
    if (m_availabilityTimer.running()) m_availabilityTimer.arm(instance(), onAvailabilityTimer, this, 0);
}

void MulticastStream::setFetchPeriod(uint32_t ms) {
    m_fetchPeriod = ms;
    if (m_fetchTimer.running()) m_fetchTimer.arm(instance(), onFetchTimer, this, 0);
}

void MulticastStream::setServerFetchMargin(uint32_t ms) {
    m_serverFetchMargin = ms;
    if (m_fetchTimer.running()) m_fetchTimer.arm(instance(), onFetchTimer, this, 0);
}

void MulticastStream::rates(double out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    const uint32_t now = instance()->now();
    for (const auto& [neighbor, state] : m_states) state->addRates(now, out);
}

void MulticastStream::createNeighbourStates() {
    if (m_closed) return;
    m_statesWanted = true;
    const std::vector<GroupNeighbor*> ring = m_group->ring();
    for (GroupNeighbor* neighbor : ring) neighbourState(neighbor, true);
}

void MulticastStream::onNeighbourAdded(GroupNeighbor* neighbor) {
    if (m_statesWanted && !m_closed) neighbourState(neighbor, true);
}

MulticastNeighborStream* MulticastStream::neighbourState(GroupNeighbor* neighbor, bool create) {
    auto found = m_states.find(neighbor);
    if (found != m_states.end()) return found->second;
    if (!create || m_closed || neighbor->isClosed()) return nullptr;
    auto* state = new MulticastNeighborStream(this, neighbor);
    m_states[neighbor] = state;
    m_allList.push_back(state);
    m_pushList.push_back(state);
    m_pullList.push_back(state);
    m_announceList.push_back(state);
    if (state->openAvailabilityFlow()) state->sendFragmentsMap(m_have, m_fragmentsReceived);
    return state;
}

void MulticastStream::closeNeighbourState(GroupNeighbor* neighbor) {
    auto found = m_states.find(neighbor);
    if (found != m_states.end()) found->second->close();
}

void MulticastStream::removeNeighbourState(MulticastNeighborStream* state) {
    auto found = m_states.find(state->neighbor());
    if (found == m_states.end() || found->second != state) return;
    m_states.erase(found);
    auto drop = [state](std::vector<MulticastNeighborStream*>& list) {
        list.erase(std::remove(list.begin(), list.end(), state), list.end());
    };
    drop(m_allList), drop(m_pushList), drop(m_pullList), drop(m_announceList);
    retain();
    std::vector<MulticastFragmentRecord*> waiting;
    for (auto& [number, record] : m_records) {
        record->forget(state);
        if (record->pulledFrom() == state) waiting.push_back(record.get());
    }
    // Pulls waiting on the neighbour fail now and go to another holder.
    for (MulticastFragmentRecord* record : waiting) {
        if (existingRecord(record->number()) == record) record->expirePull();
    }
    m_pushDue = true;
    state->release();
    release();
}

void MulticastStream::sendAvailabilityTo(MulticastNeighborStream* state) {
    state->sendFragmentsMap(m_have, m_fragmentsReceived);
}

MulticastFragmentRecord* MulticastStream::existingRecord(uint64_t n) const {
    auto found = m_records.find(n);
    return found != m_records.end() ? found->second.get() : nullptr;
}

MulticastFragmentRecord* MulticastStream::fragmentRecord(uint64_t number, bool create) {
    if (MulticastFragmentRecord* record = existingRecord(number)) return record;
    if (!create || number < m_nextExpected || m_closed) return nullptr;
    auto record = std::make_unique<MulticastFragmentRecord>(this, number, instance()->now());
    MulticastFragmentRecord* out = record.get();
    m_records.emplace(number, std::move(record));
    m_pushDue = true;
    return out;
}

int32_t MulticastStream::onFragmentMessage(MulticastNeighborStream* state, const uint8_t* bytes, uint32_t length) {
    const std::optional<MulticastFragmentMessage> message = MulticastFragmentMessage::parse(bytes, length);
    if (!message || message->number == 0) return -1;
    return onFragment(state, message->flags, message->number, message->following, message->payload,
                      message->payloadLength);
}

int32_t MulticastStream::onFragment(MulticastNeighborStream* state, uint8_t flags, uint64_t number, uint64_t following,
                                    const uint8_t* payload, uint32_t length) {
    if (m_publisher && state != nullptr) return -1;
    armWindowTimers();
    MulticastFragmentRecord* record = fragmentRecord(number, true);
    if (record == nullptr) return -1;
    const bool pushed = state != nullptr && record->pulledFrom() != state;
    if (record->store(state, flags, following, payload, length)) {
        ++m_fragmentsReceived;
        m_pushDue = true;
        m_have.add(number);
        m_lastFragmentTime = instance()->now();
        m_highestKnown = std::max(m_highestKnown, number);
        if (!m_availabilityTimer.running()) {
            m_availabilityTimer.arm(instance(), onAvailabilityTimer, this, m_updatePeriod);
        }
        if (!m_statesWanted && !m_closed) createNeighbourStates();
        push(record);
        retain();
        if (m_attached) {
            m_group->streamCallbacks()->onStreamFragment(m_group, m_group->userContext(), this, m_context, number);
        }
        if (existingRecord(number) == record) onFragmentsStored(record);
        release();
        return 0;
    }
    if (m_closed) return 1;
    ++m_duplicates;
    if (pushed) {
        moveToBack(&m_pushList, state);
        state->clearPushResidue(number);
    }
    return 1;
}

void MulticastStream::push(const MulticastFragmentRecord* record) {
    if (m_pushLimit == 0) return;
    uint32_t pushes = 0;
    const std::vector<MulticastNeighborStream*> states = m_allList;
    for (MulticastNeighborStream* state : states) {
        if (!state->wantsPush(record->number())) continue;
        if (state->sendFragment(record)) noteSent(static_cast<uint32_t>(record->payload().size()), true);
        if (++pushes > m_pushLimit) break;
    }
}

bool MulticastStream::writeFragment(const MulticastFragmentRecord* record, Bytes* out) {
    const uint8_t* payload = record->payload().data();
    return MulticastFragmentMessage::append(record->flags(), record->number(), record->following(), payload,
                                            static_cast<uint32_t>(record->payload().size()), out);
}

const MulticastStream::Bytes* MulticastStream::streamMetadata() {
    if (m_metadataBuilt) return &m_metadata;
    if (m_streamId.empty()) return nullptr;
    RtmfpBuffer options;
    bool ok = appendOption(1, m_streamId.data(), static_cast<uint32_t>(m_streamId.size()), &options);
    if (m_pushLimit != 0) ok = ok && appendOption(2, nullptr, 0, &options);
    if (m_sendToAll) ok = ok && appendOption(6, nullptr, 0, &options);
    const std::pair<uint64_t, uint32_t> numbers[] = {
        {3, m_window}, {4, m_liveness}, {5, m_updatePeriod}, {7, m_fetchPeriod}};
    for (const auto& [type, value] : numbers) {
        RtmfpBuffer vlu;
        ok = ok && appendVlu(value, &vlu) && appendOption(type, vlu.data(), vlu.length(), &options);
    }
    if (!ok) return nullptr;
    m_metadata.insert(m_metadata.end(), options.data(), options.data() + options.length());
    m_metadataBuilt = true;
    return &m_metadata;
}

void MulticastStream::onAvailability(MulticastNeighborStream* state, const RangeSet& announced) {
    RangeSet fresh;
    if (!fresh.addAll(&announced)) return;
    if (m_nextExpected > 0) fresh.removeRange(0, m_nextExpected - 1);
    if (fresh.isEmpty()) return;
    if (!m_statesWanted && !m_closed) createNeighbourStates();
    struct Walk {
        MulticastStream* self;
        MulticastNeighborStream* state;
    } walk{this, state};
    fresh.forEachIndex(
        [](uint64_t n, void* raw) {
            auto* w = static_cast<Walk*>(raw);
            MulticastStream* self = w->self;
            MulticastFragmentRecord* record = self->fragmentRecord(n, true);
            if (record == nullptr) return false;
            self->m_highestKnown = std::max(self->m_highestKnown, n);
            if (!record->hasPayload() && !self->m_publisher && !self->m_fetchTimer.running()) {
                self->m_fetchTimer.arm(self->instance(), onFetchTimer, self, self->m_fetchPeriod);
            }
            return true;
        },
        &walk);
    if (m_highestKnown > kMaxRecords && m_records.size() > kMaxRecords) trimThrough(m_highestKnown - kMaxRecords);
}

void MulticastStream::fetch(MulticastFragmentRecord* record) {
    const uint32_t now = instance()->now();
    const uint32_t deadline = record->created() + m_window;
    if (Timer::isBefore(now, deadline - m_serverFetchMargin)) {
        const std::vector<MulticastNeighborStream*> order = m_pullList;
        for (MulticastNeighborStream* state : order) {
            if (state->isClosed() || !state->holds(record->number())) continue;
            if (!Timer::isBefore(now + state->smoothedRtt(), deadline)) continue;
            if (!state->pull(record, kPullTimeout)) continue;
            moveToBack(&m_pullList, state);
            return;
        }
    }
    record->giveUp();
    if (m_attached && m_serverFetchMargin != 0 && asSubscriber() != nullptr) {
        m_group->streamCallbacks()->onStreamFetchFromServer(m_group, m_group->userContext(), this, m_context,
                                                            record->number());
    }
}

void MulticastStream::onPullFailed(MulticastFragmentRecord* record, MulticastNeighborStream* state) {
    if (!state->isClosed()) moveToBack(&m_pullList, state);
    if (m_closed || record->hasPayload()) return;
    if (Timer::isBefore(instance()->now(), record->created() + m_window)) fetch(record);
}

void MulticastStream::onPullAnswered(MulticastFragmentRecord*, MulticastNeighborStream* state) {
    moveToFront(&m_pullList, state);
}

void MulticastStream::moveToBack(std::vector<MulticastNeighborStream*>* list, MulticastNeighborStream* state) {
    auto found = std::find(list->begin(), list->end(), state);
    if (found == list->end()) return;
    list->erase(found);
    list->push_back(state);
}

void MulticastStream::moveToFront(std::vector<MulticastNeighborStream*>* list, MulticastNeighborStream* state) {
    auto found = std::find(list->begin(), list->end(), state);
    if (found == list->end()) return;
    list->erase(found);
    list->insert(list->begin(), state);
}

void MulticastStream::armWindowTimers() {
    if (!m_windowTimer.running()) m_windowTimer.arm(instance(), onWindowTimer, this, m_window);
    if (!m_relayTimer.running()) m_relayTimer.arm(instance(), onRelayTimer, this, m_window + m_relayMargin);
}

void MulticastStream::startPushTimer() {
    if (m_closed) return;
    m_pushTimer.arm(instance(), onPushTimer, this, kPushPeriod + m_group->manager()->random() % 100);
}

void MulticastStream::startIdleTimer() {
    if (!m_idleTimer.running() && !m_closed) m_idleTimer.arm(instance(), onIdleTimer, this, kIdleClose);
}

void MulticastStream::onPushTimer(Timer*, uint32_t, void* argument) {
    auto* self = static_cast<MulticastStream*>(argument);
    if (self->m_closed) {
        self->m_pushTimer.cancel();
        return;
    }
    if (self->m_pushDue) {
        const std::vector<MulticastNeighborStream*> order = self->m_pushList;
        for (MulticastNeighborStream* state : order) {
            if (!state->setPushResidue(self->m_pushCounter)) continue;
            self->m_pushDue = false;
            moveToBack(&self->m_pushList, state);
            self->m_pushCounter = (self->m_pushCounter + 1) % 8;
            break;
        }
    }
    self->m_pushTimer.arm(self->instance(), onPushTimer, self, kPushPeriod + self->m_group->manager()->random() % 100);
}

void MulticastStream::onAvailabilityTimer(Timer*, uint32_t, void* argument) {
    auto* self = static_cast<MulticastStream*>(argument);
    if (self->m_closed || self->m_have.isEmpty()) return;
    bool sent = false;
    const std::vector<MulticastNeighborStream*> order = self->m_announceList;
    for (MulticastNeighborStream* state : order) {
        if (!state->sendFragmentsMap(self->m_have, self->m_fragmentsReceived)) continue;
        sent = true;
        if (!self->m_sendToAll) {
            moveToBack(&self->m_announceList, state);
            break;
        }
    }
    if (sent) self->m_availabilityTimer.arm(self->instance(), onAvailabilityTimer, self, self->m_updatePeriod);
}

void MulticastStream::onFetchTimer(Timer*, uint32_t now, void* argument) {
    auto* self = static_cast<MulticastStream*>(argument);
    if (self->m_closed) return;
    self->retain();
    bool waiting = false;
    uint32_t earliest = 0;
    std::vector<uint64_t> due;
    for (auto found = self->m_records.lower_bound(self->m_nextExpected); found != self->m_records.end(); ++found) {
        const MulticastFragmentRecord* record = found->second.get();
        if (record->hasPayload() || record->givenUp() || record->isPulling()) continue;
        if (!Timer::isBefore(now, record->created() + self->m_fetchPeriod - 20)) {
            due.push_back(record->number());
        } else if (!waiting || Timer::isBefore(record->created(), earliest)) {
            waiting = true;
            earliest = record->created();
        }
    }
    for (uint64_t number : due) {
        if (MulticastFragmentRecord* record = self->existingRecord(number)) self->fetch(record);
    }
    if (waiting && !self->m_closed) {
        const uint32_t at = earliest + self->m_fetchPeriod;
        const uint32_t delay = Timer::isBefore(now, at) ? at - now : 0;
        self->m_fetchTimer.arm(self->instance(), onFetchTimer, self, delay);
    }
    self->release();
}

void MulticastStream::onWindowTimer(Timer*, uint32_t now, void* argument) {
    auto* self = static_cast<MulticastStream*>(argument);
    if (self->m_closed) return;
    self->retain();
    for (auto found = self->m_records.rbegin(); found != self->m_records.rend(); ++found) {
        const MulticastFragmentRecord* record = found->second.get();
        if (record->hasPayload() && Timer::isBefore(record->created(), now - self->m_window)) {
            self->advanceDeliveryTo(record->number());
            break;
        }
    }
    if (!self->m_closed && !self->m_records.empty()) {
        const uint32_t at = self->m_records.begin()->second->created() + self->m_window;
        self->m_windowTimer.arm(self->instance(), onWindowTimer, self, Timer::isBefore(now, at) ? at - now : 1);
    }
    self->release();
}

void MulticastStream::onRelayTimer(Timer*, uint32_t now, void* argument) {
    auto* self = static_cast<MulticastStream*>(argument);
    if (self->m_closed) return;
    const uint32_t keep = self->m_window + self->m_relayMargin;
    uint64_t through = 0;
    bool trim = false;
    for (auto found = self->m_records.rbegin(); found != self->m_records.rend(); ++found) {
        const MulticastFragmentRecord* record = found->second.get();
        if (!record->hasPayload() || record->number() > self->m_nextExpected || (record->flags() & kEndOfStream) != 0) {
            continue;
        }
        if (Timer::isBefore(record->created(), now - keep)) {
            through = record->number();
            trim = true;
            break;
        }
    }
    if (trim) self->trimThrough(through);
    if (!self->m_records.empty()) {
        const uint32_t at = self->m_records.begin()->second->created() + keep;
        self->m_relayTimer.arm(self->instance(), onRelayTimer, self, Timer::isBefore(now, at) ? at - now : 1);
    }
}

void MulticastStream::onIdleTimer(Timer*, uint32_t, void* argument) {
    static_cast<MulticastStream*>(argument)->close();
}

void MulticastStream::advanceDeliveryTo(uint64_t n) {
    retain();
    onFragmentsStored(nullptr);
    while (m_nextExpected < n && !m_closed) {
        ++m_nextExpected;
        auto next = m_records.lower_bound(m_nextExpected);
        m_nextExpected = next != m_records.end() ? std::min(next->first, n) : n;
        onFragmentsStored(nullptr);
    }
    release();
}

void MulticastStream::trimThrough(uint64_t n) {
    while (!m_records.empty() && m_records.begin()->first <= n) {
        m_have.removeIndex(m_records.begin()->first);
        m_records.erase(m_records.begin());
    }
    if (n + 1 > m_windowStart) m_windowStart = n + 1;
    if (m_nextExpected < m_windowStart) m_nextExpected = m_windowStart;
}

void MulticastStream::close() {
    if (m_closed) return;
    m_closed = true;
    m_attached = false;
    retain();
    m_pushTimer.cancel(), m_idleTimer.cancel(), m_windowTimer.cancel(), m_relayTimer.cancel();
    m_fetchTimer.cancel(), m_availabilityTimer.cancel();
    std::vector<MulticastNeighborStream*> states;
    for (auto& [neighbor, state] : m_states) states.push_back(state);
    for (MulticastNeighborStream* state : states) state->close();
    m_records.clear();
    m_have.clear();
    m_group->unregisterStream(this, m_streamId);
    release();
}

// The publisher.

MulticastPublisher::MulticastPublisher(RtmfpGroup* group) : MulticastStream(group) {
    m_metadata.push_back(kMetadataByte);
    m_publisher = true;
    setPushNeighborLimit(4);
    setAvailabilitySendToAll(false);
}

MulticastPublisher::~MulticastPublisher() = default;

void MulticastPublisher::setStreamId(const Bytes& id) {
    if (streamId().empty() && !m_metadataBuilt) MulticastStream::setStreamId(id);
}

void MulticastPublisher::setStreamName(const uint8_t* bytes, uint32_t length) {
    if (m_metadataBuilt) return;
    RtmfpBuffer option;
    if (!appendOption(0, bytes, length, &option)) return;
    m_metadata.insert(m_metadata.end(), option.data(), option.data() + option.length());
}

bool MulticastPublisher::start() {
    m_started = streamMetadata() != nullptr;
    if (m_started) setAttached(true);
    return m_started;
}

bool MulticastPublisher::publish(uint8_t flags, uint64_t following, const uint8_t* bytes, uint32_t length) {
    const uint64_t number = m_next++;
    return onFragment(nullptr, flags, number, following, bytes, length) == 0;
}

bool MulticastPublisher::write(const uint8_t* bytes, uint32_t length) {
    if (!m_open || isClosed() || (bytes == nullptr && length != 0) || !start()) return false;
    if (!m_announced) {
        m_announced = true;
        createNeighbourStates();
    }
    const uint32_t count = std::max<uint32_t>(1, (length + kFragmentSize - 1) / kFragmentSize);
    const uint32_t base = length / count;
    const uint32_t remainder = length % count;
    uint32_t offset = 0;
    uint32_t carried = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        const uint32_t rest = length - offset;
        if (rest < kFragmentSize + 1) {
            size = rest;
        } else {
            size = base;
            carried += remainder;
            if (carried > count) carried -= count, ++size;
        }
        if (i + 1 == count) size = rest;
        uint8_t flags = 0;
        if (i == 0) flags |= kFirst;
        if (i + 1 < count) flags |= kMore;
        if (!publish(flags, count - 1 - i, bytes + offset, size)) return false;
        offset += size;
    }
    if (m_heartbeatPeriod != 0 && !m_heartbeatTimer.running()) {
        m_heartbeatTimer.arm(instance(), onHeartbeatTimer, this, m_heartbeatPeriod);
    }
    return true;
}

void MulticastPublisher::setHeartbeat(uint32_t period, uint32_t flag) {
    m_heartbeatPeriod = period;
    m_heartbeatFlag = flag;
    if (m_heartbeatTimer.running()) {
        if (period > 0) {
            m_heartbeatTimer.arm(instance(), onHeartbeatTimer, this, 0);
        } else {
            m_heartbeatTimer.cancel();
        }
    } else if (period > 0 && m_next > 1 && m_open) {
        m_heartbeatTimer.arm(instance(), onHeartbeatTimer, this, period);
    }
}

void MulticastPublisher::onHeartbeatTimer(Timer*, uint32_t now, void* argument) {
    auto* self = static_cast<MulticastPublisher*>(argument);
    if (!self->m_open || self->m_heartbeatPeriod == 0) return;
    const uint32_t due = self->lastFragmentTime() + self->m_heartbeatPeriod;
    if (Timer::isBefore(now, due)) {
        self->m_heartbeatTimer.arm(self->instance(), onHeartbeatTimer, self, due - now);
        return;
    }
    self->publish(static_cast<uint8_t>(kFirst | (self->m_heartbeatFlag != 0 ? kNotDelivered : 0)), 0, nullptr, 0);
    if (self->m_open) self->m_heartbeatTimer.arm(self->instance(), onHeartbeatTimer, self, self->m_heartbeatPeriod);
}

void MulticastPublisher::onAvailability(MulticastNeighborStream* state, const RangeSet& announced) {
    if (!announced.isEmpty() && announced.highest() < m_next) {
        MulticastStream::onAvailability(state, announced);
    } else {
        // The neighbour claims fragments not published yet: it follows an older run of the stream.
        state->clearNeighbourPushMask();
    }
}

void MulticastPublisher::onFragmentsStored(MulticastFragmentRecord* record) {
    if (record != nullptr) setNextExpected(record->number());
}

void MulticastPublisher::close() {
    m_heartbeatTimer.cancel();
    const bool wasOpen = m_open && !isClosed();
    m_open = false;
    if (wasOpen && start()) {
        const uint64_t mark = m_next;
        if (publish(kFirst | kEndOfStream, 0, nullptr, 0)) m_endMark = mark;
    }
    // The mark is pushed only to the neighbours that hold its residue class; the others learn
    // of it from the availability announcements and pull it, which needs the stream still open.
    if (wasOpen && m_endMark != 0 && !endMarkHeldEverywhere()) {
        m_drainDeadline = instance()->now() + windowDuration();
        m_drainTimer.arm(instance(), onDrainTimer, this, availabilityUpdatePeriod());
        return;
    }
    m_drainTimer.cancel();
    MulticastStream::close();
}

bool MulticastPublisher::endMarkHeldEverywhere() const {
    const MulticastFragmentRecord* record = existingRecord(m_endMark);
    if (record == nullptr) return true;
    for (const auto& [neighbor, state] : neighbourStates()) {
        if (!state->isClosed() && !state->holds(m_endMark) && !record->heldBy(state)) return false;
    }
    return true;
}

void MulticastPublisher::onDrainTimer(Timer*, uint32_t now, void* argument) {
    auto* self = static_cast<MulticastPublisher*>(argument);
    if (self->isClosed()) return;
    if (self->endMarkHeldEverywhere() || !Timer::isBefore(now, self->m_drainDeadline)) {
        self->MulticastStream::close();
        return;
    }
    self->m_drainTimer.arm(self->instance(), onDrainTimer, self, self->availabilityUpdatePeriod());
}

// The subscriber.

MulticastSubscriber::MulticastSubscriber(RtmfpGroup* group) : MulticastStream(group) {}

MulticastSubscriber::~MulticastSubscriber() {
    if (m_accepted) group()->streamFactory()->releaseBuffer(m_key);
}

bool MulticastSubscriber::onStreamMetadata(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0 || bytes[0] != kMetadataByte || m_metadataBuilt) return false;
    const std::optional<MulticastStreamMetadata> parsed = MulticastStreamMetadata::parse(bytes + 1, length - 1);
    if (!parsed) return false;
    auto held = [](const std::optional<uint64_t>& value, uint64_t most) {
        return static_cast<uint32_t>(std::min<uint64_t>(*value, most));
    };
    if (parsed->hasPushLimit) setPushNeighborLimit(4);
    if (parsed->availableToAll) setAvailabilitySendToAll(true);
    if (parsed->windowDuration) setWindowDuration(held(parsed->windowDuration, UINT32_MAX));
    if (parsed->livenessTimeout) setLivenessTimeout(held(parsed->livenessTimeout, kMaxLiveness));
    if (parsed->availabilityUpdatePeriod)
        setAvailabilityUpdatePeriod(held(parsed->availabilityUpdatePeriod, UINT32_MAX));
    if (parsed->fetchPeriod) setFetchPeriod(held(parsed->fetchPeriod, UINT32_MAX));
    if (parsed->owner) {
        uint64_t key = 0;
        const std::vector<uint8_t>& owner = *parsed->owner;
        if (!group()->streamFactory()->makeBuffer(owner.data(), static_cast<uint32_t>(owner.size()), &key)) {
            return false;
        }
        m_key = key;
        m_accepted = true;
        m_ownerMetadata = owner;
    }
    if (parsed->hasName) MulticastStream::setStreamId(parsed->name);
    m_metadata.assign(bytes, bytes + length);
    m_metadataBuilt = true;
    return parsed->hasName;
}

bool MulticastSubscriber::start(void* owner, uint32_t mode) {
    if (!m_notStarted || isClosed()) return false;
    m_notStarted = false;
    m_owner = owner;
    m_mode = mode;
    m_delivering = true;
    setAttached(true);
    deliverReady(nullptr);
    return true;
}

int32_t MulticastSubscriber::onFragmentMessage(const uint8_t* bytes, uint32_t length) {
    if (!m_delivering) return -1;
    return MulticastStream::onFragmentMessage(nullptr, bytes, length);
}

void MulticastSubscriber::onFragmentAvailable(uint64_t number) {
    if (!m_delivering) return;
    RangeSet one;
    one.add(number);
    onAvailability(nullptr, one);
}

void MulticastSubscriber::onAvailability(MulticastNeighborStream* state, const RangeSet& announced) {
    // Until the stream is played here it takes no part in the exchange.
    if (!m_delivering) return;
    if (!m_joined && !announced.isEmpty()) {
        m_joined = true;
        const uint64_t highest = announced.highest();
        // Join at the live edge: only the newest fragment offered is fetched, nothing before it.
        if (highest - 1 > 1) trimThrough(highest - 1);
    }
    MulticastStream::onAvailability(state, announced);
}

void MulticastSubscriber::onFragmentsStored(MulticastFragmentRecord* record) { deliverReady(record); }

void MulticastSubscriber::deliverReady(MulticastFragmentRecord* record) {
    if (m_ended || !m_delivering) return;
    if (!m_joined && recordCount() != 0) {
        m_joined = true;
        const uint64_t first = have().isEmpty() ? 0 : have().lowest();
        if (first > 1) trimThrough(first - 1);
    }
    retain();
    if (m_mode == 1 && record != nullptr) deliverMessage(record, true);
    while (!m_ended && !isClosed()) {
        MulticastFragmentRecord* at = existingRecord(nextExpected());
        if (at == nullptr || !at->hasPayload()) break;
        uint64_t count = 0;
        if ((at->flags() & kFirst) != 0) {
            count = deliverMessage(at, m_mode == 0);
        } else {
            // The start of this message is gone: skip what is left of it.
            count = 1 + at->following();
        }
        if (count == 0) break;
        setNextExpected(nextExpected() + count);
    }
    release();
}

uint64_t MulticastSubscriber::deliverMessage(MulticastFragmentRecord* record, bool deliver) {
    uint64_t first = record->number();
    uint64_t total = record->payload().size();
    bool tooLarge = false;
    const MulticastFragmentRecord* start = record;
    while ((start->flags() & kFirst) == 0) {
        if (first <= 1) return 0;
        const MulticastFragmentRecord* previous = existingRecord(first - 1);
        if (previous == nullptr || !previous->hasPayload()) return 0;
        start = previous;
        --first;
        total += previous->payload().size();
    }
    uint64_t last = record->number();
    const MulticastFragmentRecord* end = record;
    while ((end->flags() & kMore) != 0) {
        const MulticastFragmentRecord* next = existingRecord(last + 1);
        if (next == nullptr || !next->hasPayload()) return 0;
        end = next;
        ++last;
        total += next->payload().size();
    }
    if (total > UINT32_MAX) tooLarge = true;
    const uint64_t count = last - first + 1;
    if (!deliver) return count;
    Bytes message;
    bool endsStream = false;
    const bool skip = tooLarge || (start->flags() & kNotDelivered) != 0;
    for (uint64_t n = first; n <= last; ++n) {
        const MulticastFragmentRecord* part = existingRecord(n);
        if ((part->flags() & kEndOfStream) != 0) endsStream = true;
        if (!skip) message.insert(message.end(), part->payload().begin(), part->payload().end());
    }
    if (endsStream) m_ended = true;
    if (!m_hasDelivered) {
        m_hasDelivered = true;
        m_deliveredFirst = first;
        m_deliveredLast = last;
    } else {
        m_deliveredFirst = std::min(m_deliveredFirst, first);
        m_deliveredLast = std::max(m_deliveredLast, last);
    }
    m_deliveredCount += count;
    if (!skip && (!m_ended || !message.empty())) {
        group()->streamCallbacks()->onStreamMessage(group(), group()->userContext(), this, m_owner, message.data(),
                                                    static_cast<uint32_t>(message.size()), first, count);
    }
    if (m_ended) {
        group()->streamCallbacks()->onStreamEnd(group(), group()->userContext(), this, m_owner, false);
        armLiveness();
        startIdleTimer();
    }
    return count;
}

void MulticastSubscriber::armLiveness() {
    if (livenessTimeout() == 0 || isClosed()) return;
    if (m_livenessTimer.running()) {
        m_livenessTimer.arm(instance(), onLivenessTimer, this, 0);
    } else {
        m_livenessTimer.arm(instance(), onLivenessTimer, this, livenessTimeout());
    }
}

void MulticastSubscriber::onLivenessTimer(Timer*, uint32_t now, void* argument) {
    auto* self = static_cast<MulticastSubscriber*>(argument);
    // A limit taken away after the timer was armed: the stream never ends for silence.
    if (self->livenessTimeout() == 0) return self->m_livenessTimer.cancel();
    const uint32_t due = self->lastFragmentTime() + self->livenessTimeout();
    if (Timer::isBefore(now, due)) {
        self->m_livenessTimer.arm(self->instance(), onLivenessTimer, self, std::min<uint32_t>(due - now, 1000));
        return;
    }
    self->m_livenessTimer.cancel();
    if (self->m_ended) return;
    self->retain();
    if (self->m_delivering) {
        self->group()->streamCallbacks()->onStreamEnd(self->group(), self->group()->userContext(), self, self->m_owner,
                                                      true);
    }
    self->end();
    self->release();
}

void MulticastSubscriber::endOrRearm(bool final) {
    retain();
    if (m_delivering) group()->streamCallbacks()->onStreamEnd(group(), group()->userContext(), this, m_owner, final);
    if (final) {
        end();
    } else {
        armLiveness();
    }
    release();
}

void MulticastSubscriber::close() {
    if (isClosed()) return;
    retain();
    m_delivering = false;
    m_livenessTimer.cancel();
    MulticastStream::close();
    group()->streamCallbacks()->onStreamGone(group(), group()->userContext(), this);
    release();
}

void MulticastSubscriber::end() {
    m_ended = true;
    m_delivering = false;
    setAttached(false);
    m_livenessTimer.cancel();
    close();
}
