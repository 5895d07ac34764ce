// The stream's coder: exact bytes of the writer against hand-checked fixtures, the reader's
// errors on bad and short input, and reference counting of decoded graphs (cycles included; the
// sanitizer build's leak check fails a test that leaks).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/telemetry/TlmMirrorWriterRefs.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"
#include "core/telemetry/TlmValue.h"

namespace {

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// Hex with quoted text: "0A 23 0D '.value'" -> bytes.
std::string Bytes(const char* pattern) {
    std::string out;
    for (const char* p = pattern; *p != '\0';) {
        if (*p == ' ') {
            ++p;
        } else if (*p == '\'') {
            const char* end = std::strchr(p + 1, '\'');
            out.append(p + 1, static_cast<size_t>(end - p - 1));
            p = end + 1;
        } else {
            out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
            p += 2;
        }
    }
    return out;
}

struct Coder {
    TlmContext context;
    TlmBytesWriter writer{&context.writerRefs()};
};

TEST(TlmWriter, NumbersFollowTheIntegerRange) {
    struct Case {
        const char* what;
        void (*write)(TelemetryAmfWriter&);
        const char* bytes;
    };
    const Case cases[] = {
        {"int 0", [](TelemetryAmfWriter& w) { w.WriteInt32(0); }, "04 00"},
        {"int 0x7F", [](TelemetryAmfWriter& w) { w.WriteInt32(0x7F); }, "04 7F"},
        {"int 0x80", [](TelemetryAmfWriter& w) { w.WriteInt32(0x80); }, "04 81 00"},
        {"int 0x4000", [](TelemetryAmfWriter& w) { w.WriteInt32(0x4000); }, "04 81 80 00"},
        {"int 0x200000", [](TelemetryAmfWriter& w) { w.WriteInt32(0x200000); }, "04 80 C0 80 00"},
        {"int max", [](TelemetryAmfWriter& w) { w.WriteInt32(0x0FFFFFFF); }, "04 BF FF FF FF"},
        {"int min", [](TelemetryAmfWriter& w) { w.WriteInt32(-0x10000000); }, "04 C0 80 80 00"},
        {"int -1", [](TelemetryAmfWriter& w) { w.WriteInt32(-1); }, "04 FF FF FF FF"},
        {"int past max", [](TelemetryAmfWriter& w) { w.WriteInt32(0x10000000); }, "05 41 B0 00 00 00 00 00 00"},
        {"int below min", [](TelemetryAmfWriter& w) { w.WriteInt32(-0x10000001); }, "05 C1 B0 00 00 01 00 00 00"},
        {"uint past max", [](TelemetryAmfWriter& w) { w.WriteUint32(0x10000000); }, "05 41 B0 00 00 00 00 00 00"},
        {"uint64 max", [](TelemetryAmfWriter& w) { w.WriteUint64(~uint64_t{0}); }, "05 43 F0 00 00 00 00 00 00"},
        {"int64 small", [](TelemetryAmfWriter& w) { w.WriteInt64(-2); }, "04 FF FF FF FE"},
        {"double is always a double", [](TelemetryAmfWriter& w) { w.WriteDouble(1.0); }, "05 3F F0 00 00 00 00 00 00"},
        {"bool", [](TelemetryAmfWriter& w) { w.WriteBool(true); }, "03"},
        {"undefined is null", [](TelemetryAmfWriter& w) { w.WriteUndefined(); }, "01"},
        {"missing string is null", [](TelemetryAmfWriter& w) { w.WriteString(nullptr); }, "01"},
        {"empty string", [](TelemetryAmfWriter& w) { w.WriteString(""); }, "06 01"},
    };
    for (const Case& c : cases) {
        Coder coder;
        c.write(coder.writer);
        EXPECT_EQ(Hex(coder.writer.bytes), Hex(Bytes(c.bytes))) << c.what;
        EXPECT_EQ(coder.writer.valueCount(), 1) << c.what;
    }
}

TEST(TlmWriter, StringsAreSentOnceAndTheEmptyStringTakesNoIndex) {
    Coder coder;
    coder.writer.WriteString("");
    coder.writer.WriteString("ab");
    coder.writer.WriteString("cd");
    coder.writer.WriteString("ab");
    coder.writer.WriteString("cd");
    EXPECT_EQ(Hex(coder.writer.bytes), Hex(Bytes("06 01 06 05 'ab' 06 05 'cd' 06 00 06 02")));
}

TEST(TlmWriter, FirstRecordsAndAnErrorResponseMatchTheirFixtures) {
    Coder coder;
    auto record = [&](const char* name, auto value) {
        auto r = MakeRecord(TelemetryClasses::Value(), [&](TelemetryAmfWriter& w) {
            w.WriteString(name);
            value(w);
        });
        coder.writer.WriteObject(&r);
    };
    record(".tlm.version", [](TelemetryAmfWriter& w) { w.WriteString("3,2"); });
    record(".tlm.meta", [](TelemetryAmfWriter& w) { w.WriteDouble(0.0); });
    EXPECT_EQ(Hex(coder.writer.bytes),
              Hex(Bytes("0A 23 0D '.value' 09 'name' 0B 'value' 06 19 '.tlm.version' 06 07 '3,2' "
                        "0A 01 06 13 '.tlm.meta' 05 00 00 00 00 00 00 00 00")));
    coder.writer.bytes.clear();

    TelemetryErrorRecord error(kTelemetryInvalidMethod, "Invalid method");
    TelemetryResponseRecord response(&error, 3);
    coder.writer.WriteObject(&response);
    EXPECT_EQ(Hex(coder.writer.bytes),
              Hex(Bytes("0A 33 13 '.response' 0D 'result' 0B 'error' 05 'id' 01 0A 33 0D '.error' 09 'code' "
                        "0F 'message' 09 'data' 04 FF FF FF FE 06 1D 'Invalid method' 01 04 03")));
    coder.writer.bytes.clear();
    // Later answers refer to both traits and every repeated string (".response" is traits 1,
    // ".error" traits 2, "Invalid method" string 14 after the two records above).
    coder.writer.WriteObject(&response);
    EXPECT_EQ(Hex(coder.writer.bytes), Hex(Bytes("0A 05 01 0A 09 04 FF FF FF FE 06 1C 01 04 03")));
    EXPECT_EQ(coder.writer.valueCount(), 4);
}

// A value of every kind, written, read and written again: the second bytes equal the first.
TEST(TlmCodec, EveryKindSurvivesARoundTrip) {
    Coder coder;
    auto* array = new TlmValueBuffer(true);
    array->AddPair("k", TlmValue::String("v"));
    array->AddDense(TlmValue::Int(-7));
    array->AddDense(TlmValue::Double(2.5));
    auto* bytes = new TlmByteArray();
    bytes->Write(reinterpret_cast<const uint8_t*>("\x00\x01\xff"), 3);
    array->AddDense(TlmValue::Object(kTlmByteArray, bytes, false));
    array->AddDense(TlmValue::Object(kTlmByteArray, bytes, true));  // a reference inside the value
    auto* ints = new TlmVectorInt(2, true);
    ints->Set(0, -1);
    ints->Set(1, 5);
    array->AddDense(TlmValue::Object(kTlmVectorInt, ints, false));
    auto* doubles = new TlmVectorDouble(1, false);
    doubles->Set(0, 0.5);
    array->AddDense(TlmValue::Object(kTlmVectorDouble, doubles, false));
    auto* objects = new TlmVectorObject(2, false);
    objects->typeName = "Foo";
    objects->Set(0, TlmValue::Bool(true));
    array->AddDense(TlmValue::Object(kTlmVectorObject, objects, false));
    auto* dictionary = new TlmDictionary(0, false);
    dictionary->Set(TlmValue::String("x"), TlmValue::Int(1));
    dictionary->Set(TlmValue::Int(2), TlmValue::Null());
    array->AddDense(TlmValue::Object(kTlmDictionary, dictionary, false));
    array->AddDense(TlmValue::Object(kTlmDate, new TlmDate(1.5e12), false));
    array->AddDense(TlmValue::Object(kTlmXml, new TelemetryXmlValue("<a/>", false), false));
    array->AddDense(TlmValue::Object(kTlmXmlDocument, new TelemetryXmlValue("<b/>", true), false));
    TlmValue value = TlmValue::Object(kTlmArray, array, false);
    value.Write(coder.writer);
    std::string first = coder.writer.bytes;

    Coder again;
    TlmMemoryReader reader(&again.context, reinterpret_cast<const uint8_t*>(first.data()),
                           static_cast<uint32_t>(first.size()));
    TlmValue decoded;
    ASSERT_TRUE(reader.ReadValue(decoded)) << reader.errorCode();
    EXPECT_EQ(reader.Available(), 0u);
    again.context.readerRefs().ClearObjects();
    decoded.Write(again.writer);
    EXPECT_EQ(Hex(again.writer.bytes), Hex(first));
    auto* b = static_cast<TlmValueBuffer*>(decoded.object());
    ASSERT_EQ(b->DenseCount(), 11u);
    // The repeated byte array arrives as one object.
    EXPECT_EQ(b->DenseValue(2).object(), b->DenseValue(3).object());
    EXPECT_EQ(b->DenseValue(0).intValue(), -7);
}

TEST(TlmReader, BadAndShortInputGiveTheirErrors) {
    struct Case {
        const char* what;
        const char* bytes;
        int32_t error;
    };
    const Case cases[] = {
        {"unknown marker", "20", TlmReader::kBadData},
        {"traits reference not defined", "0A 05", TlmReader::kBadData},
        {"object reference not defined", "0A 02", TlmReader::kBadData},
        {"string reference not defined", "06 00", TlmReader::kBadData},
        {"string cut short", "06 07 'ab'", TlmReader::kNotEnoughData},
        {"u29 cut short", "04 81", TlmReader::kNotEnoughData},
        {"double cut short", "05 00 00", TlmReader::kNotEnoughData},
        {"int vector announcing 1000 with 10 bytes", "0D 8F 51 00 00 00 00 00 00 00 00 00 00",
         TlmReader::kNotEnoughData},
        {"huge dictionary", "11 FF FF FF FF 00", TlmReader::kNotEnoughData},
        {"huge member count", "0A FF FF FF FB 01", TlmReader::kNotEnoughData},
        {"array cut short", "09 05 01 04 01", TlmReader::kNotEnoughData},
        {"nothing", "", TlmReader::kNotEnoughData},
    };
    for (const Case& c : cases) {
        std::string in = Bytes(c.bytes);
        TlmContext context;
        TlmMemoryReader reader(&context, reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size()));
        TlmValue v;
        EXPECT_FALSE(reader.ReadValue(v)) << c.what;
        EXPECT_EQ(reader.errorCode(), c.error) << c.what;
        // Once set, every read fails at once.
        bool b = false;
        EXPECT_FALSE(reader.ReadBool(b)) << c.what;
        context.readerRefs().Rollback();
    }
}

