#pragma once

#include "rtmfp/RtmfpListener.h"

// A listener that takes no flow: for fuzz targets that drive an instance without flows of their own.
class NoListener : public RtmfpListener {
public:
    void onRecvFlow(RecvFlow*) override {}
    void onRecvFlowData(RecvFlow*, void*, const uint8_t*, uint32_t, uint64_t, uint32_t) override {}
    void OnRecvFlowClose(RecvFlow*, void*, int32_t) override {}
    bool onSendFlowWritable(SendFlow*, void*) override { return false; }
    void OnSendFlowException(SendFlow*, void*, uint64_t) override {}
};
