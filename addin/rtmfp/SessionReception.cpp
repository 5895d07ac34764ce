#include <cstring>

#include "rtmfp/GroupManager.h"
#include "rtmfp/Instance.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/Session.h"

namespace {
constexpr uint32_t kTimeCriticalWindow = 800;
constexpr uint64_t kMandatoryOptionLimit = 8192;
constexpr uint64_t kUnlimitedBlocks = 1ull << 54;
constexpr uint32_t kMobilityPayload = 41;
constexpr uint64_t kMobilityAge = 132;

struct UserDataOptions {
    const uint8_t* metadata = nullptr;
    uint32_t metadataLength = 0;
    bool hasReturn = false;
    uint64_t returnFlow = 0;
    bool unknownMandatory = false;
};

bool visitUserDataOption(uint64_t type, const uint8_t* value, uint32_t length, void* context) {
    auto* options = static_cast<UserDataOptions*>(context);
    if (type == 0) {
        options->metadata = value;
        options->metadataLength = length;
    } else if (type == 0x0a) {
        if (decodeVlu(value, &options->returnFlow, value + length) == 0) return false;
        options->hasReturn = true;
    } else if (type < kMandatoryOptionLimit) {
        options->unknownMandatory = true;
    }
    return true;
}

// What the previous User Data chunk of this packet said, for Next User Data.
struct UserDataChain {
    bool valid = false;
    uint64_t flowId = 0;
    uint64_t sequence = 0;
    uint64_t forward = 0;
};
}  // namespace

