#pragma once
// The records of the stream, built on the stack by the session's writers and written with
// WriteObject: sealed, cacheable classes whose instances are transient (never referenced again).
// Also the decoded request and the response records of the command protocol.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TlmValue.h"

// A record class: its name and member names, fixed for the life of the process, so that its
// address identifies it in the writer's traits table.
class TlmStaticTraits : public TlmTraitsFace {
public:
    TlmStaticTraits(const char* className, std::initializer_list<const char*> members)
        : m_className(className), m_members(members) {}
    const char* ClassName() const override { return m_className; }
    int32_t MemberCount() const override { return static_cast<int32_t>(m_members.size()); }
    const char* MemberName(int32_t index) const override {
        return index >= 0 && index < MemberCount() ? m_members[static_cast<size_t>(index)] : nullptr;
    }
    bool IsDynamic() const override { return false; }

private:
    const char* m_className;
    std::vector<const char*> m_members;
};

struct TelemetryClasses {
    static TlmStaticTraits& Value();
    static TlmStaticTraits& Time();
    static TlmStaticTraits& Span();
    static TlmStaticTraits& SpanValue();
    static TlmStaticTraits& Response();
    static TlmStaticTraits& Error();
    static TlmStaticTraits& Rect();
    static TlmStaticTraits& Region();
    static TlmStaticTraits& BitmapDataRegion();
    static TlmStaticTraits& SamplerSample();
};

// A record on the stack: its members are written by a function of the writer.
template <typename WriteMembers>
class TlmStackRecord : public TlmObjectFace {
public:
    TlmStackRecord(TlmTraitsFace& traits, WriteMembers write) : m_traits(traits), m_write(write) {}
    TlmTraitsFace* GetTraits() override { return &m_traits; }
    void WriteSealedMembers(TelemetryAmfWriter& writer) override { m_write(writer); }
    bool IsTransient() const override { return true; }

private:
    TlmTraitsFace& m_traits;
    WriteMembers m_write;
};

template <typename WriteMembers>
TlmStackRecord<WriteMembers> MakeRecord(TlmTraitsFace& traits, WriteMembers write) {
    return TlmStackRecord<WriteMembers>(traits, write);
}

// A decoded ".request": members matched by name, in any order.
class TelemetryRequest : public TlmObjectRecord {
public:
    static constexpr const char* kClassName = ".request";
    explicit TelemetryRequest(TlmTraits* traits) : m_traits(traits != nullptr ? traits->shared_from_this() : nullptr) {}
    ~TelemetryRequest() override;
    static TlmObjectRecord* Create(TlmTraits* traits, TlmContext* context);

    TlmTraitsFace* GetTraits() override { return m_traits.get(); }
    void WriteSealedMembers(TelemetryAmfWriter& writer) override;
    bool ReadSealedMember(TlmReader& reader, const char* name) override;
    void ForEachChild(void (*fn)(TlmObject*, void*), void* context) const override {
        if (params != nullptr) fn(params, context);
    }

    // A request made in code (tests, the script bridge).
    static TelemetryRequest* Make(const char* method, TlmValueBuffer* params, std::optional<int32_t> id);

    std::optional<std::string> method;
    TlmValueBuffer* params = nullptr;  // owned reference, or none
    int32_t id = -1;
    bool hasId = false;

private:
    std::shared_ptr<TlmTraits> m_traits;
};

// ".error" {code, message, data: null}.
class TelemetryErrorRecord : public TlmObjectFace {
public:
    TelemetryErrorRecord(int32_t code, std::string message) : code(code), message(std::move(message)) {}
    TlmTraitsFace* GetTraits() override { return &TelemetryClasses::Error(); }
    void WriteSealedMembers(TelemetryAmfWriter& writer) override;
    bool IsTransient() const override { return true; }
    int32_t code;
    std::string message;
};

// ".response" {result, error, id}: a value response (error null) or an error response (result
// null).
class TelemetryResponseRecord : public TlmObjectFace {
public:
    TelemetryResponseRecord(TlmValue result, int32_t id) : result(std::move(result)), id(id) {}
    TelemetryResponseRecord(TelemetryErrorRecord* error, int32_t id) : error(error), id(id) {}
    TlmTraitsFace* GetTraits() override { return &TelemetryClasses::Response(); }
    void WriteSealedMembers(TelemetryAmfWriter& writer) override;
    bool IsTransient() const override { return true; }
    TlmValue result;
    TelemetryErrorRecord* error = nullptr;
    int32_t id;
};

// Error codes of the command protocol.
constexpr int32_t kTelemetryUnknownError = -1;
constexpr int32_t kTelemetryInvalidMethod = -2;
constexpr int32_t kTelemetryInvalidParameters = -3;
