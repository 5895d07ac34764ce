#include "core/telemetry/TelemetrySession.h"

#include <chrono>
#include <cstring>

#include "core/telemetry/TelemetryTransport.h"
#include "core/telemetry/TlmRefs.h"

uint64_t TelemetryClock::MonotonicMicros() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

uint64_t TelemetryClock::WallMillis() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

TelemetryClock& TelemetryClock::System() {
    static TelemetryClock clock;
    return clock;
}

namespace {

const char* const kBuiltinCommands[] = {".metric.enable",    ".metric.disable",   ".metric.isEnabled",
                                        ".bufferLength.get", ".bufferLength.set", ".spanThreshold.set"};

}  // namespace

TelemetrySession::TelemetrySession(TelemetryTransport* transport, TelemetryClock* clock)
    : m_transport(transport), m_clock(clock != nullptr ? clock : &TelemetryClock::System()) {
    for (const char* name : kBuiltinCommands) RegisterCommandHandler(name, static_cast<TelemetryCommandHandler*>(this));
    m_transport->SetListener(static_cast<TelemetryTransportListener*>(this));
}

TelemetrySession::~TelemetrySession() {
    Stop();
    m_transport->SetListener(nullptr);
}

void TelemetrySession::Start() { StartOrStop(true); }
void TelemetrySession::Stop() { StartOrStop(false); }

void TelemetrySession::StartOrStop(bool connect) {
    TMutexLocker lock(&m_mutex);
    if (m_active) {
        Flush();
        m_transport->Close();
        m_active = false;
        m_writer.reset();
        m_reader.reset();
        m_filter.reset();
        m_tables.reset();
        m_inWrite = false;
    }
    if (!connect) return;
    m_tables = std::make_unique<TlmContext>();
    m_tables->registry().Register(TelemetryRequest::kClassName, 3, TelemetryRequest::Create);
    m_writer =
        std::make_unique<TelemetryOutputBuffer>(m_tables.get(), static_cast<TelemetrySink*>(this), kBufferLength);
    m_reader =
        std::make_unique<TelemetryInputBuffer>(m_tables.get(), static_cast<TelemetryDrain*>(this), kBufferLength);
    m_filter = std::make_unique<MetricFilter>();
    m_startMicros = HostMicros();
    m_spanThreshold = kDefaultSpanThreshold;
    m_lastStamp = 0;
    m_lastFlushMs = m_clock->WallMillis();
    m_inWrite = false;
    m_active = true;
    if (!m_transport->Connect()) {
        OnDisconnected();
        return;
    }
    if (m_active) {
        WriteValue(".tlm.version", "3,2");
        WriteValue(".tlm.meta", 0.0);
        WriteValue(".tlm.date", static_cast<double>(m_clock->WallMillis()));
    }
}

void TelemetrySession::OnDisconnected() { Stop(); }

void TelemetrySession::OnDataReceived(const uint8_t* data, uint32_t length) {
    TMutexLocker lock(&m_mutex);
    if (m_active && m_reader) m_reader->Append(data, length);
}

void TelemetrySession::SendBytes(const uint8_t* data, uint32_t length) { m_transport->Send(data, length); }

uint64_t TelemetrySession::GetTime() {
    // Without the mutex: the sampler's tick thread reads the clock.
    uint64_t now = HostMicros();
    uint64_t start = m_startMicros.load();
    return now >= start ? now - start : 0;
}

bool TelemetrySession::MayWrite(const char* name, bool byPattern) {
    if (!m_active || m_inWrite || name == nullptr) return false;
    if (m_filter->generation() == 0) return true;
    return byPattern ? m_filter->Match(name) : m_filter->IsEnabled(name);
}

void TelemetrySession::WriteRecord(TlmObjectFace& record) {
    m_inWrite = true;
    m_writer->WriteObject(&record);
    m_inWrite = false;
}

template <typename WriteValueMember>
void TelemetrySession::WriteValueRecord(const char* name, bool byPattern, WriteValueMember writeValue) {
    TMutexLocker lock(&m_mutex);
    if (!MayWrite(name, byPattern)) return;
    auto record = MakeRecord(TelemetryClasses::Value(), [&](TelemetryAmfWriter& w) {
        w.WriteString(name);
        writeValue(w);
    });
    WriteRecord(record);
}

