#include "core/telemetry/TlmReader.h"

#include <cmath>
#include <cstring>

#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TlmRefs.h"

TlmReader::~TlmReader() {
    // A group left unfinished by an abandoned decode.
    if (m_currentGroup != nullptr && m_currentGroup->members.empty()) delete m_currentGroup;
}

bool TlmReader::ReadExact(uint8_t* destination, uint32_t count) {
    if (count == 0) return true;
    if (Available() < count || ReadBytes(destination, count) != count) {
        SetError(kNotEnoughData);
        return false;
    }
    return true;
}

uint8_t TlmReader::PeekMarker() {
    if (m_errorCode != kNoError) return 255;
    if (m_peekedMarker != 255) return m_peekedMarker;
    uint8_t marker = 0;
    if (!ReadExact(&marker, 1)) return 255;
    m_peekedMarker = marker;
    return marker;
}

bool TlmReader::TakeMarker(uint8_t& marker) {
    if (m_errorCode != kNoError) return false;
    if (m_peekedMarker != 255) {
        marker = m_peekedMarker;
        m_peekedMarker = 255;
        return true;
    }
    return ReadExact(&marker, 1);
}

bool TlmReader::ReadU29(uint32_t& out) {
    if (m_errorCode != kNoError) return false;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = 0;
        if (!ReadExact(&b, 1)) return false;
        if (i == 3) {
            out = (value << 8) | b;
            return true;
        }
        value = (value << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            out = value;
            return true;
        }
    }
    return false;
}

bool TlmReader::ReadRawDouble(double& out) {
    uint8_t b[8];
    if (!ReadExact(b, 8)) return false;
    uint64_t bits = 0;
    for (uint8_t byte : b) bits = (bits << 8) | byte;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool TlmReader::ReadBool(bool& out) {
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker != kTlmFalse && marker != kTlmTrue) {
        SetError(kBadData);
        return false;
    }
    out = marker == kTlmTrue;
    return true;
}

namespace {

int32_t TruncateToInt32(double d) {
    if (!std::isfinite(d)) return 0;
    double t = std::trunc(d);
    if (t >= 2147483648.0 || t < -2147483648.0) {
        // Wraps through the low 32 bits, as an integer conversion of a large value would.
        double m = std::fmod(t, 4294967296.0);
        if (m < 0) m += 4294967296.0;
        return static_cast<int32_t>(static_cast<uint32_t>(m));
    }
    return static_cast<int32_t>(t);
}

}  // namespace

bool TlmReader::ReadInt32(int32_t& out) {
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmInteger) {
        uint32_t u = 0;
        if (!ReadU29(u)) return false;
        out = static_cast<int32_t>(u << 3) >> 3;
        return true;
    }
    if (marker == kTlmDouble) {
        double d = 0;
        if (!ReadRawDouble(d)) {
            out = -1;
            return false;
        }
        out = TruncateToInt32(d);
        return true;
    }
    SetError(kBadData);
    return false;
}

bool TlmReader::ReadUint32(uint32_t& out) {
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmInteger) return ReadU29(out);
    if (marker == kTlmDouble) {
        double d = 0;
        if (!ReadRawDouble(d)) {
            out = 0xffffffffu;
            return false;
        }
        out = static_cast<uint32_t>(TruncateToInt32(d));
        return true;
    }
    SetError(kBadData);
    return false;
}

bool TlmReader::ReadDouble(double& out) {
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker != kTlmDouble) {
        SetError(kBadData);
        return false;
    }
    if (!ReadRawDouble(out)) {
        out = -1.0;
        return false;
    }
    return true;
}

bool TlmReader::ReadStringBody(std::string& out) {
    uint32_t h = 0;
    if (!ReadU29(h)) return false;
    if ((h & 1) == 0) {
        std::optional<std::string> s = m_context->readerRefs().GetStringCopy(h >> 1);
        if (!s) {
            SetError(kBadData);
            return false;
        }
        out = std::move(*s);
        return true;
    }
    uint32_t n = h >> 1;
    out.clear();
    if (n == 0) return true;
    if (Available() < n) {
        SetError(kNotEnoughData);
        return false;
    }
    out.resize(n);
    if (!ReadExact(reinterpret_cast<uint8_t*>(out.data()), n)) return false;
    if (!m_context->readerRefs().AddStringBytes(out.data(), n)) {
        SetError(kOutOfMemory);
        return false;
    }
    return true;
}

