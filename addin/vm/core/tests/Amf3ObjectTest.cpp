// AMF3 of objects over the test builtin library: the format's byte rows, a graph read back with
// its shared references, the refusals of bad input (counts the bytes cannot hold among them),
// class objects with aliases, sealed members and Transient, and externalizable classes writing
// and reading through the object stream wrappers.
#include "AllocationWatch.h"
#include "ObjectFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArray.h"
#include "vm/core/builtins/DateObject.h"
#include "vm/core/builtins/DictionaryObject.h"
#include "vm/core/builtins/ObjectInputObject.h"
#include "vm/core/builtins/ObjectOutputObject.h"
#include "vm/core/builtins/VectorClass.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/core/builtins/json/JSONParser.h"
#include "vm/core/builtins/json/JSONStringifier.h"
#include "zsc/abc/AbcConstants.h"

namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", b);
        out += part;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// A fixture file of data/amf3 (README there): its lines split at tabs.
std::vector<std::vector<std::string>> fixtureRows(const char* name) {
    const std::string path = std::string(AMF3_FIXTURES_DIR) + "/" + name;
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

std::string spaced(const std::string& packed) {
    std::string out;
    for (size_t i = 0; i + 1 < packed.size(); i += 2) {
        if (!out.empty()) out += ' ';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(packed[i])));
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(packed[i + 1])));
    }
    return out;
}

class Amf3ObjectTest : public ObjectFixture {
protected:
    ByteArray* buffer(const std::vector<uint8_t>& bytes = {}) {
        auto* a = keep(new (gc()) ByteArray(core()));
        if (!bytes.empty()) a->appendBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return a;
    }
    // The bytes a value writes as, or the error it raises.
    std::string encoded(Atom value) {
        static ByteArray* out;
        out = buffer();
        Thrown t = thrown([&] { AmfWriter(&out->data(), toplevel).writeAtom(value); });
        if (t.threw) return t.className + " " + std::to_string(t.id);
        return hex(std::vector<uint8_t>(out->data().bytes(), out->data().bytes() + out->length()));
    }
    // The value the bytes read as; the error is kept in lastError.
    Atom decoded(const std::string& bytes) {
        static ByteArray* in;
        static Atom result;
        in = buffer(unhex(bytes));
        result = kUndefinedAtom;
        Thrown t = thrown([&] { result = AmfReader(&in->data(), toplevel).readAtom(); });
        lastError = t.threw ? t.className + " " + std::to_string(t.id) : "";
        return keepAtom(result);
    }
    Atom roundTrip(Atom value) { return decoded(encoded(value)); }

    ZvmObject* object(std::initializer_list<std::pair<const char*, Atom>> members) {
        ZvmObject* o = plain();
        for (const auto& [n, v] : members) toplevel->setPublicProperty(o->toAtom(), name(n), v);
        return o;
    }
    ArrayObject* array(std::initializer_list<Atom> values) {
        std::vector<Atom> list(values);
        return keep(
            ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), list.data(), static_cast<uint32_t>(list.size())));
    }
    Atom get(Atom o, const char* n) { return toplevel->getPublicProperty(o, name(n)); }
    static Atom i(int32_t v) { return ZvmCore::intToAtom(v); }
    Atom d(double v) { return keepAtom(core()->doubleToAtom(v)); }
    TypedVectorClass* vectorClass(uint32_t index) { return static_cast<TypedVectorClass*>(builtin(index)); }

    std::string lastError;
};