void Session::onPacket(const RtmfpSocketAddress* source, uint32_t, int32_t interfaceId) {
    Instance* instance = m_instance;
    const ReceivedPacket& packet = instance->received();
    const uint8_t mode = packet.flags() & kPacketModeMask;
    uint8_t type = 0;
    uint32_t length = 0;
    const uint8_t* chunk;
    if (mode == kPacketModeStartup) {
        while ((chunk = instance->nextChunk(&type, &length)) != nullptr) {
            if (type == kChunkRIKeying) onRIKeying(chunk, length);
            if (type == kChunkCookieChange) onCookieChange(chunk, length);
        }
        return;
    }
    if (mode != (hasFlag(kInitiator) ? kPacketModeResponder : kPacketModeInitiator)) return;
    retain();
    const uint32_t now = instance->now();
    updateRtt(now);
    if ((packet.flags() & kPacketTimeCritical) != 0) {
        m_lastTcReceived = now;
        if (m_tcReceivedTimer == nullptr) {
            m_tcReceivedTimer = instance->scheduleTimer(onTcReceivedTimer, this, kTimeCriticalWindow, 0);
            ++instance->m_tcReceiving;
        }
    }
    if ((packet.flags() & kPacketTimeCriticalReverse) != 0) {
        m_lastTcr = now;
    } else if (Timer::isBefore(m_lastTcr, now - 2 * kTimeCriticalWindow)) {
        m_lastTcr = now - 2 * kTimeCriticalWindow;
    }
    const uint64_t inFlightAtArrival = bytesInFlight();
    bool userData = false;
    bool ackSeen = false;
    bool clean = true;
    uint64_t highest = 0;
    UserDataChain chain;
    while ((chunk = instance->nextChunk(&type, &length)) != nullptr) {
        const uint8_t* end = chunk + length;
        const bool open = m_state == S_OPEN;
        bool ok = true;
        const bool fromFar = hasFlag(kKeyed) && interfaceId == m_interface && source->equals(&m_farAddress);
        switch (type) {
        case kChunkPing: ok = open && sendChunk(kChunkPingReply, chunk, length); break;
        case kChunkSessionCloseRequest:
            ok = fromFar;
            if (ok) {
                close(1);
                sendChunk(kChunkSessionCloseAck, nullptr, 0);
            }
            break;
        case kChunkForwardedIHello: ok = !open || onForwardedIHello(chunk, length); break;
        case kChunkUserData:
        case kChunkNextUserData: {
            const bool next = type == kChunkNextUserData;
            ok = open && (!next || chain.valid);
            if (!ok) break;
            const uint8_t flags = length > 0 ? chunk[0] : 0;
            const uint8_t* cursor = chunk + 1;
            ok = length > 0;
            if (ok && !next) {
                uint64_t offset = 0;
                uint32_t n = decodeVlu(cursor, &chain.flowId, end);
                cursor += n;
                const uint32_t m = n == 0 ? 0 : decodeVlu(cursor, &chain.sequence, end);
                cursor += m;
                const uint32_t k = m == 0 ? 0 : decodeVlu(cursor, &offset, end);
                cursor += k;
                ok = k != 0 && offset <= chain.sequence;
                chain.forward = chain.sequence - offset;
            } else if (ok) {
                ++chain.sequence;
            }
            UserDataOptions options;
            if (ok && (flags & kUserDataOptions) != 0) {
                uint32_t used = 0;
                ok = parseOptionList(cursor, end, visitUserDataOption, &options, &used);
                cursor += used;
            }
            chain.valid = ok;
            if (!ok) break;
            userData = true;
            RecvFlow* flow = static_cast<RecvFlow*>(m_recvFlows.get(chain.flowId));
            if (flow == nullptr) {
                bool reject = options.metadata == nullptr || options.unknownMandatory;
                FlowMetadata* metadata = nullptr;
                RtmfpListener* owner = nullptr;
                SendFlow* associated = nullptr;
                bool groupFlow = false;
                if (!reject) {
                    reject = !instance->codec()->decode(options.metadata, options.metadataLength, &metadata);
                    // Group flows belong to the group manager; without one they are refused.
                    groupFlow = !reject && instance->codec()->groupFlowKind(metadata, nullptr);
                    if (groupFlow && instance->groupManager() == nullptr) reject = true;
                }
                if (options.hasReturn) {
                    const int64_t id = static_cast<int64_t>(options.returnFlow);
                    if (options.returnFlow < 0x7fffffff && m_sendFlows.isItemIndex(static_cast<int32_t>(id))) {
                        associated = static_cast<SendFlow*>(m_sendFlows.itemAt(static_cast<int32_t>(id)));
                        owner = associated->listener();
                    } else {
                        reject = true;
                    }
                }
                if (groupFlow) owner = instance->groupManager();
                flow = new RecvFlow(this, chain.flowId, associated, metadata, true);
                if (metadata != nullptr) metadata->release();
                if (owner != nullptr) flow->setListener(owner);
                m_recvFlows.put(chain.flowId, flow);
                flow->release();
                retainUser();
                if (reject) {
                    flow->close();
                } else {
                    flow->offerToListener();
                }
                m_flags |= kAckNow;
            }
            if (flow->onUserData(cursor, static_cast<uint32_t>(end - cursor), flags, chain.sequence, chain.forward,
                                 now)) {
                scheduleAck(flow);
            }
            break;
        }
        case kChunkBufferProbe: {
            uint64_t id = 0;
            ok = open && decodeVlu(chunk, &id, end) != 0;
            RecvFlow* flow = ok ? static_cast<RecvFlow*>(m_recvFlows.get(id)) : nullptr;
            if (flow != nullptr) {
                m_flags |= kAckNow;
                scheduleAck(flow);
            }
            break;
        }
        case kChunkPingReply:
            m_flags &= ~(kPingOutstanding | kDataOutstanding);
            if (open && length > 0 && chunk[0] == 0x00) verifyMobilityReply(chunk, length, source, interfaceId);
            break;
        case kChunkSessionCloseAck:
            ok = fromFar;
            if (ok) {
                close(3);
                if (m_state != S_CLOSED) {
                    m_state = S_CLOSED;
                    releaseResources(true);
                }
            }
            break;
        case kChunkAckBitmap:
        case kChunkAckRanges: {
            ok = open;
            uint64_t h = 0;
            if (ok) ok = onAck(type, chunk, length, &h);
            if (ok) {
                ackSeen = true;
                if (h > highest) highest = h;
            }
            break;
        }
        case kChunkFlowException: {
            uint64_t id = 0, code = 0;
            const uint32_t n = decodeVlu(chunk, &id, end);
            ok = open && n != 0 && decodeVlu(chunk + n, &code, end) != 0;
            if (ok && id < 0x7fffffff && m_sendFlows.isItemIndex(static_cast<int32_t>(id))) {
                static_cast<SendFlow*>(m_sendFlows.itemAt(static_cast<int32_t>(id)))->onException(code);
            }
            break;
        }
        default: break;
        }
        if (type != kChunkUserData && type != kChunkNextUserData) chain.valid = false;
        if (!ok) {
            clean = false;
            break;
        }
    }
    if (clean && (type == 0 || type == kChunkPadding) && m_state == S_OPEN && hasFlag(kAddressRegistered) &&
        (!source->equals(&m_farAddress) || interfaceId != m_interface) && instance->seconds() > m_lastMobilityCheck) {
        sendMobilityCheck(source, interfaceId);
        m_lastMobilityCheck = instance->seconds();
    }
    if (userData) {
        if (hasFlag(kDataArrived) && !hasFlag(kAckNow) && m_acksOwed.count() > 0) {
            m_flags |= kAckNow;
            instance->requestSend(this, 3, m_interface);
        }
        m_flags |= kDataArrived;
    }
    if (ackSeen && m_state == S_OPEN) {
        m_packetsSinceAck = 0;
        m_flags &= ~kPingOutstanding;
        onAcksProcessed(highest, inFlightAtArrival);
        m_flags &= ~kDataOutstanding;
    }
    release();
}