TEST(TlmReader, DeepNestingIsBadData) {
    std::string in;
    for (int i = 0; i < 200; ++i) in += Bytes("09 03 01");  // arrays of one dense element
    in += Bytes("01");
    TlmContext context;
    TlmMemoryReader reader(&context, reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size()));
    TlmValue v;
    EXPECT_FALSE(reader.ReadValue(v));
    EXPECT_EQ(reader.errorCode(), TlmReader::kBadData);
    context.readerRefs().Rollback();
}

TEST(TlmReader, TypedReadsRefuseOtherMarkers) {
    TlmContext context;
    std::string in = Bytes("04 05 05 3F F0 00 00 00 00 00 00 04 FF FF FF FF");
    TlmMemoryReader reader(&context, reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size()));
    double d = 0;
    EXPECT_FALSE(reader.ReadDouble(d));  // an integer where a double is expected
    EXPECT_EQ(reader.errorCode(), TlmReader::kBadData);
    reader.ClearError();
    reader.SetPosition(2);
    int32_t i = 0;
    EXPECT_TRUE(reader.ReadInt32(i));  // a double where an integer is expected is truncated
    EXPECT_EQ(i, 1);
    uint32_t u = 0;
    EXPECT_TRUE(reader.ReadUint32(u));  // a negative integer arrives as its 29-bit complement
    EXPECT_EQ(u, 0x1FFFFFFFu);
}

