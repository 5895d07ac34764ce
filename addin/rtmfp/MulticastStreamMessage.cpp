#include "rtmfp/MulticastStreamMessage.h"

#include "rtmfp/PacketFormat.h"
#include "rtmfp/RtmfpBuffer.h"

std::optional<MulticastStreamMessage> MulticastStreamMessage::parse(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return std::nullopt;
    MulticastStreamMessage out;
    out.type = bytes[0];
    out.body = bytes + 1;
    out.bodyLength = length - 1;
    switch (out.type) {
    case kFragmentsMap:
    case kPushMask: return out;
    case kMapRequest:
    case kPullRequest:
        if (decodeVlu(out.body, &out.number, bytes + length) == 0) return std::nullopt;
        return out;
    default: return std::nullopt;
    }
}

std::optional<MulticastFragmentMessage> MulticastFragmentMessage::parse(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return std::nullopt;
    const uint8_t* end = bytes + length;
    MulticastFragmentMessage out;
    out.flags = bytes[0];
    const uint8_t* cursor = bytes + 1;
    uint32_t used = decodeVlu(cursor, &out.number, end);
    if (used == 0) return std::nullopt;
    cursor += used;
    if ((out.flags & kMoreFollow) != 0) {
        used = decodeVlu(cursor, &out.following, end);
        if (used == 0) return std::nullopt;
        cursor += used;
    }
    out.payload = cursor;
    out.payloadLength = static_cast<uint32_t>(end - cursor);
    return out;
}

bool MulticastFragmentMessage::append(uint8_t flags, uint64_t number, uint64_t following, const uint8_t* payload,
                                      uint32_t payloadLength, std::vector<uint8_t>* out) {
    if (payload == nullptr && payloadLength != 0) return false;
    RtmfpBuffer head;
    if (!head.append(&flags, 1) || !appendVlu(number, &head)) return false;
    if ((flags & kMoreFollow) != 0 && !appendVlu(following, &head)) return false;
    out->insert(out->end(), head.data(), head.data() + head.length());
    if (payloadLength != 0) out->insert(out->end(), payload, payload + payloadLength);
    return true;
}

namespace {
enum : uint64_t {
    kOwner = 0,
    kName = 1,
    kPushLimit = 2,
    kWindow = 3,
    kLiveness = 4,
    kAvailabilityUpdate = 5,
    kAvailableToAll = 6,
    kFetchPeriod = 7,
};

bool readNumber(const uint8_t* value, uint32_t length, std::optional<uint64_t>* out) {
    uint64_t number = 0;
    if (decodeVlu(value, &number, value + length) == 0) return false;
    *out = number;
    return true;
}
}  // namespace

std::optional<MulticastStreamMetadata> MulticastStreamMetadata::parse(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr) return std::nullopt;
    MulticastStreamMetadata out;
    auto visit = [](uint64_t type, const uint8_t* value, uint32_t size, void* raw) {
        auto* m = static_cast<MulticastStreamMetadata*>(raw);
        switch (type) {
        case kOwner: m->owner.emplace(value, value + size); return true;
        case kName:
            if (m->hasName) return false;
            m->hasName = true;
            m->name.assign(value, value + size);
            return true;
        case kPushLimit: m->hasPushLimit = true; return true;
        case kAvailableToAll: m->availableToAll = true; return true;
        case kWindow: return readNumber(value, size, &m->windowDuration);
        case kLiveness: return readNumber(value, size, &m->livenessTimeout);
        case kAvailabilityUpdate: return readNumber(value, size, &m->availabilityUpdatePeriod);
        case kFetchPeriod: return readNumber(value, size, &m->fetchPeriod);
        default: return true;
        }
    };
    if (!parseOptionList(bytes, bytes + length, visit, &out, nullptr)) return std::nullopt;
    return out;
}

bool MulticastStreamMetadata::append(std::vector<uint8_t>* out) const {
    RtmfpBuffer buffer;
    bool ok = !owner || appendOption(kOwner, owner->data(), static_cast<uint32_t>(owner->size()), &buffer);
    ok = ok && appendOption(kName, name.data(), static_cast<uint32_t>(name.size()), &buffer);
    if (hasPushLimit) ok = ok && appendOption(kPushLimit, nullptr, 0, &buffer);
    if (availableToAll) ok = ok && appendOption(kAvailableToAll, nullptr, 0, &buffer);
    const std::pair<uint64_t, const std::optional<uint64_t>*> numbers[] = {
        {kWindow, &windowDuration},
        {kLiveness, &livenessTimeout},
        {kAvailabilityUpdate, &availabilityUpdatePeriod},
        {kFetchPeriod, &fetchPeriod},
    };
    for (const auto& [type, number] : numbers) {
        if (!number->has_value()) continue;
        RtmfpBuffer value;
        ok = ok && appendVlu(**number, &value) && appendOption(type, value.data(), value.length(), &buffer);
    }
    if (!ok) return false;
    out->insert(out->end(), buffer.data(), buffer.data() + buffer.length());
    return true;
}
