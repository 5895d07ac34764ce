#pragma once
// What the telemetry tests play the peer with: a scripted transport, a clock the test moves, the
// peer's decoder of what the player sent and its encoder of requests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/telemetry/TelemetrySession.h"
#include "core/telemetry/TelemetryTransport.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"

class ScriptedTransport : public TelemetryTransport {
public:
    ScriptedTransport() : TelemetryTransport("peer", 7934) {}
    bool Connect() override {
        ++connects;
        return acceptConnect;
    }
    void Close() override { ++closes; }
    void Send(const uint8_t* data, uint32_t length) override {
        sent.append(reinterpret_cast<const char*>(data), length);
        sends.push_back(length);
    }
    void Pump() override { ++pumps; }
    uint64_t TakeTxTime() override {
        uint64_t t = txTime;
        txTime = 0;
        return t;
    }
    void Poll() override {}
    bool IsConnected() const override { return true; }

    bool acceptConnect = true;
    int connects = 0;
    int closes = 0;
    int pumps = 0;
    uint64_t txTime = 0;
    std::string sent;
    std::vector<uint32_t> sends;
};

class SteppedClock : public TelemetryClock {
public:
    uint64_t MonotonicMicros() override { return micros; }
    uint64_t WallMillis() override { return millis; }
    uint64_t micros = 1000000;
    uint64_t millis = 1700000000000;
};

// One top-level record the player sent.
struct PeerRecord {
    std::string className;
    std::string name;
    const TlmValue* Member(const char* member) const {
        auto* o = dynamic_cast<TlmTypedObject*>(object.object());
        return o != nullptr ? o->Member(member) : nullptr;
    }
    TlmValue object;
};

// The peer's side of the stream: its tables live as long as the connection.
class PeerDecoder {
public:
    // Decodes every whole value of bytes (appended to what came before).
    std::vector<PeerRecord> Decode(const std::string& bytes) {
        m_pending += bytes;
        std::vector<PeerRecord> out;
        for (;;) {
            TlmMemoryReader reader(&m_context, reinterpret_cast<const uint8_t*>(m_pending.data()),
                                   static_cast<uint32_t>(m_pending.size()));
            if (reader.Available() == 0) break;
            m_context.readerRefs().Mark();
            TlmValue v;
            if (!reader.ReadValue(v)) {
                m_context.readerRefs().Rollback();
                m_context.readerRefs().ClearObjects();
                failed = reader.errorCode() != TlmReader::kNotEnoughData;
                break;
            }
            m_context.readerRefs().ClearObjects();
            m_pending.erase(0, reader.position());
            PeerRecord r;
            if (auto* o = dynamic_cast<TlmTypedObject*>(v.object())) {
                r.className = o->GetTraits()->ClassName();
                if (const TlmValue* n = o->Member("name"); n != nullptr && n->type() == kTlmString) {
                    r.name = n->stringValue();
                }
            }
            r.object = std::move(v);
            out.push_back(std::move(r));
        }
        return out;
    }
    bool failed = false;

private:
    TlmContext m_context;
    std::string m_pending;
};

// The peer's encoder of ".request" records.
class PeerEncoder {
public:
    // params: a value, or none for a null params member; id: none for a null id.
    std::string Request(const char* method, const TlmValue* params, std::optional<int32_t> id) {
        m_writer.bytes.clear();
        static TlmStaticTraits traits(".request", {"method", "params", "id"});
        auto record = MakeRecord(traits, [&](TelemetryAmfWriter& w) {
            w.WriteString(method);
            if (params != nullptr) {
                params->Write(w);
            } else {
                w.WriteNull();
            }
            if (id) {
                w.WriteInt32(*id);
            } else {
                w.WriteNull();
            }
        });
        m_writer.WriteObject(&record);
        return m_writer.bytes;
    }
    // An array of one value, as peers send parameters.
    std::string Request(const char* method, TlmValue param, std::optional<int32_t> id) {
        auto* array = new TlmValueBuffer(true);
        array->AddDense(std::move(param));
        TlmValue params = TlmValue::Object(kTlmArray, array, false);
        return Request(method, &params, id);
    }
    TlmBytesWriter& writer() { return m_writer; }

private:
    TlmWriterRefs m_refs;
    TlmBytesWriter m_writer{&m_refs};
};
