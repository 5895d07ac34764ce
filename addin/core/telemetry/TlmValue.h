#pragma once
// The in-memory values of the telemetry stream: a tagged value for every marker of the stream and
// reference-counted objects for the complex kinds. Nothing here is collected or locked; one thread
// at a time uses a value (the session's mutex holder).
//
// Cycles: objects that refer back to an object still being decoded are gathered into one
// TlmCycleGroup, counted as a whole: the group dies, with all its members, when the last outside
// reference goes.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/telemetry/TlmRefs.h"

class TelemetryAmfWriter;
class TlmReader;
class TlmContext;
class TlmObject;
class TlmObjectRecord;

// Markers of the stream, which are also the value kinds.
enum TlmType : uint32_t {
    kTlmUndefined = 0,
    kTlmNull = 1,
    kTlmFalse = 2,
    kTlmTrue = 3,
    kTlmInteger = 4,
    kTlmDouble = 5,
    kTlmString = 6,
    kTlmXmlDocument = 7,
    kTlmDate = 8,
    kTlmArray = 9,
    kTlmObject = 10,
    kTlmXml = 11,
    kTlmByteArray = 12,
    kTlmVectorInt = 13,
    kTlmVectorUint = 14,
    kTlmVectorDouble = 15,
    kTlmVectorObject = 16,
    kTlmDictionary = 17,
    kTlmNone = 255,
};

// One value; owns its string text or one reference to its object.
class TlmValue {
public:
    TlmValue() = default;
    ~TlmValue() { Release(); }
    TlmValue(const TlmValue& other) { CopyFrom(other); }
    TlmValue& operator=(const TlmValue& other);
    TlmValue(TlmValue&& other) noexcept;
    TlmValue& operator=(TlmValue&& other) noexcept;

    static TlmValue Int(int32_t v);
    static TlmValue Double(double v);
    static TlmValue Bool(bool v);
    static TlmValue Null() { return Kind(kTlmNull); }
    static TlmValue Undefined() { return Kind(kTlmUndefined); }
    static TlmValue String(std::string text);
    // Takes over the caller's reference (copy false) or adds one (copy true).
    static TlmValue Object(uint32_t type, TlmObject* object, bool copy);

    void Reset();
    void Release();
    uint32_t type() const { return m_type; }
    bool IsObject() const { return m_type >= kTlmXmlDocument && m_type <= kTlmDictionary; }
    int32_t intValue() const { return m_int; }
    double doubleValue() const { return m_double; }
    bool boolValue() const { return m_type == kTlmTrue; }
    const std::string& stringValue() const { return m_string; }
    TlmObject* object() const { return m_object; }

    // One value of any kind; false with the reader's error set.
    bool Read(TlmReader& reader);
    void Write(TelemetryAmfWriter& writer) const;

    // Dictionary keys.
    uint32_t Hash() const;
    bool KeyEquals(const TlmValue& other) const;

private:
    static TlmValue Kind(uint32_t type) {
        TlmValue v;
        v.m_type = type;
        return v;
    }
    void CopyFrom(const TlmValue& other);

    uint32_t m_type = kTlmNone;
    int32_t m_int = 0;
    double m_double = 0;
    std::string m_string;
    TlmObject* m_object = nullptr;
};

constexpr int32_t kGroupDying = -2;

struct TlmCycleGroup {
    // The references from outside the group once it is finished; negative while its outermost
    // value is still being decoded (the members count their own references then) and while the
    // group is being destroyed.
    int32_t count = -1;
    std::vector<TlmObject*> members;
};

// The head of every object payload. Outside a group an object counts its references itself;
// inside a finished group the group counts the references from outside the group, and the group
// dies with the last of them.
class TlmObject {
public:
    virtual ~TlmObject() = default;
    void AddRef();
    // A reference held by a decoding table.
    void AddTableRef() { AddRef(); }
    void Release();
    // Calls fn for every object this one holds a reference to.
    virtual void ForEachChild(void (*fn)(TlmObject* child, void* context), void* context) const {
        (void)fn;
        (void)context;
    }

    int32_t refCount() const { return m_refCount; }
    TlmCycleGroup* group() const { return m_group; }
    void JoinGroup(TlmCycleGroup* group);
    // Ends the decoding of a group: from now on it counts the references from outside it.
    static void FinishGroup(TlmCycleGroup* group);

protected:
    TlmObject() = default;

private:
    int32_t m_refCount = 1;
    TlmCycleGroup* m_group = nullptr;
};

