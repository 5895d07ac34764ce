#include "core/telemetry/TelemetryRecords.h"

#include "core/telemetry/TlmReader.h"

TlmStaticTraits& TelemetryClasses::Value() {
    static TlmStaticTraits traits(".value", {"name", "value"});
    return traits;
}
TlmStaticTraits& TelemetryClasses::Time() {
    static TlmStaticTraits traits(".time", {"name", "delta"});
    return traits;
}
TlmStaticTraits& TelemetryClasses::Span() {
    static TlmStaticTraits traits(".span", {"name", "span", "delta"});
    return traits;
}
TlmStaticTraits& TelemetryClasses::SpanValue() {
    static TlmStaticTraits traits(".spanValue", {"name", "span", "delta", "value"});
    return traits;
}
TlmStaticTraits& TelemetryClasses::Response() {
    static TlmStaticTraits traits(".response", {"result", "error", "id"});
    return traits;
}
TlmStaticTraits& TelemetryClasses::Error() {
    static TlmStaticTraits traits(".error", {"code", "message", "data"});
    return traits;
}
TlmStaticTraits& TelemetryClasses::Rect() {
    static TlmStaticTraits traits(".rect", {"xmin", "xmax", "ymin", "ymax"});
    return traits;
}
TlmStaticTraits& TelemetryClasses::Region() {
    static TlmStaticTraits traits(".region", {"xmin", "xmax", "ymin", "ymax", "name", "symbolname", "modified"});
    return traits;
}
TlmStaticTraits& TelemetryClasses::BitmapDataRegion() {
    static TlmStaticTraits traits(".bitmapDataRegion", {"xmin", "xmax", "ymin", "ymax", "id"});
    return traits;
}
TlmStaticTraits& TelemetryClasses::SamplerSample() {
    static TlmStaticTraits traits("Sampler_sample", {"time", "numticks", "ticktimes", "callstack"});
    return traits;
}

TelemetryRequest::~TelemetryRequest() {
    if (params != nullptr) params->Release();
}

TlmObjectRecord* TelemetryRequest::Create(TlmTraits* traits, TlmContext* context) {
    (void)context;
    return new TelemetryRequest(traits);
}

TelemetryRequest* TelemetryRequest::Make(const char* method, TlmValueBuffer* params, std::optional<int32_t> id) {
    auto* request = new TelemetryRequest(nullptr);
    if (method != nullptr) request->method = method;
    request->params = params;
    if (id) {
        request->id = *id;
        request->hasId = true;
    }
    return request;
}

void TelemetryRequest::WriteSealedMembers(TelemetryAmfWriter& writer) {
    writer.WriteString(method ? method->c_str() : nullptr);
    writer.WriteArray(params);
    if (hasId) {
        writer.WriteInt32(id);
    } else {
        writer.WriteNull();
    }
}

bool TelemetryRequest::ReadSealedMember(TlmReader& reader, const char* name) {
    std::string member(name);
    if (member == "method") {
        std::optional<std::string> text;
        if (!reader.ReadString(text)) return true;
        method = std::move(text);
        return true;
    }
    if (member == "params") {
        TlmValueBuffer* buffer = nullptr;
        if (!reader.ReadAnyValue(buffer)) return true;
        if (params != nullptr) params->Release();
        params = buffer;
        return true;
    }
    if (member == "id") {
        uint8_t marker = reader.PeekMarker();
        if (marker == kTlmUndefined || marker == kTlmNull) {
            reader.SkipValue();
            id = -1;
            hasId = false;
            return true;
        }
        if (marker != kTlmInteger) return false;  // read and dropped by the caller
        int32_t value = 0;
        if (reader.ReadInt32(value)) {
            id = value;
            hasId = true;
        }
        return true;
    }
    return false;
}

void TelemetryErrorRecord::WriteSealedMembers(TelemetryAmfWriter& writer) {
    writer.WriteInt32(code);
    writer.WriteString(message.c_str());
    writer.WriteNull();
}

void TelemetryResponseRecord::WriteSealedMembers(TelemetryAmfWriter& writer) {
    if (error != nullptr) {
        writer.WriteNull();
        writer.WriteObject(error);
    } else {
        if (result.type() == kTlmNone) {
            writer.WriteNull();
        } else {
            result.Write(writer);
        }
        writer.WriteNull();
    }
    writer.WriteInt32(id);
}