void TelemetrySession::WriteValue(const char* name, bool value) {
    WriteValueRecord(name, false, [&](TelemetryAmfWriter& w) { w.WriteBool(value); });
}
void TelemetrySession::WriteValue(const char* name, uint32_t value) {
    WriteValueRecord(name, false, [&](TelemetryAmfWriter& w) { w.WriteUint32(value); });
}
void TelemetrySession::WriteValue(const char* name, int32_t value) {
    WriteValueRecord(name, false, [&](TelemetryAmfWriter& w) { w.WriteInt32(value); });
}
void TelemetrySession::WriteValue(const char* name, double value) {
    WriteValueRecord(name, false, [&](TelemetryAmfWriter& w) { w.WriteDouble(value); });
}
void TelemetrySession::WriteValue(const char* name, const char* value) {
    WriteValueRecord(name, false, [&](TelemetryAmfWriter& w) { w.WriteString(value); });
}
void TelemetrySession::WriteValue(const char* name, uint64_t value) {
    WriteValueRecord(name, false, [&](TelemetryAmfWriter& w) { w.WriteUint64(value); });
}
void TelemetrySession::WriteValue(const char* name, int64_t value) {
    WriteValueRecord(name, false, [&](TelemetryAmfWriter& w) { w.WriteInt64(value); });
}

void TelemetrySession::WriteBytesValue(const char* name, const uint8_t* data, uint32_t length) {
    WriteValueRecord(name, false, [&](TelemetryAmfWriter& w) {
        auto* bytes = new TlmByteArray();
        bytes->Write(data, length);
        w.WriteByteArray(bytes);
        bytes->Release();
    });
}

void TelemetrySession::WriteUintVectorValue(const char* name, const uint32_t* words, uint32_t count) {
    WriteValueRecord(name, false, [&](TelemetryAmfWriter& w) {
        auto* vector = new TlmVectorUint(count, true);
        for (uint32_t i = 0; i < count; ++i) vector->Set(i, words[i]);
        w.WriteUintVector(vector);
        vector->Release();
    });
}

void TelemetrySession::WriteDoubleVectorValue(const char* name, const double* numbers, uint32_t count) {
    WriteValueRecord(name, false, [&](TelemetryAmfWriter& w) {
        auto* vector = new TlmVectorDouble(count, true);
        for (uint32_t i = 0; i < count; ++i) vector->Set(i, numbers[i]);
        w.WriteDoubleVector(vector);
        vector->Release();
    });
}

void TelemetrySession::WriteObjectMetric(const char* name, TlmObjectFace* object, bool byPattern) {
    WriteValueRecord(name, byPattern, [&](TelemetryAmfWriter& w) { w.WriteObject(object); });
}

void TelemetrySession::WriteScriptValue(const char* name, const TlmValue& value, bool byPattern) {
    WriteValueRecord(name, byPattern, [&](TelemetryAmfWriter& w) {
        if (value.type() == kTlmNone) {
            w.WriteNull();
        } else {
            value.Write(w);
        }
    });
}

void TelemetrySession::WriteTime(const char* name) {
    TMutexLocker lock(&m_mutex);
    if (!MayWrite(name, false)) return;
    uint64_t now = GetTime();
    uint64_t delta = now - m_lastStamp;
    auto record = MakeRecord(TelemetryClasses::Time(), [&](TelemetryAmfWriter& w) {
        w.WriteString(name);
        w.WriteUint64(delta);
    });
    WriteRecord(record);
    m_lastStamp = now;
}

template <typename WriteValueMember>
void TelemetrySession::WriteSpanRecord(const char* name, uint64_t startTime, bool force, bool byPattern, bool withValue,
                                       WriteValueMember writeValue) {
    TMutexLocker lock(&m_mutex);
    if (!MayWrite(name, byPattern)) return;
    uint64_t now = GetTime();
    uint64_t span = now - startTime;
    if (!force && (now < startTime || span < m_spanThreshold)) return;
    uint64_t delta = now - m_lastStamp;
    TlmTraitsFace& traits = withValue ? static_cast<TlmTraitsFace&>(TelemetryClasses::SpanValue())
                                      : static_cast<TlmTraitsFace&>(TelemetryClasses::Span());
    auto record = MakeRecord(traits, [&](TelemetryAmfWriter& w) {
        w.WriteString(name);
        w.WriteUint64(span);
        w.WriteUint64(delta);
        if (withValue) writeValue(w);
    });
    WriteRecord(record);
    m_lastStamp = now;
}

void TelemetrySession::WriteSpan(const char* name, uint64_t startTime, bool force, bool byPattern) {
    WriteSpanRecord(name, startTime, force, byPattern, false, [](TelemetryAmfWriter&) {});
}