TEST_F(Amf3ObjectTest, ValuesWriteTheFormatsBytes) {
    ZvmObject* self = object({});
    toplevel->setPublicProperty(self->toAtom(), name("self"), self->toAtom());
    VectorBaseObject* ints = keep(vectorClass(Toplevel::kVectorIntClassIndex)->newVector(0, true));
    ints->setFixed(false);
    ints->push(i(1));
    ints->push(i(-1));
    ints->setFixed(true);
    VectorBaseObject* doubles = keep(vectorClass(Toplevel::kVectorDoubleClassIndex)->newVector(0, false));
    doubles->push(d(0.5));
    VectorBaseObject* untyped = keep(vectorClass(Toplevel::kVectorObjectClassIndex)->newVector(0, false));
    untyped->push(str("x"));
    auto* dictionary =
        static_cast<DictionaryObject*>(atomPtr(keepAtom(construct(builtin(Toplevel::kDictionaryClassIndex), {}))));
    dictionary->init(false);
    dictionary->setAtomProperty(i(5), i(1));
    Atom function = keepAtom(construct(builtin(Toplevel::kFunctionClassIndex), {}));
    ArrayObject* withFunction = array({i(1), i(2), function, i(4)});
    Atom date = keepAtom(construct(builtin(Toplevel::kDateClassIndex), {i(0)}));
    const struct {
        const char* what;
        Atom value;
        const char* bytes;
    } rows[] = {
        {"2^28 - 1", i((1 << 28) - 1), "04 BF FF FF FF"},
        {"-1", i(-1), "04 FF FF FF FF"},
        {"2^28 as a double", i(1 << 28), "05 41 B0 00 00 00 00 00 00"},
        {"an anonymous object", object({{"a", i(1)}})->toAtom(), "0A 0B 01 03 61 04 01 01"},
        {"an object referring to itself", self->toAtom(), "0A 0B 01 09 73 65 6C 66 0A 00 01"},
        {"a string written twice", array({str("ab"), str("ab")})->toAtom(), "09 05 01 06 05 61 62 06 00"},
        {"two objects of one type share traits",
         array({object({{"a", i(1)}})->toAtom(), object({{"a", i(2)}})->toAtom()})->toAtom(),
         "09 05 01 0A 0B 01 03 61 04 01 01 0A 01 00 04 02 01"},
        // The function ends the dense part and is written nowhere; 4 goes by its name.
        {"a function at index 2", withFunction->toAtom(), "09 05 03 33 04 04 01 04 01 04 02"},
        {"a function alone", function, "00"},
        {"the epoch", date, "08 01 00 00 00 00 00 00 00 00"},
        {"a fixed Vector.<int>", ints->toAtom(), "0D 05 01 00 00 00 01 FF FF FF FF"},
        {"a Vector.<Number>", doubles->toAtom(), "0F 03 00 3F E0 00 00 00 00 00 00"},
        {"a Vector.<*>", untyped->toAtom(), "10 03 00 03 2A 06 03 78"},
        {"an int key goes as its decimal text", dictionary->toAtom(), "11 03 00 06 03 35 04 01"},
        {"a namespace", core()->publicNamespace()->atom(), "ArgumentError 2004"},
    };
    for (const auto& r : rows) EXPECT_EQ(encoded(r.value), r.bytes) << r.what;
}