// Strings or null copied from the input to a writer: undefined arrives as null, the copy uses the
// writer's own string table, and each top-level copy is one value.
TEST(TlmReader, CopyStringOrNullCopiesStringsAndNullOnly) {
    TlmContext context;
    std::string in = Bytes("00 01 06 05 'ab' 06 00 06 01 04 05");
    TlmMemoryReader reader(&context, reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size()));
    TlmWriterRefs refs;
    TlmBytesWriter writer(&refs);
    writer.WriteString("x");  // the writer's table already holds a string: "ab" is its index 1
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(reader.CopyStringOrNull(writer)) << i;
    EXPECT_EQ(Hex(writer.bytes), Hex(Bytes("06 03 'x' 01 01 06 05 'ab' 06 02 06 01")));
    EXPECT_EQ(writer.valueCount(), 6);
    // An integer is no string: bad data, nothing written.
    EXPECT_FALSE(reader.CopyStringOrNull(writer));
    EXPECT_EQ(reader.errorCode(), TlmReader::kBadData);
    EXPECT_EQ(writer.valueCount(), 6);
    // Nothing left: not enough data.
    TlmMemoryReader empty(&context, nullptr, 0);
    EXPECT_FALSE(empty.CopyStringOrNull(writer));
    EXPECT_EQ(empty.errorCode(), TlmReader::kNotEnoughData);
}