void TelemetrySession::WriteSpanValue(const char* name, uint64_t startTime, TlmObjectFace* value, bool force,
                                      bool byPattern) {
    WriteSpanRecord(name, startTime, force, byPattern, true, [&](TelemetryAmfWriter& w) { w.WriteObject(value); });
}

void TelemetrySession::WriteSpanValue(const char* name, uint64_t startTime, const TlmValue& value, bool force,
                                      bool byPattern) {
    WriteSpanRecord(name, startTime, force, byPattern, true, [&](TelemetryAmfWriter& w) {
        if (value.type() == kTlmNone) {
            w.WriteNull();
        } else {
            value.Write(w);
        }
    });
}

void TelemetrySession::WriteSpanValue(const char* name, uint64_t startTime, uint32_t value, bool force,
                                      bool byPattern) {
    WriteSpanRecord(name, startTime, force, byPattern, true, [&](TelemetryAmfWriter& w) { w.WriteUint32(value); });
}

void TelemetrySession::WriteSpanValue(const char* name, uint64_t startTime, int32_t value, bool force, bool byPattern) {
    WriteSpanRecord(name, startTime, force, byPattern, true, [&](TelemetryAmfWriter& w) { w.WriteInt32(value); });
}

void TelemetrySession::WriteSpanValue(const char* name, uint64_t startTime, const char* value, bool force,
                                      bool byPattern) {
    WriteSpanRecord(name, startTime, force, byPattern, true, [&](TelemetryAmfWriter& w) { w.WriteString(value); });
}

void TelemetrySession::SendRaw(const uint8_t* data, uint32_t length) {
    TMutexLocker lock(&m_mutex);
    if (m_active) m_transport->Send(data, length);
}

void TelemetrySession::SendResponse(TlmObjectFace* record) {
    TMutexLocker lock(&m_mutex);
    if (record == nullptr || record->GetTraits() != &TelemetryClasses::Response()) return;
    if (!m_active || m_inWrite) return;
    WriteRecord(*record);
}

void TelemetrySession::Flush() {
    TMutexLocker lock(&m_mutex);
    if (!m_active) return;
    if (m_writer->used() > 0) {
        bool inWrite = m_inWrite;
        m_inWrite = true;
        m_writer->SendPending();
        m_inWrite = inWrite;
    }
    m_transport->Pump();
    m_lastFlushMs = m_clock->WallMillis();
}

void TelemetrySession::Tick() {
    TMutexLocker lock(&m_mutex);
    // The connection's periodic step: its result, the peer's bytes, a lost connection.
    m_transport->Poll();
    if (!m_active) return;
    ProcessCommands();
    if (!m_active) return;
    uint64_t now = m_clock->WallMillis();
    bool intervalPassed = now - m_lastFlushMs >= m_flushIntervalMs;
    if ((m_writer->used() == 0 || m_writer->capacity() > TelemetryOutputBuffer::kMinLength) && !intervalPassed) return;
    SendTxTime();
    Flush();
}

void TelemetrySession::ProcessCommands() {
    TMutexLocker lock(&m_mutex);
    if (!m_active) return;
    uint64_t start = GetTime();
    EnterSpan();
    while (m_active && m_reader->Available() > 0 && !m_reader->broken()) {
        TlmObjectRecord* message = nullptr;
        if (!m_reader->ReadNextMessage(message)) break;
        auto* request = dynamic_cast<TelemetryRequest*>(message);
        if (request != nullptr) DispatchCommand(*request);
        message->Release();
    }
    if (m_active) WriteSpan(".tlm.commandtime", start, false, false);
    LeaveSpan();
}

void TelemetrySession::SendTxTime() {
    TMutexLocker lock(&m_mutex);
    if (!m_active) return;
    if (m_filter->generation() != 0 && !m_filter->IsEnabled(".tlm.txtime")) return;
    uint64_t tx = m_transport->TakeTxTime();
    if (tx != 0) WriteValue(".tlm.txtime", tx);
}

uint64_t TelemetrySession::GetOverhead(uint64_t* transportBytes) {
    TMutexLocker lock(&m_mutex);
    uint64_t own = m_transport->GetMemory();
    if (transportBytes != nullptr) *transportBytes = own;
    uint64_t total = own + 18 * m_commands.size() + 376 + 160;
    if (m_active) {
        total += m_filter->sizeEstimate() + 8 * m_filter->cacheSize();
        total += m_writer->capacity() + m_reader->capacity();
        total += m_tables->writerRefs().EstimateSize();
        total += 8 * (m_tables->readerRefs().stringCount() + m_tables->readerRefs().traitsCount() +
                      m_tables->readerRefs().objectCount()) +
                 168;
    }
    return total;
}