TEST_F(Amf3ObjectTest, AGraphReadsBackWithItsSharedReferences) {
    ZvmObject* shared = object({{"n", str("shared")}});
    ArrayObject* list = array({i(1), str("two"), shared->toAtom()});
    toplevel->setPublicProperty(list->toAtom(), name("label"), str("named"));
    VectorBaseObject* uints = keep(vectorClass(Toplevel::kVectorUIntClassIndex)->newVector(0, false));
    uints->push(i(7));
    uints->push(ZvmCore::uintToAtom(0xFFFFFFFFu));
    uints->setFixed(true);
    auto* dictionary =
        static_cast<DictionaryObject*>(atomPtr(keepAtom(construct(builtin(Toplevel::kDictionaryClassIndex), {}))));
    dictionary->init(true);
    dictionary->setAtomProperty(shared->toAtom(), str("by object"));
    Atom xml = keepAtom(construct(builtin(Toplevel::kXMLClassIndex), {str("<a b=\"1\">t<c/></a>")}));
    ZvmObject* root = object({{"list", list->toAtom()},
                              {"again", shared->toAtom()},
                              {"when", keepAtom(construct(builtin(Toplevel::kDateClassIndex), {d(1.5e12 + 0.75)}))},
                              {"uints", uints->toAtom()},
                              {"dict", dictionary->toAtom()},
                              {"xml", xml},
                              {"big", d(-1e300)}});
    const Atom back = roundTrip(root->toAtom());
    ASSERT_EQ(lastError, "");
    const Atom backList = get(back, "list");
    EXPECT_EQ(show(backList), "Array");
    EXPECT_EQ(static_cast<ZvmObject*>(atomPtr(backList))->getLengthProperty(), 3u);
    EXPECT_EQ(show(get(backList, "1")), "'two'");
    EXPECT_EQ(show(get(backList, "label")), "'named'");
    // One object, reached twice, is one object again.
    EXPECT_EQ(get(backList, "2"), get(back, "again"));
    EXPECT_EQ(show(get(get(back, "again"), "n")), "'shared'");
    auto* when = dynamic_cast<DateObject*>(static_cast<ZvmObject*>(atomPtr(get(back, "when"))));
    ASSERT_NE(when, nullptr);
    EXPECT_EQ(when->valueOf(), 1.5e12);  // truncated to the millisecond
    auto* backUints = dynamic_cast<UIntVectorObject*>(static_cast<ZvmObject*>(atomPtr(get(back, "uints"))));
    ASSERT_NE(backUints, nullptr);
    EXPECT_TRUE(backUints->isFixed());
    EXPECT_EQ(show(backUints->getElement(1)), "4294967295");
    auto* backDictionary = dynamic_cast<DictionaryObject*>(static_cast<ZvmObject*>(atomPtr(get(back, "dict"))));
    ASSERT_NE(backDictionary, nullptr);
    EXPECT_TRUE(backDictionary->heapTable()->weakKeys());
    // The key is the shared object as read, by identity.
    EXPECT_EQ(show(backDictionary->getAtomProperty(get(back, "again"))), "'by object'");
    EXPECT_EQ(text(core()->toXMLString(get(back, "xml"))), text(core()->toXMLString(xml)));
    EXPECT_EQ(show(get(back, "big")), "-1e+300");
}

// An XML value 8,000 elements deep writes as its pretty-printed text, 128 MB of indentation: the
// writer holds that text once and the bytes it writes, and no copies of them besides.
TEST_F(Amf3ObjectTest, ADeepXMLValueWritesInTheMemoryOfItsText) {
    constexpr int kDepth = 8000;
    std::ifstream file(std::string(XML_FIXTURES_DIR) + "/amf3-xml-deep-8000.bin", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 4 + 7u * kDepth);
    static ByteArray* in;
    static Atom xml;
    in = buffer(bytes);
    Thrown t = thrown([&] { xml = AmfReader(&in->data(), toplevel).readAtom(); });
    ASSERT_FALSE(t.threw) << t.className << " " << t.id;
    keepAtom(xml);
    static ByteArray* out;
    out = buffer();
    int64_t grown = 0;
    {
        AllocationWatch watch;
        t = thrown([&] { AmfWriter(&out->data(), toplevel).writeAtom(xml); });
        grown = watch.grownBytes();
    }
    ASSERT_FALSE(t.threw) << t.className << " " << t.id;
    // The marker, a four-byte length and the text: each level on its own line, indented twice its
    // depth, the innermost one empty ("<a/>").
    const uint32_t length = 2 * (kDepth - 2) * (kDepth - 1) + 11 * (kDepth - 1) + 4;
    ASSERT_EQ(out->length(), 5 + length);
    const uint8_t* written = out->data().bytes();
    const uint32_t header = ((length << 1) | 1);
    EXPECT_EQ(hex(std::vector<uint8_t>(written, written + 5)),
              hex({0x0B, static_cast<uint8_t>(0x80 | (header >> 22)), static_cast<uint8_t>(0x80 | (header >> 15)),
                   static_cast<uint8_t>(0x80 | (header >> 8)), static_cast<uint8_t>(header)}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written) + 5, 12), "<a>\n  <a>\n  ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written) + length, 5), "\n</a>");
    // The text and the bytes written, with room for their growth (it held 960 MB).
    EXPECT_LT(grown, 3 * static_cast<int64_t>(length));
}

