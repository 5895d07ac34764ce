#pragma once

#include <cstdint>

#include "rtmfp/RtmfpGroup.h"
#include "rtmfp/RtmfpObject.h"

// What the library reports of the registry's groups: each report carries the library group,
// whose user context is the JoinedGroup it belongs to, and goes to that group. One per registry.
class GroupEventAdapter : public RtmfpObject, public RtmfpGroupCallbacks {
public:
    GroupEventAdapter() = default;
    ~GroupEventAdapter() override = default;

    void onNeighborConnected(RtmfpGroup* group, void* context, const UInt256& address,
                             const Certificate* certificate) override;
    void onNeighborDisconnected(RtmfpGroup* group, void* context, const UInt256& address,
                                const Certificate* certificate) override;
    void onCoverageChanged(RtmfpGroup* group, void* context) override;
    void onRoutedMessage(RtmfpGroup* group, void* context, const UInt256& from, bool local, const uint8_t* bytes,
                         uint32_t length) override;
    bool onFetchAllowed(RtmfpGroup* group, void* context, uint64_t index) override;
    void onFetchFailed(RtmfpGroup* group, void* context, uint64_t index) override;
    void onObjectRequested(RtmfpGroup* group, void* context, uint64_t index, int32_t request) override;
    bool onFetchResult(RtmfpGroup* group, void* context, uint64_t index, const uint8_t* bytes,
                       uint32_t length) override;
    void onStreamAnnounced(RtmfpGroup* group, void* context, MulticastSubscriber* stream) override;
    void onStreamMessage(RtmfpGroup* group, void* context, MulticastSubscriber* stream, void* owner,
                         const uint8_t* bytes, uint32_t length, uint64_t first, uint64_t count) override;
    void onStreamGone(RtmfpGroup* group, void* context, MulticastSubscriber* stream) override;
    void onStreamEnd(RtmfpGroup* group, void* context, MulticastSubscriber* stream, void* owner, bool final) override;
    void onStreamFragment(RtmfpGroup* group, void* context, MulticastStream* stream, void* streamContext,
                          uint64_t number) override;
    void onStreamFetchFromServer(RtmfpGroup* group, void* context, MulticastStream* stream, void* streamContext,
                                 uint64_t number) override;
    bool onPostingReceived(RtmfpGroup* group, void* context, const uint8_t* bytes, uint32_t length) override;
};