bool Session::onAck(uint8_t type, const uint8_t* chunk, uint32_t length, uint64_t* highest) {
    const uint8_t* end = chunk + length;
    uint64_t id = 0, blocks = 0, cumulative = 0;
    const uint32_t a = decodeVlu(chunk, &id, end);
    const uint32_t b = a == 0 ? 0 : decodeVlu(chunk + a, &blocks, end);
    const uint32_t c = b == 0 ? 0 : decodeVlu(chunk + a + b, &cumulative, end);
    if (c == 0) return false;
    if (id >= 0x7fffffff || !m_sendFlows.isItemIndex(static_cast<int32_t>(id))) return true;
    const uint64_t bytes = blocks >= kUnlimitedBlocks ? ~0ull : blocks * 1024;
    auto* flow = static_cast<SendFlow*>(m_sendFlows.itemAt(static_cast<int32_t>(id)));
    flow->retain();
    flow->onAck(type, bytes, cumulative, chunk + a + b + c, end, highest);
    flow->release();
    return true;
}

bool Session::onForwardedIHello(const uint8_t* chunk, uint32_t length) {
    const uint8_t* end = chunk + length;
    uint32_t epdLength = 0;
    const uint32_t n = decodeVluLength(chunk, &epdLength, end);
    if (n == 0) return false;
    RtmfpSocketAddress reply;
    const uint8_t* address = chunk + n + epdLength;
    const uint32_t used = reply.decode(address, end);
    if (used == 0) return false;
    const uint8_t* tag = address + used;
    return m_instance->sendRHello(chunk + n, epdLength, tag, static_cast<uint32_t>(end - tag), &reply, -1, true);
}

bool Session::mobilityDigest(const uint8_t* head, const RtmfpSocketAddress* address, uint8_t* digest) {
    sockaddr_storage storage;
    uint32_t storageLength = sizeof(storage);
    if (!address->getSockaddr(&storage, &storageLength)) return false;
    uint8_t input[9 + sizeof(sockaddr_storage) + 64];
    std::memcpy(input, head, 9);
    std::memcpy(input + 9, &storage, storageLength);
    std::memcpy(input + 9 + storageLength, m_instance->mobilitySecret(), 64);
    return m_instance->crypto()->sha256(input, 9 + storageLength + 64, digest);
}

void Session::sendMobilityCheck(const RtmfpSocketAddress* address, int32_t interfaceId) {
    uint8_t payload[kMobilityPayload];
    payload[0] = 0x00;
    const uint64_t seconds = m_instance->seconds();
    for (int i = 0; i < 8; ++i) payload[1 + i] = static_cast<uint8_t>(seconds >> (8 * i));
    if (!mobilityDigest(payload, address, payload + 9)) return;
    m_instance->handshake()->queueChunk(kChunkPing, payload, sizeof(payload), this, m_farId, interfaceId, address,
                                        false);
}

void Session::verifyMobilityReply(const uint8_t* payload, uint32_t length, const RtmfpSocketAddress* address,
                                  int32_t interfaceId) {
    if (length != kMobilityPayload) return;
    uint64_t seconds = 0;
    for (int i = 0; i < 8; ++i) seconds |= static_cast<uint64_t>(payload[1 + i]) << (8 * i);
    if (m_instance->seconds() - seconds > kMobilityAge || seconds <= m_lastMobilityReply) return;
    uint8_t digest[32];
    if (!mobilityDigest(payload, address, digest) || std::memcmp(digest, payload + 9, 32) != 0) return;
    m_lastMobilityReply = seconds;
    setFarAddress(address);
    setInterface(interfaceId);
    m_instance->post(Instance::kFlowsAddressChanged, this, true);
}

void Session::onStartupPacket(const RtmfpSocketAddress*, int32_t, const uint8_t* datagram, uint32_t length) {
    if (m_state != S_KEYING_SENT) return;
    if (static_cast<uint32_t>(m_keptDatagrams.count()) >= kMaxKeptDatagrams) m_keptDatagrams.removeFirst();
    auto* copy = new RtmfpBuffer(datagram, length);
    m_keptDatagrams.appendItem(copy);
    copy->release();
}

void Session::onTcReceivedTimer(Timer* timer, uint32_t now, void* argument) {
    auto* self = static_cast<Session*>(argument);
    if (Timer::isBefore(now, self->m_lastTcReceived + kTimeCriticalWindow)) {
        timer->setFireTime(self->m_lastTcReceived + kTimeCriticalWindow);
        return;
    }
    --self->m_instance->m_tcReceiving;
    dropTimer(self->m_tcReceivedTimer);
}
