#pragma once
// The player's telemetry endpoint. Every metric of every subsystem is written through it, and
// every command of the peer is read and dispatched by it. It owns the coder state of one
// connection (reference tables, output and input buffers, metric filter), the command registry
// and the session clock, and decides when buffered bytes go to the transport.
//
// Threads: the player's main thread writes, ticks and processes commands; the connection's
// periodic step delivers received bytes and connection events; the sampler's VM thread writes.
// One recursive mutex serialises them; command handlers run under it and may write again. It is
// the runtime's TMutex, so that an out-of-memory abort inside the heap gives its holds back.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/TMutex.h"
#include "core/telemetry/MetricFilter.h"
#include "core/telemetry/TelemetryBuffers.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/telemetry/TlmValue.h"

class TelemetryTransport;

// The clocks of a session: a monotonic microsecond clock and the wall clock in milliseconds.
class TelemetryClock {
public:
    virtual ~TelemetryClock() = default;
    virtual uint64_t MonotonicMicros();
    virtual uint64_t WallMillis();
    static TelemetryClock& System();
};

class TelemetryCommandHandler {
public:
    virtual ~TelemetryCommandHandler() = default;
    // True when the handler took the request (and answered it itself).
    virtual bool Handle(TelemetryRequest& request) = 0;
};

class TelemetryTransportListener {
public:
    virtual ~TelemetryTransportListener() = default;
    virtual void OnConnected() = 0;
    virtual void OnDisconnected() = 0;
    virtual void OnDataReceived(const uint8_t* data, uint32_t length) = 0;
};

class TelemetrySession : private TelemetryTransportListener,
                         private TelemetrySink,
                         private TelemetryDrain,
                         private TelemetryCommandHandler {
public:
    static constexpr uint32_t kBufferLength = 1024;
    static constexpr uint32_t kDefaultSpanThreshold = 5;
    static constexpr uint32_t kFlushIntervalMs = 1000;

    explicit TelemetrySession(TelemetryTransport* transport, TelemetryClock* clock = nullptr);
    virtual ~TelemetrySession();
    TelemetrySession(const TelemetrySession&) = delete;
    TelemetrySession& operator=(const TelemetrySession&) = delete;

    void Start();
    void Stop();
    bool active() const { return m_active.load(); }

    // Microseconds since the start.
    uint64_t GetTime();
    void WriteValue(const char* name, bool value);
    void WriteValue(const char* name, uint32_t value);
    void WriteValue(const char* name, int32_t value);
    void WriteValue(const char* name, double value);
    void WriteValue(const char* name, const char* value);
    void WriteValue(const char* name, uint64_t value);
    void WriteValue(const char* name, int64_t value);
    void WriteBytesValue(const char* name, const uint8_t* data, uint32_t length);
    void WriteUintVectorValue(const char* name, const uint32_t* words, uint32_t count);
    void WriteDoubleVectorValue(const char* name, const double* numbers, uint32_t count);
    void WriteObjectMetric(const char* name, TlmObjectFace* object, bool byPattern);
    // A value of the value model (a converted script value).
    void WriteScriptValue(const char* name, const TlmValue& value, bool byPattern);
    void WriteSpan(const char* name, uint64_t startTime, bool force, bool byPattern);
    void WriteSpanValue(const char* name, uint64_t startTime, TlmObjectFace* value, bool force, bool byPattern);
    void WriteSpanValue(const char* name, uint64_t startTime, const TlmValue& value, bool force, bool byPattern);
    void WriteSpanValue(const char* name, uint64_t startTime, uint32_t value, bool force, bool byPattern);
    void WriteSpanValue(const char* name, uint64_t startTime, int32_t value, bool force, bool byPattern);
    void WriteSpanValue(const char* name, uint64_t startTime, const char* value, bool force, bool byPattern);
    void WriteTime(const char* name);
    void ProcessCommands();
    // Bytes sent as they are, outside the output buffer.
    void SendRaw(const uint8_t* data, uint32_t length);
    // Writes the record only when it is a ".response".
    void SendResponse(TlmObjectFace* record);
    void Tick();
    void Flush();
    void SendTxTime();
    uint64_t GetOverhead(uint64_t* transportBytes = nullptr);
    uint32_t GetBufferLength();
    void SetBufferLength(int32_t length);
    void SetMetricEnabled(const char* name, bool enabled);
    bool IsMetricEnabled(const char* name, bool exact);

    bool RegisterCommandHandler(const char* name, TelemetryCommandHandler* handler);
    bool UnregisterCommandHandler(const char* name);
    void DispatchCommand(TelemetryRequest& request);
    bool HandleBuiltinCommand(TelemetryRequest& request);

    uint32_t spanThreshold() const { return m_spanThreshold; }
    int32_t spanDepth() const { return m_spanDepth; }
    void EnterSpan() { ++m_spanDepth; }
    void LeaveSpan() {
        if (m_spanDepth > 0) --m_spanDepth;
    }
    TelemetryTransport* transport() const { return m_transport; }
    TMutex& mutex() { return m_mutex; }
    // Per-connection state, for tests.
    TelemetryOutputBuffer* outputBuffer() const { return m_writer.get(); }
    TelemetryInputBuffer* inputBuffer() const { return m_reader.get(); }
    MetricFilter* filter() const { return m_filter.get(); }

private:
    void OnConnected() override {}
    void OnDisconnected() override;
    void OnDataReceived(const uint8_t* data, uint32_t length) override;
    void SendBytes(const uint8_t* data, uint32_t length) override;
    void ProcessInput() override { ProcessCommands(); }
    bool Handle(TelemetryRequest& request) override { return HandleBuiltinCommand(request); }

    void StartOrStop(bool connect);
    // Whether a record of this name may be written now (the mutex is held).
    bool MayWrite(const char* name, bool byPattern);
    void WriteRecord(TlmObjectFace& record);
    template <typename WriteValueMember>
    void WriteValueRecord(const char* name, bool byPattern, WriteValueMember writeValue);
    template <typename WriteValueMember>
    void WriteSpanRecord(const char* name, uint64_t startTime, bool force, bool byPattern, bool withValue,
                         WriteValueMember writeValue);
    void SendError(TelemetryRequest& request, int32_t code, const char* message);
    uint64_t HostMicros() { return m_clock->MonotonicMicros(); }

    std::atomic<bool> m_active{false};
    int32_t m_spanDepth = 0;
    TMutex m_mutex;
    std::atomic<uint64_t> m_startMicros{0};
    std::unique_ptr<TlmContext> m_tables;
    std::unique_ptr<TelemetryOutputBuffer> m_writer;
    std::unique_ptr<TelemetryInputBuffer> m_reader;
    std::unique_ptr<MetricFilter> m_filter;
    uint32_t m_spanThreshold = kDefaultSpanThreshold;
    uint64_t m_lastStamp = 0;
    bool m_inWrite = false;
    std::map<std::string, TelemetryCommandHandler*> m_commands;
    TelemetryTransport* m_transport;
    TelemetryClock* m_clock;
    uint64_t m_lastFlushMs = 0;
    uint32_t m_flushIntervalMs = kFlushIntervalMs;
};
