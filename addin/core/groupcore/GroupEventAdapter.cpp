#include "core/groupcore/GroupEventAdapter.h"

#include "core/groupcore/GroupRegistry.h"

namespace {

JoinedGroup* Owner(void* context) { return static_cast<JoinedGroup*>(context); }

}  // namespace

void GroupEventAdapter::onNeighborConnected(RtmfpGroup* group, void* context, const UInt256& address,
                                            const Certificate* certificate) {
    Owner(context)->onNeighborConnected(group, address, certificate);
}

void GroupEventAdapter::onNeighborDisconnected(RtmfpGroup* group, void* context, const UInt256& address,
                                               const Certificate* certificate) {
    Owner(context)->onNeighborDisconnected(group, address, certificate);
}

void GroupEventAdapter::onCoverageChanged(RtmfpGroup* group, void* context) {
    Owner(context)->onCoverageChanged(group);
}

void GroupEventAdapter::onRoutedMessage(RtmfpGroup* group, void* context, const UInt256& from, bool local,
                                        const uint8_t* bytes, uint32_t length) {
    Owner(context)->onRoutedMessage(group, from, local, bytes, length);
}

bool GroupEventAdapter::onFetchAllowed(RtmfpGroup* group, void* context, uint64_t index) {
    return Owner(context)->onFetchAllowed(group, index);
}

void GroupEventAdapter::onFetchFailed(RtmfpGroup* group, void* context, uint64_t index) {
    Owner(context)->onFetchFailed(group, index);
}

void GroupEventAdapter::onObjectRequested(RtmfpGroup* group, void* context, uint64_t index, int32_t request) {
    Owner(context)->onObjectRequested(group, index, request);
}

bool GroupEventAdapter::onFetchResult(RtmfpGroup* group, void* context, uint64_t index, const uint8_t* bytes,
                                      uint32_t length) {
    return Owner(context)->onFetchResult(group, index, bytes, length);
}

void GroupEventAdapter::onStreamAnnounced(RtmfpGroup* group, void* context, MulticastSubscriber* stream) {
    Owner(context)->onStreamAnnounced(group, stream);
}

void GroupEventAdapter::onStreamMessage(RtmfpGroup* group, void* context, MulticastSubscriber* stream, void* owner,
                                        const uint8_t* bytes, uint32_t length, uint64_t first, uint64_t count) {
    Owner(context)->onStreamMessage(group, stream, owner, bytes, length, first, count);
}

void GroupEventAdapter::onStreamGone(RtmfpGroup* group, void* context, MulticastSubscriber* stream) {
    Owner(context)->onStreamGone(group, stream);
}

void GroupEventAdapter::onStreamEnd(RtmfpGroup* group, void* context, MulticastSubscriber* stream, void* owner,
                                    bool final) {
    Owner(context)->onStreamEnd(group, stream, owner, final);
}

void GroupEventAdapter::onStreamFragment(RtmfpGroup* group, void* context, MulticastStream* stream, void* streamContext,
                                         uint64_t number) {
    Owner(context)->onStreamEvent(group, stream, streamContext, number);
}

void GroupEventAdapter::onStreamFetchFromServer(RtmfpGroup* group, void* context, MulticastStream* stream,
                                                void* streamContext, uint64_t number) {
    Owner(context)->onStreamFetchFromServer(group, stream, streamContext, number);
}

bool GroupEventAdapter::onPostingReceived(RtmfpGroup* group, void* context, const uint8_t* bytes, uint32_t length) {
    return Owner(context)->onPostingReceived(group, bytes, length);
}
