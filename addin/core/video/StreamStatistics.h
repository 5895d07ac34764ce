// A stream's statistics windows: rings of byte samples timed by the connection clock, with the
// rates the stream's info object reports.
#pragma once

#include <array>
#include <cstdint>

class NetStreamHost;

class StatsWindow {
public:
    static constexpr int kSlots = 512;
    // Kinds of the gap markers: the server stopped, and started again, sending.
    static constexpr uint16_t kGapStart = 31;
    static constexpr uint16_t kGapEnd = 32;

    struct Sample {
        uint32_t time = 0;  // 0: an empty slot
        uint64_t bytes = 0;
        uint16_t kind = 0;
    };

    // The clock the window records by; none records nothing.
    void SetClock(NetStreamHost* clock) { m_clock = clock; }
    bool HasClock() const { return m_clock != nullptr; }
    void Empty();
    void Record(uint64_t bytes, uint8_t type);
    // A delivery of a played-bytes window: also its message time and the clock's first delivery.
    void RecordDelivery(uint64_t bytes, uint32_t messageTime, uint8_t type);
    void RecordGap(uint16_t code);

    // Bytes per second over the last two seconds.
    double RecentRate() const;
    // Bytes per second over the whole window, without the gaps in delivery.
    double AverageRate() const;
    // Bytes per second over the first 256 samples.
    double PlayedRate() const;
    // Total bytes x 1000 / the message-time span, truncated, in units of 128; 0 when the span is
    // 1 s or less.
    int32_t Bitrate() const;
    uint32_t Span() const { return highestTime >= lowestTime ? highestTime - lowestTime : 0; }

    uint32_t samplesWritten = 0;
    double total = 0;
    uint32_t lowestTime = 0xFFFFFFFFu;
    uint32_t highestTime = 0;
    uint32_t firstDeliveryTime = 0xFFFFFFFFu;
    double cpuSum = 0;
    double memorySum = 0;
    uint32_t usageSamples = 0;
    uint8_t lastType = 0;
    std::array<Sample, kSlots> samples{};

private:
    uint32_t Now() const;
    void Put(Sample sample);
    NetStreamHost* m_clock = nullptr;
};