TEST_F(Amf3ObjectTest, BadInputIsAnErrorBeforeAnythingIsSizedByIt) {
    const struct {
        const char* what;
        const char* bytes;
        const char* error;
    } rows[] = {
        {"marker 18", "12", "ArgumentError 2004"},
        {"marker 19", "13", "ArgumentError 2004"},
        {"marker 20", "14", "RangeError 2006"},
        {"marker 255", "FF", "RangeError 2006"},
        {"an object reference with an empty table", "0A 02", "RangeError 2006"},
        {"a traits reference with an empty table", "0A 01", "RangeError 2006"},
        {"a string reference past the table", "09 03 01 06 02", "RangeError 2006"},
        {"a date reference past the table", "09 03 01 08 02", "RangeError 2006"},
        // Counts up to 2^28 - 1 that a few bytes cannot hold.
        {"an array of 2^28 - 1 elements", "09 FF FF FF FF 01", "EOFError 2030"},
        {"a byte array longer than the bytes", "0C 81 01 00", "EOFError 2030"},
        {"two doubles in nine bytes", "0F 05 00 00 00 00 00 00 00 00 00 00", "EOFError 2030"},
        {"three ints in eight bytes", "0D 07 00 00 00 00 01 00 00 00 02", "EOFError 2030"},
        {"a dictionary of 2^27 entries", "11 C0 80 80 01 00", "EOFError 2030"},
        {"2^24 sealed names", "0A C0 80 80 03 01", "EOFError 2030"},
        {"an XML text cut short", "0B 09 3C 61", "EOFError 2030"},
        {"a dictionary key that is a number", "11 03 00 05 3F F8 00 00 00 00 00 00 04 01", "ArgumentError 2004"},
        {"an externalizable stream of an unknown alias", "0A 07 07 66 6F 6F", "ArgumentError 2173"},
        {"an object cut inside its members", "0A 0B 01 03 61", "EOFError 2030"},
    };
    for (const auto& r : rows) {
        decoded(r.bytes);
        EXPECT_EQ(lastError, r.error) << r.what;
    }
    // Deep nesting from a peer ends in the stack check, not in an overflow.
    std::string deep;
    for (int n = 0; n < 200000; ++n) deep += "09 03 01 ";
    deep += "01";
    char marker;
    core()->setStackLimit(reinterpret_cast<uintptr_t>(&marker) - 256 * 1024);
    core()->throwOnOverflow = true;
    decoded(deep);
    core()->setStackLimit(0);
    core()->throwOnOverflow = false;
    EXPECT_NE(lastError, "");
}