bool TlmReader::ReadString(std::optional<std::string>& out) {
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmUndefined || marker == kTlmNull) {
        out.reset();
        return true;
    }
    if (marker != kTlmString) {
        SetError(kBadData);
        return false;
    }
    std::string s;
    if (!ReadStringBody(s)) return false;
    out = std::move(s);
    return true;
}

bool TlmReader::CopyStringOrNull(TelemetryAmfWriter& writer) {
    std::optional<std::string> text;
    if (!ReadString(text)) return false;
    writer.WriteString(text ? text->c_str() : nullptr);
    if (writer.depth() == 0) writer.ValueDone();
    return true;
}

TlmObject* TlmReader::Reference(uint32_t index) {
    TlmObject* object = m_context->readerRefs().GetObject(index);
    if (object == nullptr) {
        SetError(kBadData);
        return nullptr;
    }
    CycleCheck(object);
    object->AddRef();
    return object;
}

void TlmReader::CycleCheck(TlmObject* object) {
    bool inProgress = false;
    for (TlmObject* o : m_inProgress) {
        if (o == object) inProgress = true;
    }
    if (!inProgress) return;
    if (m_currentGroup == nullptr) m_currentGroup = new TlmCycleGroup();
    for (TlmObject* o : m_inProgress) {
        if (o->group() == nullptr) o->JoinGroup(m_currentGroup);
    }
}

bool TlmReader::Enter() {
    if (m_depth >= kMaxNesting) {
        SetError(kBadData);
        return false;
    }
    ++m_depth;
    return true;
}

void TlmReader::Leave(TlmObject* object, bool ok) {
    --m_depth;
    if (object != nullptr && !m_inProgress.empty() && m_inProgress.back() == object) m_inProgress.pop_back();
    if (m_inProgress.empty() && m_currentGroup != nullptr) {
        TlmCycleGroup* group = m_currentGroup;
        m_currentGroup = nullptr;
        if (group->members.empty()) {
            delete group;
        } else {
            (void)ok;
            TlmObject::FinishGroup(group);
        }
    }
}

void TlmReader::Discard(TlmObject* object) {
    if (object == nullptr) return;
    object->Release();
}

bool TlmReader::ReadDate(TlmDate*& out) {
    out = nullptr;
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmUndefined || marker == kTlmNull) return true;
    if (marker != kTlmDate) {
        SetError(kBadData);
        return false;
    }
    uint32_t h = 0;
    if (!ReadU29(h)) return false;
    if ((h & 1) == 0) {
        TlmObject* o = Reference(h >> 1);
        if (o == nullptr) return false;
        out = dynamic_cast<TlmDate*>(o);
        if (out == nullptr) {
            o->Release();
            SetError(kBadData);
            return false;
        }
        return true;
    }
    double millis = 0;
    if (!ReadRawDouble(millis)) return false;
    auto* date = new TlmDate(millis);
    if (!m_context->readerRefs().AddObject(date)) {
        date->Release();
        SetError(kOutOfMemory);
        return false;
    }
    out = date;
    return true;
}

namespace {

// A back-reference of the wanted class, or null (and kBadData).
template <typename T>
T* Checked(TlmReader& reader, TlmObject* object) {
    if (object == nullptr) return nullptr;
    T* typed = dynamic_cast<T*>(object);
    if (typed == nullptr) {
        object->Release();
        reader.SetError(TlmReader::kBadData);
    }
    return typed;
}

}  // namespace

