#include "core/telemetry/TelemetryAmfWriter.h"

#include <cstring>

#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"

namespace {

constexpr int64_t kIntMin = -0x10000000;
constexpr int64_t kIntMax = 0x0FFFFFFF;

// The object as a table entry: a table that keeps its entries counts a reference on it.
TlmObject* Held(const TlmObject* object) { return const_cast<TlmObject*>(object); }

}  // namespace

void TelemetryAmfWriter::ValueDone() { m_refs->ClearObjects(); }

void TelemetryAmfWriter::Leave() {
    if (--m_depth == 0) {
        ++m_valueCount;
        ValueDone();
    }
}

void TelemetryAmfWriter::WriteU29(uint32_t v) {
    v &= 0x1FFFFFFF;
    uint8_t b[4];
    uint32_t n = 0;
    if (v < 0x80) {
        b[n++] = static_cast<uint8_t>(v);
    } else if (v < 0x4000) {
        b[n++] = static_cast<uint8_t>((v >> 7) | 0x80);
        b[n++] = static_cast<uint8_t>(v & 0x7F);
    } else if (v < 0x200000) {
        b[n++] = static_cast<uint8_t>((v >> 14) | 0x80);
        b[n++] = static_cast<uint8_t>(((v >> 7) & 0x7F) | 0x80);
        b[n++] = static_cast<uint8_t>(v & 0x7F);
    } else {
        b[n++] = static_cast<uint8_t>((v >> 22) | 0x80);
        b[n++] = static_cast<uint8_t>(((v >> 15) & 0x7F) | 0x80);
        b[n++] = static_cast<uint8_t>(((v >> 8) & 0x7F) | 0x80);
        b[n++] = static_cast<uint8_t>(v & 0xFF);
    }
    Write(b, n);
}

void TelemetryAmfWriter::WriteRawDouble(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Write(b, 8);
}

void TelemetryAmfWriter::WriteNull() {
    WriteByte(kTlmNull);
    ScalarDone();
}

void TelemetryAmfWriter::WriteUndefined() {
    // The peer sees undefined as null.
    WriteNull();
}

void TelemetryAmfWriter::WriteBool(bool v) {
    WriteByte(v ? kTlmTrue : kTlmFalse);
    ScalarDone();
}

void TelemetryAmfWriter::WriteInt64(int64_t v) {
    if (v >= kIntMin && v <= kIntMax) {
        WriteByte(kTlmInteger);
        WriteU29(static_cast<uint32_t>(v));
    } else {
        WriteByte(kTlmDouble);
        WriteRawDouble(static_cast<double>(v));
    }
    ScalarDone();
}

void TelemetryAmfWriter::WriteUint64(uint64_t v) {
    if (v <= static_cast<uint64_t>(kIntMax)) {
        WriteByte(kTlmInteger);
        WriteU29(static_cast<uint32_t>(v));
    } else {
        WriteByte(kTlmDouble);
        WriteRawDouble(static_cast<double>(v));
    }
    ScalarDone();
}

void TelemetryAmfWriter::WriteInt32(int32_t v) { WriteInt64(v); }
void TelemetryAmfWriter::WriteUint32(uint32_t v) { WriteUint64(v); }

void TelemetryAmfWriter::WriteDouble(double v) {
    WriteByte(kTlmDouble);
    WriteRawDouble(v);
    ScalarDone();
}