TEST(TlmReader, ACutMessageRollsBackAndDecodesWithTheSameIndices) {
    TlmContext context;
    std::string whole = Bytes("06 05 'ab' 06 07 'cde' 06 02");
    // Cut in the middle of the second string.
    TlmMemoryReader cut(&context, reinterpret_cast<const uint8_t*>(whole.data()), 6);
    context.readerRefs().Mark();
    std::optional<std::string> s;
    EXPECT_TRUE(cut.ReadString(s));
    EXPECT_FALSE(cut.ReadString(s));
    EXPECT_EQ(cut.errorCode(), TlmReader::kNotEnoughData);
    context.readerRefs().Rollback();
    EXPECT_EQ(context.readerRefs().stringCount(), 0u);

    TlmMemoryReader full(&context, reinterpret_cast<const uint8_t*>(whole.data()), static_cast<uint32_t>(whole.size()));
    ASSERT_TRUE(full.ReadString(s));
    ASSERT_TRUE(full.ReadString(s));
    ASSERT_TRUE(full.ReadString(s));
    EXPECT_EQ(*s, "cde");
    // An empty string takes no index: reference 0 names the first non-empty string.
    std::string next = Bytes("06 01 06 00");
    TlmMemoryReader more(&context, reinterpret_cast<const uint8_t*>(next.data()), static_cast<uint32_t>(next.size()));
    ASSERT_TRUE(more.ReadString(s));
    EXPECT_EQ(*s, "");
    ASSERT_TRUE(more.ReadString(s));
    EXPECT_EQ(*s, "ab");
}

// Decodes one value and drops the tables' references, as the message loop does.
TlmValue DecodeOne(TlmContext& context, const std::string& bytes) {
    TlmMemoryReader reader(&context, reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<uint32_t>(bytes.size()));
    TlmValue v;
    EXPECT_TRUE(reader.ReadValue(v)) << reader.errorCode();
    context.readerRefs().ClearObjects();
    return v;
}