// npm's @astronautlabs/amf: we read the bytes it wrote for each value, and it read the bytes our
// writer wrote for the same value (the committed readings are of exactly the bytes checked here).
TEST_F(Amf3ObjectTest, AgreesWithTheNpmPeer) {
    // Where the peer's bytes say another value than the one it was given.
    const std::map<std::string, std::string> peerFaults = {
        // 04 FF FF FF 7F: the last byte holds 8 bits, so these bytes are -129, not 2^28 - 1.
        {"int-largest", "-129"},
    };
    // Where the peer reads our bytes (the format's) as another value: it takes 7 bits of a U29's
    // fourth byte, reads no dynamic members, and refuses a traits reference.
    const std::map<std::string, std::string> peerReadingFaults = {
        {"int-largest", "134217727"},
        {"object-one-member", "{}"},
        {"object-nested", "refused: Cannot read properties of undefined (reading 'sealedMemberNames')"},
    };
    const auto values = fixtureRows("npm-values.tsv");
    ASSERT_GE(values.size(), 10u);
    std::map<std::string, std::string> ours;
    for (const auto& row : fixtureRows("ours.tsv")) ours[row[0]] = row[1];
    std::map<std::string, std::string> npmReadings;
    for (const auto& row : fixtureRows("npm-reads-ours.tsv")) npmReadings[row[0]] = row[1];
    const char* dump = std::getenv("QUENTH_AMF3_WRITE_OURS");
    std::ofstream dumped;
    if (dump != nullptr) dumped.open(dump);
    for (const auto& row : values) {
        ASSERT_EQ(row.size(), 3u);
        const std::string& what = row[0];
        static Atom value;
        String* source = core()->newStringUTF8(row[1].c_str(), static_cast<int32_t>(row[1].size()));
        ASSERT_FALSE(thrown([&] { value = JSONParser::parse(toplevel, source); }).threw) << what;
        keepAtom(value);
        const std::string mine = encoded(value);
        if (dumped.is_open()) {
            std::string packed;
            for (char c : mine) {
                if (c != ' ') packed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            dumped << what << '\t' << packed << '\n';
        }
        EXPECT_EQ(mine, spaced(ours[what])) << what;
        const auto readingFault = peerReadingFaults.find(what);
        EXPECT_EQ(npmReadings[what], readingFault != peerReadingFaults.end() ? readingFault->second : row[1])
            << what << ": the peer's reading of our bytes";
        const Atom back = decoded(spaced(row[2]));
        ASSERT_EQ(lastError, "") << what;
        static String* json;
        ASSERT_FALSE(
            thrown([&] { json = JSONStringifier::stringify(toplevel, back, nullptr, nullptr, nullptr); }).threw);
        const auto fault = peerFaults.find(what);
        EXPECT_EQ(std::string(StringUtf8Buffer(json).c_str()), fault != peerFaults.end() ? fault->second : row[1])
            << what << ": our reading of the peer's bytes";
    }
}

TEST_F(Amf3ObjectTest, DatesOutsideTheRangeReadAsNaN) {
    for (const char* bytes :
         {"08 01 7F F8 00 00 00 00 00 00", "08 01 7F F0 00 00 00 00 00 00", "08 01 43 3F F9 73 CA FA 80 00"}) {
        auto* date = dynamic_cast<DateObject*>(static_cast<ZvmObject*>(atomPtr(decoded(bytes))));
        ASSERT_NE(date, nullptr) << bytes;
        EXPECT_TRUE(std::isnan(date->valueOf())) << bytes;
    }
    // -0.5 truncates to +0.
    auto* date = dynamic_cast<DateObject*>(static_cast<ZvmObject*>(atomPtr(decoded("08 01 BF E0 00 00 00 00 00 00"))));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->valueOf(), 0.0);
    EXPECT_FALSE(std::signbit(date->valueOf()));
}

