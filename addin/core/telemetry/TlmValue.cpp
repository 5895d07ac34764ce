#include "core/telemetry/TlmValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TlmByteArrayFaces.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"
#include "vm/memory/SystemAlloc.h"

// ---- TlmValue

TlmValue& TlmValue::operator=(const TlmValue& other) {
    if (this != &other) {
        TlmValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TlmValue::TlmValue(TlmValue&& other) noexcept
    : m_type(other.m_type), m_int(other.m_int), m_double(other.m_double), m_string(std::move(other.m_string)),
      m_object(other.m_object) {
    other.m_object = nullptr;
    other.m_type = kTlmNone;
}

TlmValue& TlmValue::operator=(TlmValue&& other) noexcept {
    if (this != &other) {
        Release();
        m_type = other.m_type;
        m_int = other.m_int;
        m_double = other.m_double;
        m_string = std::move(other.m_string);
        m_object = other.m_object;
        other.m_object = nullptr;
        other.m_type = kTlmNone;
    }
    return *this;
}

void TlmValue::CopyFrom(const TlmValue& other) {
    m_type = other.m_type;
    m_int = other.m_int;
    m_double = other.m_double;
    m_string = other.m_string;
    m_object = other.m_object;
    if (m_object != nullptr) m_object->AddRef();
}

TlmValue TlmValue::Int(int32_t v) {
    TlmValue r = Kind(kTlmInteger);
    r.m_int = v;
    return r;
}

TlmValue TlmValue::Double(double v) {
    TlmValue r = Kind(kTlmDouble);
    r.m_double = v;
    return r;
}

TlmValue TlmValue::Bool(bool v) { return Kind(v ? kTlmTrue : kTlmFalse); }

TlmValue TlmValue::String(std::string text) {
    TlmValue r = Kind(kTlmString);
    r.m_string = std::move(text);
    return r;
}

TlmValue TlmValue::Object(uint32_t type, TlmObject* object, bool copy) {
    if (object == nullptr) return Null();
    TlmValue r = Kind(type);
    r.m_object = object;
    if (copy) object->AddRef();
    return r;
}

void TlmValue::Reset() {
    m_type = kTlmNone;
    m_int = 0;
    m_double = 0;
    m_string.clear();
    m_object = nullptr;
}

void TlmValue::Release() {
    TlmObject* object = m_object;
    Reset();
    if (object != nullptr) object->Release();
}

bool TlmValue::Read(TlmReader& reader) {
    Release();
    return reader.ReadValue(*this);
}

void TlmValue::Write(TelemetryAmfWriter& writer) const {
    switch (m_type) {
    case kTlmUndefined: writer.WriteUndefined(); break;
    case kTlmFalse:
    case kTlmTrue: writer.WriteBool(m_type == kTlmTrue); break;
    case kTlmInteger: writer.WriteInt32(m_int); break;
    case kTlmDouble: writer.WriteDouble(m_double); break;
    case kTlmString: writer.WriteString(m_string.c_str()); break;
    case kTlmXmlDocument:
    case kTlmXml: writer.WriteXml(static_cast<const TelemetryXmlValue*>(m_object)); break;
    case kTlmDate: writer.WriteDate(static_cast<const TlmDate*>(m_object)); break;
    case kTlmArray: writer.WriteArray(static_cast<TlmValueBuffer*>(m_object)); break;
    case kTlmObject: writer.WriteObject(static_cast<TlmObjectRecord*>(m_object)); break;
    case kTlmByteArray: writer.WriteByteArray(static_cast<TlmByteArray*>(m_object)); break;
    case kTlmVectorInt: writer.WriteIntVector(static_cast<const TlmVectorInt*>(m_object)); break;
    case kTlmVectorUint: writer.WriteUintVector(static_cast<const TlmVectorUint*>(m_object)); break;
    case kTlmVectorDouble: writer.WriteDoubleVector(static_cast<const TlmVectorDouble*>(m_object)); break;
    case kTlmVectorObject: writer.WriteObjectVector(static_cast<const TlmVectorObject*>(m_object)); break;
    case kTlmDictionary: writer.WriteDictionary(static_cast<const TlmDictionary*>(m_object)); break;
    default: writer.WriteNull(); break;
    }
}

namespace {

uint32_t HashText(const char* text, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        h = (h << 4) | (h >> 28);
        h ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(text[i])));
    }
    return h;
}