TEST(TlmValueModel, CyclesAreFreedWithTheirLastOutsideReference) {
    TlmContext context;
    // An object whose member refers to itself.
    TlmValue self = DecodeOne(context, Bytes("0A 13 09 'Node' 09 'next' 0A 00"));
    auto* node = static_cast<TlmTypedObject*>(self.object());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Sealed(0)->object(), node);
    self.Release();

    // Two objects that refer to each other inside a third that holds both.
    TlmValue holder =
        DecodeOne(context, Bytes("0A 23 09 'Pair' 03 'a' 03 'b' 0A 23 03 'N' 03 'p' 03 'q' 0A 05 01 0A 02 01 0A 04"));
    auto* pair = static_cast<TlmTypedObject*>(holder.object());
    auto* a = static_cast<TlmTypedObject*>(pair->Sealed(0)->object());
    auto* b = static_cast<TlmTypedObject*>(pair->Sealed(1)->object());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->Sealed(0)->object(), b);
    EXPECT_EQ(b->Sealed(1)->object(), a);
    EXPECT_NE(a->group(), nullptr);
    EXPECT_EQ(a->group(), pair->group());
    // An outside copy keeps the whole group alive.
    TlmValue keep = *a->Sealed(0);
    holder.Release();
    EXPECT_EQ(static_cast<TlmTypedObject*>(keep.object())->Sealed(1)->object(), a);
    keep.Release();

    // An object outside the cycle that holds one of its members keeps the cycle alive, and
    // freeing it last frees the cycle.
    TlmValue array = DecodeOne(context, Bytes("09 05 01 0A 0B 01 03 'n' 0A 02 01 0A 13 03 'H' 03 'm' 0A 02"));
    auto* outer = static_cast<TlmValueBuffer*>(array.object());
    TlmValue holderOfCycle = outer->DenseValue(1);
    array.Release();
    auto* h = static_cast<TlmTypedObject*>(holderOfCycle.object());
    auto* cyclic = static_cast<TlmTypedObject*>(h->Sealed(0)->object());
    EXPECT_EQ(cyclic->Member("n")->object(), cyclic);
    holderOfCycle.Release();

    // A failed decode of a cyclic value leaves nothing behind.
    // An array whose first element refers to itself and whose second never ends.
    std::string message = Bytes("09 05 01 0A 13 09 'Node' 09 'next' 0A 02 0A");
    TlmMemoryReader reader(&context, reinterpret_cast<const uint8_t*>(message.data()),
                           static_cast<uint32_t>(message.size()));
    context.readerRefs().Mark();
    TlmValue v;
    EXPECT_FALSE(reader.ReadValue(v));
    context.readerRefs().Rollback();
}

TEST(TlmValueModel, ADecodedObjectOutlivesTheTablesThatReadIt) {
    TlmValue kept;
    {
        TlmContext context;
        kept = DecodeOne(context, Bytes("0A 13 09 'Node' 09 'name' 06 05 'hi'"));
    }
    Coder coder;
    kept.Write(coder.writer);
    EXPECT_EQ(Hex(coder.writer.bytes), Hex(Bytes("0A 13 09 'Node' 09 'name' 06 05 'hi'")));
}

TEST(TlmValueModel, DictionaryKeys) {
    TlmDictionary d(0, false);
    d.Set(TlmValue::Int(1), TlmValue::Int(10));
    d.Set(TlmValue::Double(1.0), TlmValue::Int(11));
    d.Set(TlmValue::String("1"), TlmValue::Int(12));
    EXPECT_EQ(d.Count(), 3);
    d.Set(TlmValue::Undefined(), TlmValue::Int(1));
    d.Set(TlmValue::Null(), TlmValue::Int(2));
    EXPECT_EQ(d.Count(), 4);
    EXPECT_EQ(d.Get(TlmValue::Undefined())->intValue(), 2);
    d.Set(TlmValue::Double(std::nan("")), TlmValue::Int(3));
    d.Set(TlmValue::Double(std::nan("")), TlmValue::Int(3));
    EXPECT_EQ(d.Count(), 6);  // NaN never equals itself
    auto* bytes = new TlmByteArray();
    auto* other = new TlmByteArray();
    d.Set(TlmValue::Object(kTlmByteArray, bytes, true), TlmValue::Int(4));
    EXPECT_TRUE(d.Has(TlmValue::Object(kTlmByteArray, bytes, true)));
    EXPECT_FALSE(d.Has(TlmValue::Object(kTlmByteArray, other, true)));
    bytes->Release();
    other->Release();
    EXPECT_TRUE(d.Remove(TlmValue::Int(1)));
    EXPECT_EQ(d.Get(TlmValue::String("1"))->intValue(), 12);
}