// A class file: Base with a variable, a Transient variable, a read-write accessor pair, a
// read-only accessor and a constant; Derived adds a variable; Ext implements IExternalizable.
class Amf3ClassTest : public Amf3ObjectTest {
protected:
    void SetUp() override {
        Amf3ObjectTest::SetUp();
        UserFile f;
        AbcBuilder& abc = f.abc;
        const uint32_t object = abc.publicName("Object");
        const uint32_t transient = abc.metadata(AbcMetadata{abc.string("Transient"), {}});
        AbcTrait skipped = AbcTrait::slot(abc.publicName("skipped"));
        skipped.metadata.push_back(transient);
        const uint32_t getter = f.method();
        const uint32_t setter = f.method(AbcMethod{{0}, 0, 0, 0, {}, {}});
        const uint32_t readOnly = f.method();
        f.addClass(
            "Base", object, kInstanceSealed,
            {AbcTrait::slot(abc.publicName("x")), skipped, AbcTrait::method(abc.publicName("z"), getter, kTraitGetter),
             AbcTrait::method(abc.publicName("z"), setter, kTraitSetter),
             AbcTrait::method(abc.publicName("w"), readOnly, kTraitGetter), AbcTrait::constant(abc.publicName("k"))});
        f.addClass("Derived", abc.publicName("Base"), kInstanceSealed, {AbcTrait::slot(abc.publicName("q"))});
        f.addClass("Open", object, 0, {AbcTrait::slot(abc.publicName("s"))});

        AbcInstance iface;
        iface.name = abc.qname(abc.ns(kNsPackage, "zorvel.utils"), "IExternalizable");
        iface.flags = kInstanceInterface;
        iface.init = abc.method(AbcMethod{});  // an interface initialiser has no body
        f.scriptTraits.push_back(AbcTrait::klass(iface.name, abc.addClass(iface, AbcClass{f.method(), {}})));
        const uint32_t writeExternal = f.method(AbcMethod{{0}, 0, 0, 0, {}, {}});
        const uint32_t readExternal = f.method(AbcMethod{{0}, 0, 0, 0, {}, {}});
        AbcInstance ext;
        ext.name = abc.publicName("Ext");
        ext.base = object;
        ext.flags = kInstanceSealed;
        ext.interfaces = {iface.name};
        ext.init = f.method();
        ext.traits = {AbcTrait::method(abc.publicName("writeExternal"), writeExternal),
                      AbcTrait::method(abc.publicName("readExternal"), readExternal)};
        f.scriptTraits.push_back(AbcTrait::klass(ext.name, abc.addClass(ext, AbcClass{f.method(), {}})));

        script = run(f.abc, f.init, f.scriptTraits);
        s_setterSaw = kUndefinedAtom;
        s_kept = nullptr;
        s_self = this;
        s_readInt = 0;
        s_readObjectWasIn = false;
        manager->setNative(methodOf(script, getter),
                           [](MethodBinding*, int32_t, Atom*) { return ZvmCore::intToAtom(9); });
        manager->setNative(methodOf(script, setter), [](MethodBinding* b, int32_t, Atom* argv) {
            if (argv[1] == ZvmCore::intToAtom(13)) b->toplevel()->throwTypeErrorId(1034);
            s_setterSaw = argv[1];
            return kUndefinedAtom;
        });
        manager->setNative(methodOf(script, readOnly),
                           [](MethodBinding*, int32_t, Atom*) { return ZvmCore::intToAtom(4); });
        manager->setNative(methodOf(script, writeExternal), [](MethodBinding* b, int32_t, Atom* argv) {
            auto* out = static_cast<ObjectOutputObject*>(atomPtr(argv[1]));
            // From here on the whole stream is little-endian.
            out->set_endian(b->core()->internConstantString("littleEndian"));
            out->writeInt(1);
            out->writeObject(b->core()->internConstantString("in")->toAtom());
            return kUndefinedAtom;
        });
        manager->setNative(methodOf(script, readExternal), [](MethodBinding* b, int32_t, Atom* argv) {
            auto* in = static_cast<ObjectInputObject*>(atomPtr(argv[1]));
            s_kept = s_self->keep(in);
            // What objectEncoding says does not change what readObject decodes.
            in->set_objectEncoding(0);
            in->set_endian(b->core()->internConstantString("littleEndian"));
            s_readInt = in->readInt();
            // Read here: nothing roots the value once the call returns.
            const Atom read = in->readObject();
            s_readObjectWasIn =
                atomKind(read) == kStringType && static_cast<String*>(atomPtr(read))->equalsLatin1("in");
            return kUndefinedAtom;
        });
        global = script->global();
    }
    ClassClosure* cls(const char* n) { return testClassNamed(script, n); }
    void alias(const char* a, const char* n) { toplevel->registerClassAlias(global, name(a), cls(n)); }

    ScriptBinding* script = nullptr;
    ZvmObject* global = nullptr;
    static inline Atom s_setterSaw = kUndefinedAtom;
    static inline ObjectInputObject* s_kept = nullptr;
    // The running test, whose roots keep what a body hands back.
    static inline Amf3ClassTest* s_self = nullptr;
    static inline int32_t s_readInt = 0;
    static inline bool s_readObjectWasIn = false;
};