class TelemetryXmlValue : public TlmObject {
public:
    TelemetryXmlValue(std::string text, bool isDocument) : m_text(std::move(text)), m_isDocument(isDocument) {}
    const std::string& text() const { return m_text; }
    bool isDocument() const { return m_isDocument; }

private:
    std::string m_text;
    bool m_isDocument;
};
// The stream model's short name for the same value.
using TlmXml = TelemetryXmlValue;

class TlmDate : public TlmObject {
public:
    explicit TlmDate(double millis) : m_millis(millis) {}
    double millis() const { return m_millis; }

private:
    double m_millis;
};

class TlmByteArrayReader;
class TlmByteArrayWriter;

// Bytes owned by the array, or a view over foreign bytes that never grows. An array made over a
// context is also a stream of values: its reader face reads them from the read position, its
// writer face appends them at the write position, both against the context's tables.
class TlmByteArray : public TlmObject {
public:
    TlmByteArray();
    explicit TlmByteArray(TlmContext* context);
    TlmByteArray(const uint8_t* data, uint32_t size);
    ~TlmByteArray() override;
    TlmByteArray(const TlmByteArray&) = delete;
    TlmByteArray& operator=(const TlmByteArray&) = delete;

    void Write(const uint8_t* bytes, uint32_t count);
    uint32_t Read(uint8_t* into, uint32_t count);
    uint32_t Available() const { return m_length - m_readPosition; }
    bool IsView() const { return !m_ownsData; }
    void Clear();

    const uint8_t* data() const { return m_data; }
    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }
    // Back to the first byte; the reader face forgets what it had peeked and its error.
    void Rewind();
    // Null for an array made without a context.
    TlmReader* reader();
    TelemetryAmfWriter* writer();

private:
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
    uint32_t m_readPosition = 0;
    uint32_t m_writePosition = 0;
    uint8_t* m_data = nullptr;
    bool m_ownsData;
    std::unique_ptr<TlmByteArrayReader> m_reader;
    std::unique_ptr<TlmByteArrayWriter> m_writer;
};

// What the writer asks a class.
class TlmTraitsFace {
public:
    virtual ~TlmTraitsFace() = default;
    // An empty record to fill when reading, or none.
    virtual TlmObjectRecord* CreateInstance(TlmContext* context) {
        (void)context;
        return nullptr;
    }
    virtual const char* ClassName() const = 0;
    virtual int32_t MemberCount() const = 0;
    virtual const char* MemberName(int32_t index) const = 0;
    virtual bool IsDynamic() const = 0;
    virtual bool IsNotCacheable() const { return false; }
};

// What the writer and the reader ask an object.
class TlmObjectFace {
public:
    virtual ~TlmObjectFace() = default;
    virtual TlmTraitsFace* GetTraits() = 0;
    virtual void WriteSealedMembers(TelemetryAmfWriter& writer) = 0;
    // Whether the object took the member (the reader skips what it does not take).
    virtual bool ReadSealedMember(TlmReader& reader, const char* name) {
        (void)reader;
        (void)name;
        return false;
    }
    // Null at the end (and the enumeration rewinds).
    virtual const char* NextDynamicName() { return nullptr; }
    virtual void WriteDynamicValue(TelemetryAmfWriter& writer) { (void)writer; }
    virtual bool ReadDynamicMember(TlmReader& reader, const char* name) {
        (void)reader;
        (void)name;
        return false;
    }
    virtual bool IsTransient() const { return false; }
};

// An object payload (type 10): a counted object that the writer can write.
class TlmObjectRecord : public TlmObject, public TlmObjectFace {};

class TlmClassRegistry;

// A class as read from the stream (or registered): its name, members and kind.
// Shared by the decoding tables and every object made from it, so that an object outlives the
// tables that read it.
class TlmTraits : public TlmTraitsFace, public std::enable_shared_from_this<TlmTraits> {
public:
    using Factory = TlmObjectRecord* (*)(TlmTraits* traits, TlmContext* context);
    TlmTraits(std::string className, int32_t declaredCount, bool dynamic, Factory factory);

    TlmObjectRecord* CreateInstance(TlmContext* context) override;
    const char* ClassName() const override { return m_className.c_str(); }
    int32_t MemberCount() const override { return m_declaredCount; }
    const char* MemberName(int32_t index) const override;
    bool IsDynamic() const override { return m_dynamic; }
    // A writer numbers traits by their address for the whole connection, and these die with the
    // last object made from them: another class's traits could take the address and be sent as
    // a reference to these. So they go inline every time.
    bool IsNotCacheable() const override { return true; }
    // Appends while fewer than the declared count.
    void AddMemberName(std::string name);
    int32_t namesAdded() const { return static_cast<int32_t>(m_memberNames.size()); }

private:
    std::string m_className;
    int32_t m_declaredCount;
    bool m_dynamic;
    std::vector<std::string> m_memberNames;
    Factory m_factory;
};