bool TlmReader::ReadXml(TelemetryXmlValue*& out) {
    out = nullptr;
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmUndefined || marker == kTlmNull) return true;
    if (marker != kTlmXmlDocument && marker != kTlmXml) {
        SetError(kBadData);
        return false;
    }
    uint32_t h = 0;
    if (!ReadU29(h)) return false;
    if ((h & 1) == 0) {
        out = Checked<TelemetryXmlValue>(*this, Reference(h >> 1));
        return out != nullptr;
    }
    uint32_t n = h >> 1;
    if (Available() < n) {
        SetError(kNotEnoughData);
        return false;
    }
    std::string text(n, '\0');
    if (!ReadExact(reinterpret_cast<uint8_t*>(text.data()), n)) return false;
    auto* xml = new TelemetryXmlValue(std::move(text), marker == kTlmXmlDocument);
    if (!m_context->readerRefs().AddObject(xml)) {
        xml->Release();
        SetError(kOutOfMemory);
        return false;
    }
    out = xml;
    return true;
}

bool TlmReader::ReadByteArray(TlmByteArray*& out) {
    out = nullptr;
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmUndefined || marker == kTlmNull) return true;
    if (marker != kTlmByteArray) {
        SetError(kBadData);
        return false;
    }
    uint32_t h = 0;
    if (!ReadU29(h)) return false;
    if ((h & 1) == 0) {
        out = Checked<TlmByteArray>(*this, Reference(h >> 1));
        return out != nullptr;
    }
    uint32_t n = h >> 1;
    if (Available() < n) {
        SetError(kNotEnoughData);
        return false;
    }
    std::vector<uint8_t> bytes(n);
    if (!ReadExact(bytes.data(), n)) return false;
    auto* array = new TlmByteArray();
    array->Write(bytes.data(), n);
    if (!m_context->readerRefs().AddObject(array)) {
        array->Release();
        SetError(kOutOfMemory);
        return false;
    }
    out = array;
    return true;
}

bool TlmReader::ReadIntVectorBody(bool isUnsigned, TlmObject*& out) {
    uint32_t h = 0;
    if (!ReadU29(h)) return false;
    if ((h & 1) == 0) {
        TlmObject* o = Reference(h >> 1);
        if (o == nullptr) return false;
        if (dynamic_cast<TlmVectorInt*>(o) == nullptr && dynamic_cast<TlmVectorUint*>(o) == nullptr) {
            o->Release();
            SetError(kBadData);
            return false;
        }
        out = o;
        return true;
    }
    uint32_t n = h >> 1;
    uint8_t fixed = 0;
    if (!ReadExact(&fixed, 1)) return false;
    if (static_cast<uint64_t>(Available()) < 4ull * n) {
        SetError(kNotEnoughData);
        return false;
    }
    std::vector<uint8_t> raw(4ull * n);
    if (!ReadExact(raw.data(), 4 * n)) return false;
    TlmObject* vector = nullptr;
    if (isUnsigned) {
        auto* v = new TlmVectorUint(n, fixed != 0);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = &raw[4 * i];
            v->Set(i, (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
        }
        vector = v;
    } else {
        auto* v = new TlmVectorInt(n, fixed != 0);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = &raw[4 * i];
            v->Set(i, static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
                                           p[3]));
        }
        vector = v;
    }
    if (!m_context->readerRefs().AddObject(vector)) {
        vector->Release();
        SetError(kOutOfMemory);
        return false;
    }
    out = vector;
    return true;
}

bool TlmReader::ReadVectorInt(TlmObject*& out) {
    out = nullptr;
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmUndefined || marker == kTlmNull) return true;
    if (marker != kTlmVectorInt && marker != kTlmVectorUint) {
        SetError(kBadData);
        return false;
    }
    return ReadIntVectorBody(marker == kTlmVectorUint, out);
}

bool TlmReader::ReadVectorDouble(TlmVectorDouble*& out) {
    out = nullptr;
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmUndefined || marker == kTlmNull) return true;
    if (marker != kTlmVectorDouble) {
        SetError(kBadData);
        return false;
    }
    uint32_t h = 0;
    if (!ReadU29(h)) return false;
    if ((h & 1) == 0) {
        out = Checked<TlmVectorDouble>(*this, Reference(h >> 1));
        return out != nullptr;
    }
    uint32_t n = h >> 1;
    uint8_t fixed = 0;
    if (!ReadExact(&fixed, 1)) return false;
    if (static_cast<uint64_t>(Available()) < 8ull * n) {
        SetError(kNotEnoughData);
        return false;
    }
    auto* v = new TlmVectorDouble(n, fixed != 0);
    for (uint32_t i = 0; i < n; ++i) {
        double d = 0;
        ReadRawDouble(d);
        v->Set(i, d);
    }
    if (!m_context->readerRefs().AddObject(v)) {
        v->Release();
        SetError(kOutOfMemory);
        return false;
    }
    out = v;
    return true;
}