TEST(TlmValueModel, KeysIterateOnceThenStartOver) {
    TlmValueBuffer b(true);
    b.AddPair("a", TlmValue::Int(1));
    b.AddPair("b", TlmValue::Int(2));
    EXPECT_STREQ(b.NextKey(), "a");
    TlmValue value;
    ASSERT_TRUE(value.Read(b.associativeReader()));
    EXPECT_EQ(value.intValue(), 1);
    EXPECT_STREQ(b.NextKey(), "b");
    EXPECT_EQ(b.NextKey(), nullptr);
    EXPECT_STREQ(b.NextKey(), "a");
}

TEST(TlmValueModel, AViewNeverGrows) {
    uint8_t foreign[16] = {};
    auto* view = new TlmByteArray(foreign, 16);
    uint8_t byte = 1;
    view->Write(&byte, 1);
    EXPECT_EQ(view->length(), 16u);
    EXPECT_TRUE(view->IsView());
    // A view is transient: written inline every time.
    Coder coder;
    auto* array = new TlmValueBuffer(true);
    // A buffer holds no reference to a view: it keeps a copy of the bytes.
    array->AddDense(TlmValue::Object(kTlmByteArray, view, true));
    array->AddDense(TlmValue::Object(kTlmByteArray, view, true));
    view->Release();
    TlmValue(TlmValue::Object(kTlmArray, array, false)).Write(coder.writer);
    EXPECT_EQ(coder.writer.bytes.size(), 3u + 2 * (2u + 16u));
}

// A buffer keeps its values as the stream's bytes over tables of its own: every string and
// object is a reference into them, so what is read back is what was put in.
TEST(TlmValueBuffer, ValuesReadBackAreTheValuesPutIn) {
    auto* stamp = new TlmDate(1.5e12);
    auto* array = new TlmValueBuffer(true);
    array->AddDense(TlmValue::Int(-7));
    array->AddDense(TlmValue::Object(kTlmDate, stamp, true));
    array->AddDense(TlmValue::String("text"));
    array->AddDense(TlmValue::Object(kTlmDate, stamp, true));
    array->AddPair("k", TlmValue::String("text"));
    EXPECT_EQ(array->DenseCount(), 4u);
    EXPECT_EQ(array->associativeCount(), 1);
    EXPECT_EQ(array->DenseValue(1).object(), stamp);
    EXPECT_EQ(array->DenseValue(3).object(), stamp);
    EXPECT_EQ(array->DenseValue(2).stringValue(), "text");
    EXPECT_EQ(array->DenseValue(4).type(), kTlmNone);
    // The dense reader gives them in order; a rewind starts over.
    for (int pass = 0; pass < 2; ++pass) {
        TlmValue v;
        ASSERT_TRUE(v.Read(array->denseReader()));
        EXPECT_EQ(v.intValue(), -7);
        ASSERT_TRUE(v.Read(array->denseReader()));
        EXPECT_EQ(v.object(), stamp);
        array->RewindDense();
    }
    // On the stream the values go inline once, then as references, whatever the buffer's own
    // numbering.
    Coder coder;
    TlmValue(TlmValue::Object(kTlmArray, array, true)).Write(coder.writer);
    TlmValue(TlmValue::Object(kTlmArray, array, false)).Write(coder.writer);
    const char* date = "08 01 42 75 D3 EF 79 80 00 00";
    const std::string first = std::string("09 09 03 'k' 06 09 'text' 01 04 FF FF FF F9 ") + date + " 06 02 08 02";
    const std::string again = std::string("09 09 00 06 02 01 04 FF FF FF F9 ") + date + " 06 02 08 02";
    EXPECT_EQ(Hex(coder.writer.bytes), Hex(Bytes(first.c_str())) + " " + Hex(Bytes(again.c_str())));
    stamp->Release();
}