void TelemetryAmfWriter::WriteStringBody(const char* text) {
    if (text == nullptr || *text == '\0') {
        WriteByte(0x01);
        return;
    }
    std::string s(text);
    int32_t index = m_refs->FindString(s);
    if (index >= 0) {
        WriteU29(static_cast<uint32_t>(index) << 1);
        return;
    }
    WriteU29(static_cast<uint32_t>(s.size() << 1) | 1);
    Write(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
    m_refs->AddString(s);
}

void TelemetryAmfWriter::WriteString(const char* text) {
    if (text == nullptr) {
        WriteNull();
        return;
    }
    Enter();
    WriteByte(kTlmString);
    WriteStringBody(text);
    Leave();
}

bool TelemetryAmfWriter::ObjectReference(TlmObject* object, bool transient) {
    if (object == nullptr) transient = true;
    int32_t index = transient ? -1 : m_refs->FindObject(object);
    if (index >= 0) {
        WriteU29(static_cast<uint32_t>(index) << 1);
        return true;
    }
    if (transient) {
        m_refs->SkipObject();
    } else {
        m_refs->AddObject(object);
    }
    return false;
}

void TelemetryAmfWriter::WriteDate(const TlmDate* date) {
    if (date == nullptr) {
        WriteNull();
        return;
    }
    Enter();
    WriteByte(kTlmDate);
    if (!ObjectReference(Held(date), false)) {
        WriteU29(1);
        WriteRawDouble(date->millis());
    }
    Leave();
}

void TelemetryAmfWriter::WriteXml(const TelemetryXmlValue* xml) {
    if (xml == nullptr) {
        WriteNull();
        return;
    }
    Enter();
    WriteByte(xml->isDocument() ? kTlmXmlDocument : kTlmXml);
    if (!ObjectReference(Held(xml), false)) {
        const std::string& text = xml->text();
        WriteU29(static_cast<uint32_t>(text.size() << 1) | 1);
        Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    }
    Leave();
}

void TelemetryAmfWriter::WriteArray(TlmValueBuffer* buffer) {
    if (buffer == nullptr) {
        WriteNull();
        return;
    }
    // A parameter buffer stands for its one value.
    if (!buffer->isArray() && buffer->DenseCount() == 1) {
        buffer->CopyDense(*this);
        return;
    }
    Enter();
    WriteByte(kTlmArray);
    if (!ObjectReference(buffer, false)) {
        WriteU29((buffer->DenseCount() << 1) | 1);
        buffer->CopyPairs(*this);
        WriteByte(0x01);
        buffer->CopyDense(*this);
    }
    Leave();
}

void TelemetryAmfWriter::WriteObject(TlmObjectFace* object) {
    if (object == nullptr) {
        WriteNull();
        return;
    }
    Enter();
    WriteByte(kTlmObject);
    if (!ObjectReference(dynamic_cast<TlmObject*>(object), object->IsTransient())) {
        TlmTraitsFace* traits = object->GetTraits();
        int32_t index = traits->IsNotCacheable() ? -1 : m_refs->FindTraits(traits);
        if (index >= 0) {
            WriteU29((static_cast<uint32_t>(index) << 2) | 1);
        } else {
            int32_t count = traits->MemberCount();
            WriteU29((static_cast<uint32_t>(count) << 4) | (traits->IsDynamic() ? 8u : 0u) | 3u);
            WriteStringBody(traits->ClassName());
            for (int32_t i = 0; i < count; ++i) WriteStringBody(traits->MemberName(i));
            if (traits->IsNotCacheable()) {
                m_refs->SkipTraits();
            } else {
                m_refs->AddTraits(traits);
            }
        }
        object->WriteSealedMembers(*this);
        if (traits->IsDynamic()) {
            while (const char* name = object->NextDynamicName()) {
                if (*name == '\0') continue;
                WriteStringBody(name);
                object->WriteDynamicValue(*this);
            }
            WriteByte(0x01);
        }
    }
    Leave();
}

void TelemetryAmfWriter::WriteByteArray(TlmByteArray* bytes) {
    if (bytes == nullptr) {
        WriteNull();
        return;
    }
    Enter();
    WriteByte(kTlmByteArray);
    if (!ObjectReference(bytes, bytes->IsView())) {
        WriteU29((bytes->length() << 1) | 1);
        Write(bytes->data(), bytes->length());
    }
    Leave();
}

namespace {

void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

template <typename Vector, typename Body>
void TelemetryAmfWriter::WriteVector(const Vector* vector, uint8_t marker, Body writeBody) {
    if (vector == nullptr) {
        WriteNull();
        return;
    }
    Enter();
    WriteByte(marker);
    if (!ObjectReference(Held(vector), false)) {
        WriteU29((vector->length() << 1) | 1);
        WriteByte(vector->fixed() ? 1 : 0);
        writeBody(*vector);
    }
    Leave();
}

void TelemetryAmfWriter::WriteIntVector(const TlmVectorInt* vector) {
    WriteVector(vector, kTlmVectorInt, [this](const TlmVectorInt& v) {
        for (int32_t e : v.elements()) {
            uint8_t b[4];
            Put32(b, static_cast<uint32_t>(e));
            Write(b, 4);
        }
    });
}

void TelemetryAmfWriter::WriteUintVector(const TlmVectorUint* vector) {
    WriteVector(vector, kTlmVectorUint, [this](const TlmVectorUint& v) {
        for (uint32_t e : v.elements()) {
            uint8_t b[4];
            Put32(b, e);
            Write(b, 4);
        }
    });
}

void TelemetryAmfWriter::WriteDoubleVector(const TlmVectorDouble* vector) {
    WriteVector(vector, kTlmVectorDouble, [this](const TlmVectorDouble& v) {
        for (double e : v.elements()) WriteRawDouble(e);
    });
}

void TelemetryAmfWriter::WriteObjectVector(const TlmVectorObject* vector) {
    WriteVector(vector, kTlmVectorObject, [this](const TlmVectorObject& v) {
        WriteStringBody(v.typeName.empty() ? "*" : v.typeName.c_str());
        for (uint32_t i = 0; i < v.length(); ++i) {
            TlmValueBuffer* element = v.Element(i);
            if (element == nullptr || element->DenseCount() == 0) {
                WriteNull();
            } else {
                element->CopyDense(*this);
            }
        }
    });
}

void TelemetryAmfWriter::WriteDictionary(const TlmDictionary* dictionary) {
    if (dictionary == nullptr) {
        WriteNull();
        return;
    }
    Enter();
    WriteByte(kTlmDictionary);
    if (!ObjectReference(Held(dictionary), false)) {
        WriteU29((static_cast<uint32_t>(dictionary->Count()) << 1) | 1);
        WriteByte(dictionary->WeakKeys() ? 1 : 0);
        for (const auto& [key, value] : dictionary->entries()) {
            key.Write(*this);
            value.Write(*this);
        }
    }
    Leave();
}

int32_t TelemetryAmfWriter::CopyValues(TlmReader& reader, int32_t count) {
    int32_t copied = 0;
    while (copied < count) {
        TlmValue value;
        if (!reader.ReadValue(value)) break;
        value.Write(*this);
        ++copied;
    }
    return copied;
}
