#pragma once

#include <sys/socket.h>

#include "rtmfp/RtmfpObject.h"

class Flow;
class RecvFlow;
class SendFlow;

// Flow events for the owner of flows. A new receive flow is accepted (RecvFlow::accept) inside
// onRecvFlow or rejected.
class RtmfpListener {
public:
    virtual ~RtmfpListener() = default;
    virtual void onRecvFlow(RecvFlow* flow) = 0;
    virtual void onRecvFlowData(RecvFlow* flow, void* context, const uint8_t* bytes, uint32_t length, uint64_t sequence,
                                uint32_t fragments) = 0;
    // reason 0 after normal completion, 1 when the session went away.
    virtual void OnRecvFlowClose(RecvFlow* flow, void* context, int32_t reason) = 0;
    // True: call again while the flow stays writable.
    virtual bool onSendFlowWritable(SendFlow* flow, void* context) = 0;
    virtual void OnSendFlowException(SendFlow* flow, void* context, uint64_t code) = 0;
    virtual void onForeignIHello(const uint8_t* epd, uint32_t epdLength, const uint8_t* tag, uint32_t tagLength,
                                 const sockaddr* address, int32_t interfaceId) {
        (void)epd, (void)epdLength, (void)tag, (void)tagLength, (void)address, (void)interfaceId;
    }
    virtual void onUnmatchedHelloAnswer(const uint8_t* tag, uint32_t tagLength, const sockaddr* address) {
        (void)tag, (void)tagLength, (void)address;
    }
    virtual void onFlowAddressChanged(Flow* flow) { (void)flow; }
    virtual void reserved() {}
};