TEST_F(Amf3ClassTest, SealedMembersGoByAliasOwnClassFirstWithoutTransientOrReadOnlyOnes) {
    alias("d", "Derived");
    ZvmObject* o = instance(cls("Derived"));
    toplevel->setPublicProperty(o->toAtom(), name("q"), i(1));
    toplevel->setPublicProperty(o->toAtom(), name("x"), i(2));
    toplevel->setPublicProperty(o->toAtom(), name("skipped"), i(3));
    // Three names (q, x, z), not dynamic, alias "d"; z through its getter.
    const std::string bytes = encoded(o->toAtom());
    EXPECT_EQ(bytes, "0A 33 03 64 03 71 03 78 03 7A 04 01 04 02 04 09");
    const Atom back = decoded(bytes);
    ASSERT_EQ(lastError, "");
    EXPECT_TRUE(cls("Derived")->isInstance(back));
    EXPECT_EQ(show(get(back, "q")), "1");
    EXPECT_EQ(show(get(back, "x")), "2");
    EXPECT_EQ(show(get(back, "skipped")), "undefined");
    EXPECT_EQ(show(s_setterSaw), "9");
    // Without an alias the reader makes a plain object of the members.
    const Atom plainBack = decoded("0A 13 01 03 71 04 05");
    EXPECT_EQ(show(plainBack), "Object");
    EXPECT_EQ(show(get(plainBack, "q")), "5");
    // A dynamic class: sealed names, then the dynamic members.
    alias("o", "Open");
    ZvmObject* open = instance(cls("Open"));
    toplevel->setPublicProperty(open->toAtom(), name("s"), i(1));
    toplevel->setPublicProperty(open->toAtom(), name("extra"), i(2));
    EXPECT_EQ(encoded(open->toAtom()), "0A 1B 03 6F 03 73 04 01 0B 65 78 74 72 61 04 02 01");
}

TEST_F(Amf3ClassTest, AMemberSetterThatThrowsIsReportedAndReadingGoesOn) {
    alias("d", "Derived");
    // z = 13 makes the setter throw; q after it is still set and the object returned.
    const Atom back = decoded("0A 33 03 64 03 7A 03 78 03 71 04 0D 04 02 04 03");
    ASSERT_EQ(lastError, "");
    EXPECT_TRUE(cls("Derived")->isInstance(back));
    EXPECT_EQ(show(get(back, "x")), "2");
    EXPECT_EQ(show(get(back, "q")), "3");
}

TEST_F(Amf3ClassTest, ExternalizableClassesWriteAndReadThroughTheStreamWrappers) {
    ZvmObject* o = instance(cls("Ext"));
    // No alias: refused.
    EXPECT_EQ(encoded(o->toAtom()), "ArgumentError 2004");
    alias("ext", "Ext");
    // The wrapper's little-endian switch holds for the rest of the stream: the int it writes and
    // the double the writer writes after the object.
    const std::string bytes = encoded(array({o->toAtom(), d(0.5)})->toAtom());
    EXPECT_EQ(bytes, "09 05 01 0A 07 07 65 78 74 01 00 00 00 06 05 69 6E 05 00 00 00 00 00 00 E0 3F");
    const Atom back = decoded(bytes);
    ASSERT_EQ(lastError, "");
    EXPECT_TRUE(cls("Ext")->isInstance(get(back, "0")));
    EXPECT_EQ(s_readInt, 1);
    EXPECT_TRUE(s_readObjectWasIn);
    EXPECT_EQ(show(get(back, "1")), "0.5");
    // The wrapper outlives its call only detached.
    ASSERT_NE(s_kept, nullptr);
    EXPECT_EQ(error([&] { s_kept->readInt(); }), "TypeError 2007");
    // An alias bound to a class that is not externalizable: 2173.
    alias("notext", "Base");
    decoded("0A 07 0D 6E 6F 74 65 78 74");
    EXPECT_EQ(lastError, "ArgumentError 2173");
}

}  // namespace