bool TlmReader::ReadVectorObject(TlmVectorObject*& out) {
    out = nullptr;
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmUndefined || marker == kTlmNull) return true;
    if (marker != kTlmVectorObject) {
        SetError(kBadData);
        return false;
    }
    uint32_t h = 0;
    if (!ReadU29(h)) return false;
    if ((h & 1) == 0) {
        out = Checked<TlmVectorObject>(*this, Reference(h >> 1));
        return out != nullptr;
    }
    uint32_t n = h >> 1;
    uint8_t fixed = 0;
    if (!ReadExact(&fixed, 1)) return false;
    // Each element takes at least one byte.
    if (Available() < n) {
        SetError(kNotEnoughData);
        return false;
    }
    if (!Enter()) return false;
    auto* v = new TlmVectorObject(n, fixed != 0);
    if (!m_context->readerRefs().AddObject(v)) {
        --m_depth;
        v->Release();
        SetError(kOutOfMemory);
        return false;
    }
    m_inProgress.push_back(v);
    bool ok = ReadStringBody(v->typeName);
    for (uint32_t i = 0; ok && i < n; ++i) {
        TlmValue element;
        ok = ReadValue(element);
        if (!ok) break;
        auto* buffer = new TlmValueBuffer(m_context, false);
        buffer->AddDense(element);
        v->SetElement(i, buffer);
    }
    Leave(v, ok);
    if (!ok) {
        Discard(v);
        return false;
    }
    out = v;
    return true;
}

bool TlmReader::ReadDictionary(TlmDictionary*& out) {
    out = nullptr;
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmUndefined || marker == kTlmNull) return true;
    if (marker != kTlmDictionary) {
        SetError(kBadData);
        return false;
    }
    uint32_t h = 0;
    if (!ReadU29(h)) return false;
    if ((h & 1) == 0) {
        out = Checked<TlmDictionary>(*this, Reference(h >> 1));
        return out != nullptr;
    }
    uint32_t n = h >> 1;
    // At least a weak-keys byte and two bytes per entry.
    if (Available() < h) {
        SetError(kNotEnoughData);
        return false;
    }
    uint8_t weak = 1;
    if (!ReadExact(&weak, 1)) return false;
    if (!Enter()) return false;
    TlmDictionaryFactory factory = m_context->dictionaryFactory();
    TlmDictionary* d = factory != nullptr ? factory(static_cast<int32_t>(n), weak != 0, m_context)
                                          : new TlmDictionary(static_cast<int32_t>(n), weak != 0);
    if (d == nullptr) {
        --m_depth;
        SetError(kOutOfMemory);
        return false;
    }
    if (!m_context->readerRefs().AddObject(d)) {
        --m_depth;
        d->Release();
        SetError(kOutOfMemory);
        return false;
    }
    m_inProgress.push_back(d);
    bool ok = true;
    for (uint32_t i = 0; ok && i < n; ++i) {
        TlmValue key;
        TlmValue value;
        ok = ReadValue(key) && ReadValue(value);
        if (ok) d->Set(key, value);
    }
    Leave(d, ok);
    if (!ok) {
        Discard(d);
        return false;
    }
    out = d;
    return true;
}