TEST(TlmValueBuffer, PairsComeFromAnObjectsDynamicMembers) {
    TlmContext context;
    const std::string bytes = Bytes("0A 0B 01 03 'a' 04 01 03 'b' 06 03 'x' 01");
    TlmValue object = DecodeOne(context, bytes);
    ASSERT_EQ(object.type(), kTlmObject);
    TlmValueBuffer buffer(true);
    buffer.AddPairs(*static_cast<TlmTypedObject*>(object.object()));
    EXPECT_EQ(buffer.associativeCount(), 2);
    std::vector<std::string> seen;
    while (const char* key = buffer.NextKey()) {
        TlmValue value;
        ASSERT_TRUE(value.Read(buffer.associativeReader()));
        seen.push_back(std::string(key) + "=" +
                       (value.type() == kTlmInteger ? std::to_string(value.intValue()) : value.stringValue()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=x"}));
    // After the end the keys start over.
    EXPECT_STREQ(buffer.NextKey(), "a");
}

// An array that holds itself, decoded, is freed with its last outside reference (the leak check
// of the sanitizer build fails the test otherwise).
TEST(TlmValueBuffer, ADecodedArrayThatHoldsItselfIsFreed) {
    TlmContext context;
    TlmValue array = DecodeOne(context, Bytes("09 05 03 'n' 09 00 01 04 05 09 00"));
    ASSERT_EQ(array.type(), kTlmArray);
    auto* buffer = static_cast<TlmValueBuffer*>(array.object());
    EXPECT_EQ(buffer->DenseValue(0).intValue(), 5);
    EXPECT_EQ(buffer->DenseValue(1).object(), buffer);
    auto pairs = buffer->Pairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, "n");
    EXPECT_EQ(pairs[0].second.object(), buffer);
}

TlmDictionary* CountingDictionaries(int32_t expectedCount, bool weakKeys, TlmContext* context) {
    (void)context;
    static int made = 0;
    auto* dictionary = new TlmDictionary(expectedCount, weakKeys);
    dictionary->Set(TlmValue::String("made"), TlmValue::Int(++made));
    return dictionary;
}

// The context's dictionary factory makes every dictionary read, also inside an array's buffer,
// whose context is a clone of the reader's.
TEST(TlmValueBuffer, ClonedContextsShareTheRegistryAndTheDictionaryFactory) {
    TlmContext context;
    context.SetDictionaryFactory(CountingDictionaries);
    std::unique_ptr<TlmContext> clone = context.Clone();
    EXPECT_EQ(&clone->registry(), &context.registry());
    EXPECT_EQ(&clone->readerRefs(), &context.readerRefs());
    EXPECT_EQ(clone->dictionaryFactory(), &CountingDictionaries);
    TlmValue array = DecodeOne(context, Bytes("09 03 01 11 03 00 04 01 04 02"));
    auto* buffer = static_cast<TlmValueBuffer*>(array.object());
    TlmValue dictionary = buffer->DenseValue(0);
    ASSERT_EQ(dictionary.type(), kTlmDictionary);
    auto* d = static_cast<TlmDictionary*>(dictionary.object());
    EXPECT_EQ(d->Count(), 2);
    EXPECT_EQ(d->Get(TlmValue::Int(1))->intValue(), 2);
    EXPECT_NE(d->Get(TlmValue::String("made")), nullptr);
}

// Mirrored tables: what the writer numbers, the reader finds under the same index, skipped
// indices included.
TEST(TlmValueBuffer, MirroredTablesNumberAsTheWriterDoes) {
    TlmReaderRefs reader;
    TlmMirrorWriterRefs writer(&reader);
    EXPECT_EQ(writer.FindString("a"), 0);
    writer.SkipString();
    writer.AddStringBytes("bc", 2);
    EXPECT_EQ(writer.FindString("bc"), 2);
    EXPECT_EQ(reader.GetStringCopy(0), std::optional<std::string>("a"));
    EXPECT_EQ(reader.GetStringCopy(1), std::nullopt);
    EXPECT_EQ(reader.GetStringCopy(2), std::optional<std::string>("bc"));
    // Something read in between does not shift the numbering.
    reader.AddString(std::string("read back"));
    writer.AddString("d");
    EXPECT_EQ(reader.GetStringCopy(3), std::optional<std::string>("d"));
    auto* date = new TlmDate(0);
    writer.SkipObject();
    EXPECT_EQ(writer.FindObject(date), 1);
    EXPECT_EQ(reader.GetObject(0), nullptr);
    EXPECT_EQ(reader.GetObject(1), date);
    EXPECT_EQ(date->refCount(), 3);  // ours, the writer's and the reader's
    writer.ClearObjects();
    reader.ClearObjects();
    EXPECT_EQ(date->refCount(), 1);
    date->Release();
}

// A byte array made over a context is a stream of values both ways.
TEST(TlmValueBuffer, AByteArraysFacesWriteAndReadValues) {
    TlmContext context;
    auto* bytes = new TlmByteArray(&context);
    bytes->writer()->WriteString("one");
    bytes->writer()->WriteInt32(2);
    EXPECT_EQ(bytes->writer()->valueCount(), 2);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length())),
              Hex(Bytes("06 07 'one' 04 02")));
    TlmValue v;
    ASSERT_TRUE(v.Read(*bytes->reader()));
    EXPECT_EQ(v.stringValue(), "one");
    ASSERT_TRUE(v.Read(*bytes->reader()));
    EXPECT_EQ(v.intValue(), 2);
    EXPECT_FALSE(v.Read(*bytes->reader()));
    EXPECT_EQ(bytes->reader()->errorCode(), TlmReader::kNotEnoughData);
    bytes->Rewind();
    ASSERT_TRUE(v.Read(*bytes->reader()));
    EXPECT_EQ(v.stringValue(), "one");
    bytes->Clear();
    EXPECT_EQ(bytes->writer()->valueCount(), 0);
    EXPECT_EQ(bytes->length(), 0u);
    bytes->Release();
    EXPECT_EQ(TlmByteArray().reader(), nullptr);
}