uint32_t HashPointer(const void* p) {
    uint64_t bits = reinterpret_cast<uintptr_t>(p);
    uint32_t h = 2166136261u;
    for (int i = 0; i < 8; ++i) {
        h ^= static_cast<uint8_t>(bits >> (8 * i));
        h *= 16777619u;
    }
    return h;
}

}  // namespace

uint32_t TlmValue::Hash() const {
    char text[64];
    switch (m_type) {
    case kTlmInteger: std::snprintf(text, sizeof text, "%d", m_int); break;
    case kTlmTrue: std::snprintf(text, sizeof text, "%d", 1); break;
    case kTlmUndefined:
    case kTlmNull:
    case kTlmFalse: std::snprintf(text, sizeof text, "%d", 0); break;
    case kTlmDouble: {
        // "%f" of a huge double is long; the hash of its text is all that matters.
        std::string big(static_cast<size_t>(std::snprintf(nullptr, 0, "%f", m_double)) + 1, '\0');
        std::snprintf(big.data(), big.size(), "%f", m_double);
        return HashText(big.c_str(), big.size() - 1);
    }
    case kTlmString: return HashText(m_string.data(), m_string.size());
    default:
        if (IsObject()) return HashPointer(m_object);
        return 0;
    }
    return HashText(text, std::strlen(text));
}

bool TlmValue::KeyEquals(const TlmValue& other) const {
    bool nullish = m_type == kTlmUndefined || m_type == kTlmNull;
    bool otherNullish = other.m_type == kTlmUndefined || other.m_type == kTlmNull;
    if (nullish || otherNullish) return nullish && otherNullish;
    if (m_type != other.m_type) return false;
    switch (m_type) {
    case kTlmFalse:
    case kTlmTrue: return true;
    case kTlmInteger: return m_int == other.m_int;
    case kTlmDouble: return m_double == other.m_double;
    case kTlmString: return m_string == other.m_string;
    default: return m_object == other.m_object;
    }
}

// ---- TlmObject and cycle groups

void TlmObject::AddRef() {
    if (m_group != nullptr && m_group->count >= 0) {
        ++m_group->count;
        return;
    }
    ++m_refCount;
}

void TlmObject::JoinGroup(TlmCycleGroup* group) {
    m_group = group;
    group->members.push_back(this);
}

void TlmObject::FinishGroup(TlmCycleGroup* group) {
    // Everything the members reach joins them: an object held by a member that holds a member
    // in turn would otherwise keep the group alive from inside. All of it was decoded in the same
    // value, so nothing else shares it.
    for (size_t i = 0; i < group->members.size(); ++i) {
        group->members[i]->ForEachChild(
            [](TlmObject* child, void* context) {
                if (child->m_group == nullptr) child->JoinGroup(static_cast<TlmCycleGroup*>(context));
            },
            group);
    }
    // Every reference counted by a member, less those the members hold on each other.
    int64_t count = 0;
    for (TlmObject* member : group->members) count += member->m_refCount;
    struct Internal {
        TlmCycleGroup* group;
        int64_t edges;
    } internal{group, 0};
    for (TlmObject* member : group->members) {
        member->ForEachChild(
            [](TlmObject* child, void* context) {
                auto* in = static_cast<Internal*>(context);
                if (child->m_group == in->group) ++in->edges;
            },
            &internal);
    }
    count -= internal.edges;
    group->count = static_cast<int32_t>(count);
    if (count <= 0) {
        // Nobody outside holds it: the group goes now.
        group->count = 1;
        group->members.front()->Release();
    }
}

void TlmObject::Release() {
    TlmCycleGroup* group = m_group;
    if (group == nullptr) {
        if (--m_refCount == 0) delete this;
        return;
    }
    if (group->count < 0) {
        // Still being decoded (or being destroyed): the member counts for itself.
        if (group->count != kGroupDying) --m_refCount;
        return;
    }
    if (--group->count > 0) return;
    group->count = kGroupDying;
    std::vector<TlmObject*> members = std::move(group->members);
    for (TlmObject* member : members) member->~TlmObject();
    for (TlmObject* member : members) ::operator delete(member);
    delete group;
}

// ---- byte arrays

TlmByteArray::TlmByteArray() : m_ownsData(true) {}

TlmByteArray::TlmByteArray(TlmContext* context)
    : m_ownsData(true), m_reader(std::make_unique<TlmByteArrayReader>(context, this)),
      m_writer(std::make_unique<TlmByteArrayWriter>(context, this)) {}