bool TlmReader::ReadTypedObjectBody(TlmObjectRecord*& out) {
    uint32_t f = 0;
    if (!ReadU29(f)) return false;
    if ((f & 1) == 0) {
        out = Checked<TlmObjectRecord>(*this, Reference(f >> 1));
        return out != nullptr;
    }
    TlmTraits* traits = nullptr;
    if ((f & 3) == 1) {
        traits = m_context->readerRefs().GetTraits(f >> 2);
        if (traits == nullptr) {
            SetError(kBadData);
            return false;
        }
    } else {
        std::string className;
        if (!ReadStringBody(className)) return false;
        bool dynamic = (f & 8) != 0;
        uint32_t count = f >> 4;
        // Each member name takes at least one byte.
        if (Available() < count) {
            SetError(kNotEnoughData);
            return false;
        }
        TlmTraits::Factory factory = m_context->registry().Find(className);
        traits = new TlmTraits(className, static_cast<int32_t>(count), dynamic, factory);
        if (!m_context->readerRefs().AddTraits(traits)) {
            SetError(kOutOfMemory);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (!ReadStringBody(name)) return false;
            traits->AddMemberName(std::move(name));
        }
    }
    if (traits->namesAdded() < traits->MemberCount()) {
        SetError(kBadData);
        return false;
    }
    TlmObjectRecord* instance = traits->CreateInstance(m_context);
    if (instance == nullptr) {
        SetError(kOutOfMemory);
        return false;
    }
    if (!Enter()) {
        instance->Release();
        return false;
    }
    if (!m_context->readerRefs().AddObject(instance)) {
        --m_depth;
        instance->Release();
        SetError(kOutOfMemory);
        return false;
    }
    m_inProgress.push_back(instance);
    bool ok = true;
    for (int32_t i = 0; ok && i < traits->MemberCount(); ++i) {
        const char* name = traits->MemberName(i);
        if (name == nullptr) {
            SetError(kBadData);
            ok = false;
            break;
        }
        std::string member(name);
        if (!instance->ReadSealedMember(*this, member.c_str()) && m_errorCode == kNoError) SkipValue();
        ok = m_errorCode == kNoError;
    }
    if (ok && traits->IsDynamic()) {
        for (;;) {
            std::string name;
            if (!ReadStringBody(name)) {
                ok = false;
                break;
            }
            if (name.empty()) break;
            if (!instance->ReadDynamicMember(*this, name.c_str()) && m_errorCode == kNoError) SkipValue();
            if (m_errorCode != kNoError) {
                ok = false;
                break;
            }
        }
    }
    Leave(instance, ok);
    if (!ok) {
        Discard(instance);
        return false;
    }
    out = instance;
    return true;
}

bool TlmReader::ReadObject(TlmObjectRecord*& out) {
    out = nullptr;
    uint8_t marker = 0;
    if (!TakeMarker(marker)) return false;
    if (marker == kTlmUndefined || marker == kTlmNull) return true;
    if (marker != kTlmObject) {
        SetError(kBadData);
        return false;
    }
    return ReadTypedObjectBody(out);
}

bool TlmReader::ReadArrayBody(TlmValueBuffer*& out) {
    uint32_t h = 0;
    if (!ReadU29(h)) return false;
    if ((h & 1) == 0) {
        out = Checked<TlmValueBuffer>(*this, Reference(h >> 1));
        return out != nullptr;
    }
    uint32_t dense = h >> 1;
    if (Available() < dense) {
        SetError(kNotEnoughData);
        return false;
    }
    if (!Enter()) return false;
    auto* buffer = new TlmValueBuffer(m_context, true);
    if (!m_context->readerRefs().AddObject(buffer)) {
        --m_depth;
        buffer->Release();
        SetError(kOutOfMemory);
        return false;
    }
    m_inProgress.push_back(buffer);
    bool ok = true;
    for (;;) {
        std::string key;
        if (!ReadStringBody(key)) {
            ok = false;
            break;
        }
        if (key.empty()) break;
        TlmValue value;
        if (!ReadValue(value)) {
            ok = false;
            break;
        }
        buffer->AddPair(key, value);
    }
    for (uint32_t i = 0; ok && i < dense; ++i) {
        TlmValue value;
        ok = ReadValue(value);
        if (ok) buffer->AddDense(value);
    }
    Leave(buffer, ok);
    if (!ok) {
        Discard(buffer);
        return false;
    }
    out = buffer;
    return true;
}