// The object of a class nobody registered: its members by position and by name.
class TlmTypedObject : public TlmObjectRecord {
public:
    explicit TlmTypedObject(TlmTraits* traits);

    TlmTraitsFace* GetTraits() override { return m_traits.get(); }
    void WriteSealedMembers(TelemetryAmfWriter& writer) override;
    bool ReadSealedMember(TlmReader& reader, const char* name) override;
    const char* NextDynamicName() override;
    void WriteDynamicValue(TelemetryAmfWriter& writer) override;
    bool ReadDynamicMember(TlmReader& reader, const char* name) override;

    void ForEachChild(void (*fn)(TlmObject*, void*), void* context) const override;
    const TlmValue* Sealed(int32_t index) const;
    // The sealed or dynamic member of that name, or null.
    const TlmValue* Member(const char* name) const;
    size_t dynamicCount() const { return m_dynamic.size(); }

private:
    std::shared_ptr<TlmTraits> m_traits;
    std::vector<TlmValue> m_sealed;
    std::vector<std::pair<std::string, TlmValue>> m_dynamic;
    int32_t m_cursor = -1;
};

// The three number vectors; a write at or past the length is discarded.
template <typename T>
class TlmVector : public TlmObject {
public:
    TlmVector(uint32_t length, bool fixed) : m_elements(length), m_fixed(fixed) {}
    uint32_t length() const { return static_cast<uint32_t>(m_elements.size()); }
    bool fixed() const { return m_fixed; }
    void Set(uint32_t index, T value) {
        if (index < m_elements.size()) m_elements[index] = std::move(value);
    }
    // Past the length a read yields zero, as a write there is discarded.
    T Get(uint32_t index) const { return index < m_elements.size() ? m_elements[index] : T{}; }
    const std::vector<T>& elements() const { return m_elements; }

private:
    std::vector<T> m_elements;
    bool m_fixed;
};
using TlmVectorInt = TlmVector<int32_t>;
using TlmVectorUint = TlmVector<uint32_t>;
using TlmVectorDouble = TlmVector<double>;

// Keys by value for primitives and strings, by identity for objects.
class TlmDictionary : public TlmObject {
public:
    TlmDictionary(int32_t expectedCount, bool weakKeys) : m_expectedCount(expectedCount), m_weakKeys(weakKeys) {}
    void ForEachChild(void (*fn)(TlmObject*, void*), void* context) const override;
    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }
    bool WeakKeys() const { return m_weakKeys; }
    int32_t expectedCount() const { return m_expectedCount; }
    void Set(const TlmValue& key, const TlmValue& value);
    bool Remove(const TlmValue& key);
    bool Has(const TlmValue& key) const { return Find(key) != nullptr; }
    const TlmValue* Get(const TlmValue& key) const;
    const std::vector<std::pair<TlmValue, TlmValue>>& entries() const { return m_entries; }

private:
    const TlmValue* Find(const TlmValue& key) const;

    int32_t m_expectedCount;
    bool m_weakKeys;
    std::vector<std::pair<TlmValue, TlmValue>> m_entries;
    std::multimap<uint32_t, size_t> m_index;
};

class TlmMirrorWriterRefs;

// An array's values (dense, and associative pairs) or the one value of a parameter, kept as the
// stream's bytes in two byte arrays over tables of the buffer's own. The bytes refer to every
// string and object by index in those tables, so a value read back is the value put in (the
// same object, not a copy), and a received request's parameters stay as they came, in order.
class TlmValueBuffer : public TlmObject {
public:
    // Shares the registry and dictionary factory of context (none without one).
    TlmValueBuffer(TlmContext* context, bool isArray);
    explicit TlmValueBuffer(bool isArray) : TlmValueBuffer(nullptr, isArray) {}
    ~TlmValueBuffer() override;
    TlmValueBuffer(const TlmValueBuffer&) = delete;
    TlmValueBuffer& operator=(const TlmValueBuffer&) = delete;

