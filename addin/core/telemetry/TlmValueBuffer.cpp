#include <optional>

#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TlmMirrorWriterRefs.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmValue.h"

TlmValueBuffer::TlmValueBuffer(TlmContext* context, bool isArray)
    : m_writerRefs(std::make_unique<TlmMirrorWriterRefs>(&m_readerRefs)),
      m_context(context != nullptr ? context->Clone() : std::make_unique<TlmContext>()), m_isArray(isArray) {
    m_context->UseTables(m_writerRefs.get(), &m_readerRefs);
    m_dense = new TlmByteArray(m_context.get());
    m_associative = new TlmByteArray(m_context.get());
}

TlmValueBuffer::~TlmValueBuffer() {
    m_dense->Release();
    m_associative->Release();
    // The tables hold the buffer's values: drop them while the buffer is still whole.
    m_writerRefs->ClearObjects();
    m_readerRefs.ClearObjects();
}

void TlmValueBuffer::ForEachChild(void (*fn)(TlmObject*, void*), void* context) const {
    for (TlmObject* object : m_readerRefs.objects()) {
        if (object != nullptr) fn(object, context);
    }
    for (const auto& entry : m_writerRefs->objectEntries()) fn(entry.first, context);
}

uint32_t TlmValueBuffer::DenseCount() const { return static_cast<uint32_t>(m_dense->writer()->valueCount()); }

void TlmValueBuffer::AddDense(const TlmValue& value) { value.Write(*m_dense->writer()); }

void TlmValueBuffer::AddPair(const std::string& key, const TlmValue& value) {
    TelemetryAmfWriter& writer = *m_associative->writer();
    writer.WriteString(key);
    value.Write(writer);
    ++m_associativeCount;
}

void TlmValueBuffer::AddPairs(TlmObjectFace& source) {
    TelemetryAmfWriter& writer = *m_associative->writer();
    while (const char* name = source.NextDynamicName()) {
        writer.WriteString(name);
        source.WriteDynamicValue(writer);
        ++m_associativeCount;
    }
}

const char* TlmValueBuffer::NextKey() {
    m_currentKey.clear();
    TlmReader& reader = *m_associative->reader();
    std::optional<std::string> key;
    if (m_associative->Available() == 0 || !reader.ReadString(key)) {
        m_associative->Rewind();
        return nullptr;
    }
    m_currentKey = key.value_or(std::string());
    return m_currentKey.c_str();
}

TlmReader& TlmValueBuffer::associativeReader() { return *m_associative->reader(); }

TlmReader& TlmValueBuffer::denseReader() { return *m_dense->reader(); }

void TlmValueBuffer::RewindDense() { m_dense->Rewind(); }

TlmValue TlmValueBuffer::DenseValue(uint32_t index) const {
    TlmMemoryReader reader(m_context.get(), m_dense->data(), m_dense->length());
    for (uint32_t i = 0; i < index; ++i) {
        if (!reader.SkipValue()) return TlmValue();
    }
    TlmValue value;
    if (!reader.ReadValue(value)) return TlmValue();
    return value;
}

std::vector<TlmValue> TlmValueBuffer::DenseValues() const {
    std::vector<TlmValue> values;
    TlmMemoryReader reader(m_context.get(), m_dense->data(), m_dense->length());
    while (reader.Available() > 0) {
        TlmValue value;
        if (!reader.ReadValue(value)) break;
        values.push_back(std::move(value));
    }
    return values;
}

std::vector<std::pair<std::string, TlmValue>> TlmValueBuffer::Pairs() const {
    std::vector<std::pair<std::string, TlmValue>> pairs;
    TlmMemoryReader reader(m_context.get(), m_associative->data(), m_associative->length());
    while (reader.Available() > 0) {
        std::optional<std::string> key;
        TlmValue value;
        if (!reader.ReadString(key) || !reader.ReadValue(value)) break;
        pairs.emplace_back(key.value_or(std::string()), std::move(value));
    }
    return pairs;
}

void TlmValueBuffer::CopyPairs(TelemetryAmfWriter& writer) const {
    for (auto& [key, value] : Pairs()) {
        if (key.empty()) continue;  // an empty name would end the pairs
        writer.WriteStringBody(key.c_str());
        value.Write(writer);
    }
}

void TlmValueBuffer::CopyDense(TelemetryAmfWriter& writer) const {
    TlmMemoryReader reader(m_context.get(), m_dense->data(), m_dense->length());
    writer.CopyValues(reader, static_cast<int32_t>(DenseCount()));
}

TlmVectorObject::~TlmVectorObject() {
    for (TlmValueBuffer* element : m_elements) {
        if (element != nullptr) element->Release();
    }
}

void TlmVectorObject::ForEachChild(void (*fn)(TlmObject*, void*), void* context) const {
    for (TlmValueBuffer* element : m_elements) {
        if (element != nullptr) fn(element, context);
    }
}

void TlmVectorObject::SetElement(uint32_t index, TlmValueBuffer* element) {
    if (index >= m_elements.size()) {
        if (element != nullptr) element->Release();
        return;
    }
    if (m_elements[index] != nullptr) m_elements[index]->Release();
    m_elements[index] = element;
}

void TlmVectorObject::Set(uint32_t index, const TlmValue& value) {
    if (index >= m_elements.size()) return;
    auto* element = new TlmValueBuffer(false);
    element->AddDense(value);
    SetElement(index, element);
}

TlmValue TlmVectorObject::Get(uint32_t index) const {
    TlmValueBuffer* element = Element(index);
    return element != nullptr ? element->DenseValue(0) : TlmValue();
}