bool TlmReader::ReadAnyValue(TlmValueBuffer*& out) {
    out = nullptr;
    uint8_t marker = PeekMarker();
    if (m_errorCode != kNoError) return false;
    if (marker == kTlmUndefined || marker == kTlmNull) {
        m_peekedMarker = 255;
        return true;
    }
    if (marker == kTlmArray) {
        m_peekedMarker = 255;
        return ReadArrayBody(out);
    }
    TlmValue value;
    if (!ReadValue(value)) {
        if (m_errorCode == kNoError) SetError(kBadData);
        return false;
    }
    auto* buffer = new TlmValueBuffer(m_context, false);
    buffer->AddDense(value);
    out = buffer;
    return true;
}

bool TlmReader::ReadValue(TlmValue& out) {
    out.Release();
    uint8_t marker = PeekMarker();
    if (m_errorCode != kNoError) return false;
    switch (marker) {
    case kTlmUndefined:
    case kTlmNull:
    case kTlmFalse:
    case kTlmTrue:
        m_peekedMarker = 255;
        out = marker == kTlmUndefined ? TlmValue::Undefined()
              : marker == kTlmNull    ? TlmValue::Null()
                                      : TlmValue::Bool(marker == kTlmTrue);
        return true;
    case kTlmInteger: {
        int32_t v = 0;
        if (!ReadInt32(v)) return false;
        out = TlmValue::Int(v);
        return true;
    }
    case kTlmDouble: {
        double v = 0;
        if (!ReadDouble(v)) return false;
        out = TlmValue::Double(v);
        return true;
    }
    case kTlmString: {
        std::optional<std::string> s;
        if (!ReadString(s)) return false;
        out = TlmValue::String(s ? std::move(*s) : std::string());
        return true;
    }
    case kTlmXmlDocument:
    case kTlmXml: {
        TelemetryXmlValue* x = nullptr;
        if (!ReadXml(x)) return false;
        out = TlmValue::Object(marker, x, false);
        return true;
    }
    case kTlmDate: {
        TlmDate* d = nullptr;
        if (!ReadDate(d)) return false;
        out = TlmValue::Object(kTlmDate, d, false);
        return true;
    }
    case kTlmArray: {
        m_peekedMarker = 255;
        TlmValueBuffer* b = nullptr;
        if (!ReadArrayBody(b)) return false;
        out = TlmValue::Object(kTlmArray, b, false);
        return true;
    }
    case kTlmObject: {
        TlmObjectRecord* o = nullptr;
        if (!ReadObject(o)) return false;
        out = TlmValue::Object(kTlmObject, o, false);
        return true;
    }
    case kTlmByteArray: {
        TlmByteArray* b = nullptr;
        if (!ReadByteArray(b)) return false;
        out = TlmValue::Object(kTlmByteArray, b, false);
        return true;
    }
    case kTlmVectorInt:
    case kTlmVectorUint: {
        TlmObject* v = nullptr;
        if (!ReadVectorInt(v)) return false;
        uint32_t type = dynamic_cast<TlmVectorUint*>(v) != nullptr ? kTlmVectorUint : kTlmVectorInt;
        out = TlmValue::Object(type, v, false);
        return true;
    }
    case kTlmVectorDouble: {
        TlmVectorDouble* v = nullptr;
        if (!ReadVectorDouble(v)) return false;
        out = TlmValue::Object(kTlmVectorDouble, v, false);
        return true;
    }
    case kTlmVectorObject: {
        TlmVectorObject* v = nullptr;
        if (!ReadVectorObject(v)) return false;
        out = TlmValue::Object(kTlmVectorObject, v, false);
        return true;
    }
    case kTlmDictionary: {
        TlmDictionary* d = nullptr;
        if (!ReadDictionary(d)) return false;
        out = TlmValue::Object(kTlmDictionary, d, false);
        return true;
    }
    default:
        m_peekedMarker = 255;
        SetError(kBadData);
        return false;
    }
}

bool TlmReader::SkipValue() {
    TlmValue v;
    return ReadValue(v);
}

uint32_t TlmMemoryReader::ReadBytes(uint8_t* destination, uint32_t count) {
    if (count > Available()) return 0;
    std::memcpy(destination, m_data + m_position, count);
    m_position += count;
    return count;
}