    void ForEachChild(void (*fn)(TlmObject*, void*), void* context) const override;
    bool isArray() const { return m_isArray; }
    uint32_t DenseCount() const;
    int32_t associativeCount() const { return m_associativeCount; }
    void AddDense(const TlmValue& value);
    void AddPair(const std::string& key, const TlmValue& value);
    // Every dynamic member source names, as pairs.
    void AddPairs(TlmObjectFace& source);
    // The next key, whose value the associative reader reads next; null at the end, and the
    // iteration starts over.
    const char* NextKey();
    TlmReader& associativeReader();
    // The dense values in order; RewindDense goes back to the first.
    TlmReader& denseReader();
    void RewindDense();

    // Read on a reader of their own (the faces keep their place). A dense value past the end is
    // none.
    TlmValue DenseValue(uint32_t index) const;
    std::vector<TlmValue> DenseValues() const;
    std::vector<std::pair<std::string, TlmValue>> Pairs() const;
    // An array's associative part (without its end mark) and its dense values, written again
    // against writer's tables.
    void CopyPairs(TelemetryAmfWriter& writer) const;
    void CopyDense(TelemetryAmfWriter& writer) const;

private:
    TlmReaderRefs m_readerRefs;
    std::unique_ptr<TlmMirrorWriterRefs> m_writerRefs;
    std::unique_ptr<TlmContext> m_context;
    TlmByteArray* m_dense;
    TlmByteArray* m_associative;
    int32_t m_associativeCount = 0;
    bool m_isArray;
    std::string m_currentKey;
};

// A vector of objects. Each element is a one-value buffer of its own, so it keeps its value as
// the stream carried it; an element never set is null. A write at or past the length is
// discarded.
class TlmVectorObject : public TlmObject {
public:
    TlmVectorObject(uint32_t length, bool fixed) : m_elements(length, nullptr), m_fixed(fixed) {}
    ~TlmVectorObject() override;
    TlmVectorObject(const TlmVectorObject&) = delete;
    TlmVectorObject& operator=(const TlmVectorObject&) = delete;

    void ForEachChild(void (*fn)(TlmObject*, void*), void* context) const override;
    uint32_t length() const { return static_cast<uint32_t>(m_elements.size()); }
    bool fixed() const { return m_fixed; }
    void Set(uint32_t index, const TlmValue& value);
    // Takes over the caller's reference.
    void SetElement(uint32_t index, TlmValueBuffer* element);
    // The element's value; none past the length or for an element never set.
    TlmValue Get(uint32_t index) const;
    TlmValueBuffer* Element(uint32_t index) const { return index < m_elements.size() ? m_elements[index] : nullptr; }
    std::string typeName;  // the element class name

private:
    std::vector<TlmValueBuffer*> m_elements;
    bool m_fixed;
};

// Classes whose records the reader builds itself (".request").
class TlmClassRegistry {
public:
    void Register(const std::string& name, int32_t memberCount, TlmTraits::Factory factory);
    // The factory for that class, or null.
    TlmTraits::Factory Find(const std::string& name) const;

private:
    std::map<std::string, TlmTraits::Factory> m_classes;
};

class TlmReaderRefs;
class TlmWriterRefs;

using TlmDictionaryFactory = TlmDictionary* (*)(int32_t expectedCount, bool weakKeys, TlmContext* context);

// The tables of one session: both directions' reference tables, the registry and the optional
// dictionary factory.
class TlmContext {
public:
    // Owns new tables and an empty registry.
    TlmContext();
    ~TlmContext();
    TlmContext(const TlmContext&) = delete;
    TlmContext& operator=(const TlmContext&) = delete;

    // A context over the same tables, registry and factory; it owns none of them.
    std::unique_ptr<TlmContext> Clone() const;
    // Puts other tables in place (a value buffer's own), owned by the caller.
    void UseTables(TlmWriterRefs* writerRefs, TlmReaderRefs* readerRefs);

    TlmWriterRefs& writerRefs() { return *m_writerRefs; }
    TlmReaderRefs& readerRefs() { return *m_readerRefs; }
    TlmClassRegistry& registry() { return *m_registry; }
    TlmDictionaryFactory dictionaryFactory() const { return m_dictionaryFactory; }
    void SetDictionaryFactory(TlmDictionaryFactory factory) { m_dictionaryFactory = factory; }

private:
    struct Owned;
    explicit TlmContext(const TlmContext* source);

    std::unique_ptr<Owned> m_owned;
    TlmWriterRefs* m_writerRefs = nullptr;
    TlmReaderRefs* m_readerRefs = nullptr;
    TlmClassRegistry* m_registry = nullptr;
    TlmDictionaryFactory m_dictionaryFactory = nullptr;
};