uint32_t TelemetrySession::GetBufferLength() {
    TMutexLocker lock(&m_mutex);
    return m_active ? m_writer->capacity() : 0;
}

void TelemetrySession::SetBufferLength(int32_t length) {
    TMutexLocker lock(&m_mutex);
    if (m_active) m_writer->SetLength(length);
}

void TelemetrySession::SetMetricEnabled(const char* name, bool enabled) {
    TMutexLocker lock(&m_mutex);
    if (m_active) m_filter->SetEnabled(name, enabled);
}

bool TelemetrySession::IsMetricEnabled(const char* name, bool exact) {
    TMutexLocker lock(&m_mutex);
    if (!m_active) return false;
    if (m_filter->generation() == 0) return true;
    return exact ? m_filter->IsEnabled(name) : m_filter->Match(name);
}

bool TelemetrySession::RegisterCommandHandler(const char* name, TelemetryCommandHandler* handler) {
    TMutexLocker lock(&m_mutex);
    if (name == nullptr || handler == nullptr) return false;
    return m_commands.emplace(name, handler).second;
}

bool TelemetrySession::UnregisterCommandHandler(const char* name) {
    TMutexLocker lock(&m_mutex);
    return name != nullptr && m_commands.erase(name) > 0;
}

void TelemetrySession::SendError(TelemetryRequest& request, int32_t code, const char* message) {
    if (!request.hasId) return;
    TelemetryErrorRecord error(code, message);
    TelemetryResponseRecord response(&error, request.id);
    SendResponse(&response);
}

void TelemetrySession::DispatchCommand(TelemetryRequest& request) {
    TMutexLocker lock(&m_mutex);
    if (request.method) {
        auto it = m_commands.find(*request.method);
        if (it != m_commands.end() && it->second->Handle(request)) return;
    }
    SendError(request, kTelemetryInvalidMethod, "Invalid method");
}

bool TelemetrySession::HandleBuiltinCommand(TelemetryRequest& request) {
    if (!request.method) return false;
    const std::string& method = *request.method;
    int which = -1;
    for (int i = 0; i < 6; ++i) {
        if (method == kBuiltinCommands[i]) which = i;
    }
    if (which < 0) return false;
    // The first parameter: the one value, or the first dense element of an array.
    const TlmValue first = request.params != nullptr ? request.params->DenseValue(0) : TlmValue();
    const TlmValue* param = &first;
    bool stringParam = param->type() == kTlmString;
    bool intParam = param->type() == kTlmInteger;
    TlmValue result;
    switch (which) {
    case 0:
    case 1:
        if (!stringParam) break;
        SetMetricEnabled(param->stringValue().c_str(), which == 0);
        result = TlmValue::Bool(true);
        break;
    case 2:
        if (!stringParam) break;
        result = TlmValue::Bool(IsMetricEnabled(param->stringValue().c_str(), false));
        break;
    case 3: {
        uint32_t length = GetBufferLength();
        result = TlmValue::Double(length);  // replaced below by the unsigned integer rule
        if (request.hasId) {
            auto record = MakeRecord(TelemetryClasses::Response(), [&](TelemetryAmfWriter& w) {
                w.WriteUint32(length);
                w.WriteNull();
                w.WriteInt32(request.id);
            });
            SendResponse(&record);
        }
        return true;
    }
    case 4:
        if (!intParam) break;
        // An integer of the stream is 29 bits; read unsigned.
        SetBufferLength(static_cast<int32_t>(static_cast<uint32_t>(param->intValue()) & 0x1FFFFFFF));
        result = TlmValue::Bool(true);
        break;
    case 5:
        if (!intParam) break;
        m_spanThreshold = static_cast<uint32_t>(param->intValue()) & 0x1FFFFFFF;
        result = TlmValue::Bool(true);
        break;
    default: break;
    }
    if (result.type() == kTlmNone) {
        SendError(request, kTelemetryInvalidParameters, "Invalid parameters");
        return true;
    }
    if (request.hasId) {
        TelemetryResponseRecord response(std::move(result), request.id);
        SendResponse(&response);
    }
    return true;
}