TlmByteArray::TlmByteArray(const uint8_t* data, uint32_t size)
    : m_length(size), m_capacity(size), m_readPosition(size), m_writePosition(size), m_data(const_cast<uint8_t*>(data)),
      m_ownsData(false) {}

TlmReader* TlmByteArray::reader() { return m_reader.get(); }
TelemetryAmfWriter* TlmByteArray::writer() { return m_writer.get(); }

void TlmByteArray::Rewind() {
    m_readPosition = 0;
    if (m_reader != nullptr) m_reader->Restart();
}

TlmByteArray::~TlmByteArray() {
    if (m_ownsData) zvm::plainFree(m_data);
}

void TlmByteArray::Write(const uint8_t* bytes, uint32_t count) {
    if (count == 0) return;
    uint64_t needed = static_cast<uint64_t>(m_writePosition) + count;
    if (needed > m_capacity) {
        if (!m_ownsData || needed > 0xffffffffu) return;
        uint64_t grown = std::max<uint64_t>(needed, 2ull * m_capacity + 2);
        if (grown > 0xffffffffu) grown = needed;
        // Exhaustion aborts the page heap, as it would for the runtime's other memory.
        auto* data = static_cast<uint8_t*>(zvm::plainMalloc(static_cast<size_t>(grown), false));
        if (m_length > 0) std::memcpy(data, m_data, m_length);
        zvm::plainFree(m_data);
        m_data = data;
        m_capacity = static_cast<uint32_t>(grown);
    }
    std::memcpy(m_data + m_writePosition, bytes, count);
    m_writePosition += count;
    if (m_writePosition > m_length) m_length = m_writePosition;
}

uint32_t TlmByteArray::Read(uint8_t* into, uint32_t count) {
    uint32_t n = std::min(count, Available());
    if (n > 0) std::memcpy(into, m_data + m_readPosition, n);
    m_readPosition += n;
    return n;
}

void TlmByteArray::Clear() {
    if (!m_ownsData) return;
    m_length = 0;
    m_readPosition = 0;
    m_writePosition = 0;
    if (m_writer != nullptr) m_writer->Restart();
}

// ---- traits and typed objects

namespace {

TlmObjectRecord* CreateTypedObject(TlmTraits* traits, TlmContext* context) {
    (void)context;
    return new TlmTypedObject(traits);
}

}  // namespace

TlmTraits::TlmTraits(std::string className, int32_t declaredCount, bool dynamic, Factory factory)
    : m_className(std::move(className)), m_declaredCount(declaredCount), m_dynamic(dynamic),
      m_factory(factory != nullptr ? factory : CreateTypedObject) {
    m_memberNames.reserve(static_cast<size_t>(declaredCount));
}

TlmObjectRecord* TlmTraits::CreateInstance(TlmContext* context) { return m_factory(this, context); }

const char* TlmTraits::MemberName(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(m_memberNames.size())) return nullptr;
    return m_memberNames[static_cast<size_t>(index)].c_str();
}

void TlmTraits::AddMemberName(std::string name) {
    if (static_cast<int32_t>(m_memberNames.size()) < m_declaredCount) m_memberNames.push_back(std::move(name));
}

TlmTypedObject::TlmTypedObject(TlmTraits* traits)
    : m_traits(traits->shared_from_this()), m_sealed(static_cast<size_t>(traits->MemberCount())) {}

void TlmTypedObject::WriteSealedMembers(TelemetryAmfWriter& writer) {
    for (const TlmValue& v : m_sealed) {
        if (v.type() == kTlmNone) {
            writer.WriteNull();
        } else {
            v.Write(writer);
        }
    }
}

bool TlmTypedObject::ReadSealedMember(TlmReader& reader, const char* name) {
    for (int32_t i = 0; i < m_traits->MemberCount(); ++i) {
        const char* member = m_traits->MemberName(i);
        if (member != nullptr && std::strcmp(member, name) == 0 &&
            m_sealed[static_cast<size_t>(i)].type() == kTlmNone) {
            return reader.ReadValue(m_sealed[static_cast<size_t>(i)]);
        }
    }
    return false;
}

const char* TlmTypedObject::NextDynamicName() {
    ++m_cursor;
    if (m_cursor >= static_cast<int32_t>(m_dynamic.size())) {
        m_cursor = -1;
        return nullptr;
    }
    return m_dynamic[static_cast<size_t>(m_cursor)].first.c_str();
}

