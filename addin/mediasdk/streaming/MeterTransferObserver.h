#pragma once

#include <cstdint>

#include "mediasdk/net/SourceParams.h"

namespace mediasdk {

class BandwidthMeter;

// Tells the bitrate switcher's throughput meter of each transfer a segment loader makes: its
// start, the bytes as they arrive and how it ended. A token is the meter's record of the
// transfer (0 when the meter measures no more transfers).
class MeterTransferObserver : public TransferObserver {
public:
    explicit MeterTransferObserver(BandwidthMeter* meter) : m_meter(meter) {}

    int64_t begin() override;
    void bytes(int64_t token, uint32_t n) override;
    void succeeded(int64_t token) override;
    void failed(int64_t token) override;

private:
    BandwidthMeter* m_meter;
};

}  // namespace mediasdk
