// Messages of a group neighbour's control flow (hellos and membership messages), replication
// messages and their range lists, posting control messages and multicast stream messages. Nothing
// is read out of bounds, the address and range limits hold, and what a hello carries encodes back
// to a hello.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtmfp/FragmentsMap.h"
#include "rtmfp/GroupControlMessage.h"
#include "rtmfp/MulticastStreamMessage.h"
#include "rtmfp/PostingMessage.h"
#include "rtmfp/ReplicationMessage.h"
#include "rtmfp/ReplicationRangeList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 140000) return 0;
    const auto length = static_cast<uint32_t>(size);
    if (const auto hello = groupcontrol::parseHello(data, length)) {
        const groupcontrol::Bytes again = groupcontrol::encodeHello(*hello);
        if (!groupcontrol::parseHello(again.data(), static_cast<uint32_t>(again.size()))) std::abort();
    }
    if (const auto message = ReplicationMessage::parse(data, length)) {
        if (message->body < data || message->body + message->bodyLength != data + size) std::abort();
    }
    if (const auto posting = PostingMessage::parse(data, length)) {
        size_t total = 0;
        for (const auto& id : posting->ids) total += id.size();
        if (total >= size) std::abort();
    }
    if (const auto fragment = MulticastFragmentMessage::parse(data, length)) {
        if (fragment->payload < data || fragment->payload + fragment->payloadLength != data + size) std::abort();
    }
    if (const auto stream = MulticastStreamMessage::parse(data, length)) {
        if (stream->body + stream->bodyLength != data + size) std::abort();
    }
    if (const auto metadata = MulticastStreamMetadata::parse(data, length)) {
        std::vector<uint8_t> again;
        if (!metadata->append(&again) ||
            !MulticastStreamMetadata::parse(again.data(), static_cast<uint32_t>(again.size())))
            std::abort();
    }
    RangeSet have;
    if (ReplicationRangeList::apply(data, length, true, &have) !=
        (have.rangeCount() <= ReplicationRangeList::kMaxRanges))
        std::abort();
    RangeSet fragments;
    const FragmentsMap::Result map = FragmentsMap::read(data, length, &fragments);
    if ((map == FragmentsMap::kRead) != (!fragments.isEmpty() && fragments.rangeCount() <= FragmentsMap::kMaxRanges))
        std::abort();
    if (size == 0) return 0;
    const auto membership = groupcontrol::parseMembership(data + 1, length - 1, data[0] % 10);
    if (!membership) return 0;
    if (membership->addresses.size() > groupcontrol::kMaxAddresses) std::abort();
    for (const auto& member : membership->members) {
        if (member.addresses.size() > groupcontrol::kMaxAddresses) std::abort();
        for (const auto& address : member.addresses)
            if (groupcontrol::isIPv6LinkLocal(address.address)) std::abort();
    }
    return 0;
}