// Each element of a vector of objects is a one-value buffer: an element that refers back to its
// vector is freed with it, and an element keeps the very object it was given.
TEST(TlmValueBuffer, ObjectVectorElementsKeepTheirValues) {
    TlmContext context;
    TlmValue decoded = DecodeOne(context, Bytes("10 07 00 03 '*' 04 02 10 00 06 03 'x'"));
    ASSERT_EQ(decoded.type(), kTlmVectorObject);
    auto* vector = static_cast<TlmVectorObject*>(decoded.object());
    EXPECT_EQ(vector->typeName, "*");
    EXPECT_EQ(vector->Get(0).intValue(), 2);
    EXPECT_EQ(vector->Get(1).object(), vector);
    EXPECT_EQ(vector->Get(2).stringValue(), "x");
    EXPECT_EQ(vector->Get(3).type(), kTlmNone);
    // Written again: the same bytes, the element that is the vector a reference.
    Coder coder;
    decoded.Write(coder.writer);
    EXPECT_EQ(Hex(coder.writer.bytes), Hex(Bytes("10 07 00 03 '*' 04 02 10 00 06 03 'x'")));

    auto* date = new TlmDate(3);
    auto* made = new TlmVectorObject(2, true);
    made->Set(0, TlmValue::Object(kTlmDate, date, false));
    made->Set(5, TlmValue::Int(1));  // past the length: dropped
    EXPECT_EQ(made->Get(0).object(), date);
    EXPECT_EQ(made->Get(1).type(), kTlmNone);
    made->Release();

    // Numeric vectors alike: a write past the length is dropped, a read there gives zero.
    auto* ints = new TlmVectorInt(1, true);
    ints->Set(0, 7);
    ints->Set(1, 9);
    EXPECT_EQ(ints->length(), 1u);
    EXPECT_EQ(ints->Get(0), 7);
    EXPECT_EQ(ints->Get(1), 0);
    EXPECT_EQ(ints->Get(0xffffffffu), 0);
    ints->Release();
}

// Traits read from the stream die with their last object, and another class's traits may take
// their address: a writer sends them inline every time, never as a reference by address.
TEST(TlmWriter, DecodedTraitsGoInlineEveryTime) {
    TlmContext context;
    const std::string bytes = Bytes("0A 13 03 'P' 03 'x' 04 01");
    TlmValue first = DecodeOne(context, bytes);
    ASSERT_EQ(first.type(), kTlmObject);
    auto* object = static_cast<TlmTypedObject*>(first.object());
    Coder coder;
    coder.writer.WriteObject(object);
    coder.writer.WriteObject(object);
    EXPECT_EQ(Hex(coder.writer.bytes), Hex(Bytes("0A 13 03 'P' 03 'x' 04 01 0A 13 00 02 04 01")));
}

}  // namespace