void TlmTypedObject::WriteDynamicValue(TelemetryAmfWriter& writer) {
    if (m_cursor >= 0 && m_cursor < static_cast<int32_t>(m_dynamic.size())) {
        m_dynamic[static_cast<size_t>(m_cursor)].second.Write(writer);
    } else {
        writer.WriteNull();
    }
}

bool TlmTypedObject::ReadDynamicMember(TlmReader& reader, const char* name) {
    TlmValue value;
    if (!reader.ReadValue(value)) return true;  // the error is the reader's
    m_dynamic.emplace_back(name, std::move(value));
    return true;
}

void TlmTypedObject::ForEachChild(void (*fn)(TlmObject*, void*), void* context) const {
    for (const TlmValue& v : m_sealed) {
        if (v.object() != nullptr) fn(v.object(), context);
    }
    for (const auto& entry : m_dynamic) {
        if (entry.second.object() != nullptr) fn(entry.second.object(), context);
    }
}

const TlmValue* TlmTypedObject::Sealed(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(m_sealed.size())) return nullptr;
    return &m_sealed[static_cast<size_t>(index)];
}

const TlmValue* TlmTypedObject::Member(const char* name) const {
    for (int32_t i = 0; i < m_traits->MemberCount(); ++i) {
        const char* member = m_traits->MemberName(i);
        if (member != nullptr && std::strcmp(member, name) == 0) return &m_sealed[static_cast<size_t>(i)];
    }
    for (const auto& [key, value] : m_dynamic) {
        if (key == name) return &value;
    }
    return nullptr;
}

// ---- dictionaries

void TlmDictionary::ForEachChild(void (*fn)(TlmObject*, void*), void* context) const {
    for (const auto& [key, value] : m_entries) {
        if (key.object() != nullptr) fn(key.object(), context);
        if (value.object() != nullptr) fn(value.object(), context);
    }
}

const TlmValue* TlmDictionary::Find(const TlmValue& key) const {
    auto [first, last] = m_index.equal_range(key.Hash());
    for (auto it = first; it != last; ++it) {
        const auto& entry = m_entries[it->second];
        if (entry.first.KeyEquals(key)) return &entry.second;
    }
    return nullptr;
}

const TlmValue* TlmDictionary::Get(const TlmValue& key) const { return Find(key); }

bool TlmDictionary::Remove(const TlmValue& key) {
    auto [first, last] = m_index.equal_range(key.Hash());
    for (auto it = first; it != last; ++it) {
        size_t at = it->second;
        if (!m_entries[at].first.KeyEquals(key)) continue;
        m_index.erase(it);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
        for (auto& slot : m_index) {
            if (slot.second > at) --slot.second;
        }
        return true;
    }
    return false;
}

void TlmDictionary::Set(const TlmValue& key, const TlmValue& value) {
    Remove(key);
    m_index.emplace(key.Hash(), m_entries.size());
    m_entries.emplace_back(key, value);
}

// ---- registry and context

void TlmClassRegistry::Register(const std::string& name, int32_t memberCount, TlmTraits::Factory factory) {
    (void)memberCount;
    m_classes[name] = factory;
}

TlmTraits::Factory TlmClassRegistry::Find(const std::string& name) const {
    auto it = m_classes.find(name);
    return it == m_classes.end() ? nullptr : it->second;
}

struct TlmContext::Owned {
    TlmWriterRefs writerRefs;
    TlmReaderRefs readerRefs;
    TlmClassRegistry registry;
};

TlmContext::TlmContext()
    : m_owned(std::make_unique<Owned>()), m_writerRefs(&m_owned->writerRefs), m_readerRefs(&m_owned->readerRefs),
      m_registry(&m_owned->registry) {}

TlmContext::TlmContext(const TlmContext* source)
    : m_writerRefs(source->m_writerRefs), m_readerRefs(source->m_readerRefs), m_registry(source->m_registry),
      m_dictionaryFactory(source->m_dictionaryFactory) {}

TlmContext::~TlmContext() = default;

std::unique_ptr<TlmContext> TlmContext::Clone() const { return std::unique_ptr<TlmContext>(new TlmContext(this)); }

void TlmContext::UseTables(TlmWriterRefs* writerRefs, TlmReaderRefs* readerRefs) {
    m_writerRefs = writerRefs;
    m_readerRefs = readerRefs;
}
