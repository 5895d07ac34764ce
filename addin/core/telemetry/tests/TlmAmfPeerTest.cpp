// The stream's coder beside two independent AMF3 coders from npm, run under node (peer/, installed
// with npm ci from its lockfile into the build folder): the peers read what our writer wrote to
// the values it was given, and our reader reads what the peers wrote to the values they were
// given. Both sides render a value as the same canonical JSON text (peer/amf3peer.mjs's show).
// Each value goes to the peer that reads or writes its kind right (peer/README.md lists what each
// gets wrong). The peers reset their tables per value, so each value here is written with fresh
// tables; the stream's tables that live for a whole connection are not theirs to check.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"
#include "core/telemetry/TlmValue.h"
#include "testpeers/npmoracle.h"
#include "testpeers/runprogram.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quenth::testpeers::InstallNpmOracle;
using quenth::testpeers::RunProgram;

namespace {

const char* const kNode = "/usr/bin/node";

// Installs the peers once per build folder; empty when node or npm cannot give them.
fs::path InstalledPeers() {
    const char* source = std::getenv("QUENTH_SOURCE_DIR");
    EXPECT_NE(source, nullptr) << "QUENTH_SOURCE_DIR names the source tree (ctest sets it)";
    if (source == nullptr) return {};
    const fs::path from = fs::path(source) / "addin/core/telemetry/tests/peer";
    const fs::path to = fs::current_path() / "telemetry-amf3-peers";
    const auto r = InstallNpmOracle(from, to, {"package.json", "package-lock.json", "amf3peer.mjs"},
                                    "node_modules/amf3-ts/package.json");
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return r.exit_code == 0 ? to : fs::path();
}

std::vector<std::vector<std::string>> Rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// ---- the canonical text, as JSON.stringify writes it

std::string JsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    if (v == 0) return "0";
    char text[64];
    const double magnitude = std::fabs(v);
    const bool fixed = magnitude >= 1e-7 && magnitude < 1e21;
    auto [end, error] =
        std::to_chars(text, text + sizeof text, v, fixed ? std::chars_format::fixed : std::chars_format::scientific);
    (void)error;
    std::string out(text, end);
    // "1e-07" is "1e-7" in script.
    const size_t e = out.find('e');
    if (e != std::string::npos && e + 2 < out.size() && out[e + 2] == '0') out.erase(e + 2, 1);
    return out;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char u[8];
                std::snprintf(u, sizeof u, "\\u%04x", c);
                out += u;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out + "\"";
}

template <typename T, typename Each>
std::string JsonList(const std::vector<T>& items, Each each) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + each(items[i]);
    return out + "]";
}

std::string Canonical(const TlmValue& v) {
    switch (v.type()) {
    case kTlmUndefined: return "{\"undefined\":true}";
    case kTlmNull: return "null";
    case kTlmFalse: return "false";
    case kTlmTrue: return "true";
    case kTlmInteger: return std::to_string(v.intValue());
    case kTlmDouble: return JsonNumber(v.doubleValue());
    case kTlmString: return JsonString(v.stringValue());
    case kTlmDate: return "{\"date\":" + JsonNumber(static_cast<TlmDate*>(v.object())->millis()) + "}";
    case kTlmByteArray: {
        auto* bytes = static_cast<TlmByteArray*>(v.object());
        return "{\"bytes\":\"" + Hex(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length())) +
               "\"}";
    }
    case kTlmVectorInt:
        return "{\"int\":" +
               JsonList(static_cast<TlmVectorInt*>(v.object())->elements(),
                        [](int32_t x) { return std::to_string(x); }) +
               "}";
    case kTlmVectorUint:
        return "{\"uint\":" +
               JsonList(static_cast<TlmVectorUint*>(v.object())->elements(),
                        [](uint32_t x) { return std::to_string(x); }) +
               "}";
    case kTlmVectorDouble:
        return "{\"double\":" + JsonList(static_cast<TlmVectorDouble*>(v.object())->elements(), JsonNumber) + "}";
    case kTlmDictionary:
        return "{\"dict\":" +
               JsonList(static_cast<TlmDictionary*>(v.object())->entries(),
                        [](const std::pair<TlmValue, TlmValue>& e) {
                            return "[" + Canonical(e.first) + "," + Canonical(e.second) + "]";
                        }) +
               "}";
    case kTlmArray: {
        auto* array = static_cast<TlmValueBuffer*>(v.object());
        const std::string dense = JsonList(array->DenseValues(), Canonical);
        const auto pairs = array->Pairs();
        if (pairs.empty()) return dense;
        std::string named = "{";
        for (const auto& [key, value] : pairs)
            named += (named.size() > 1 ? "," : "") + JsonString(key) + ":" + Canonical(value);
        return "{\"array\":" + dense + ",\"assoc\":" + named + "}}";
    }
    case kTlmObject: {
        auto* object = static_cast<TlmTypedObject*>(v.object());
        std::string out = "{";
        TlmTraitsFace* traits = object->GetTraits();
        for (int32_t i = 0; i < traits->MemberCount(); ++i)
            out +=
                (out.size() > 1 ? "," : "") + JsonString(traits->MemberName(i)) + ":" + Canonical(*object->Sealed(i));
        while (const char* name = object->NextDynamicName())
            out += (out.size() > 1 ? "," : "") + JsonString(name) + ":" + Canonical(*object->Member(name));
        return out + "}";
    }
    default: return "(kind " + std::to_string(v.type()) + ")";
    }
}

// ---- our values

// An anonymous dynamic object, as the script adapter writes one.
class DynamicObject : public TlmObjectFace {
public:
    struct Traits : TlmTraitsFace {
        const char* ClassName() const override { return ""; }
        int32_t MemberCount() const override { return 0; }
        const char* MemberName(int32_t) const override { return nullptr; }
        bool IsDynamic() const override { return true; }
    };
    explicit DynamicObject(std::vector<std::pair<std::string, TlmValue>> members) : m_members(std::move(members)) {}
    TlmTraitsFace* GetTraits() override { return &m_traits; }
    void WriteSealedMembers(TelemetryAmfWriter&) override {}
    const char* NextDynamicName() override {
        if (++m_cursor >= static_cast<int32_t>(m_members.size())) {
            m_cursor = -1;
            return nullptr;
        }
        return m_members[static_cast<size_t>(m_cursor)].first.c_str();
    }
    void WriteDynamicValue(TelemetryAmfWriter& writer) override {
        m_members[static_cast<size_t>(m_cursor)].second.Write(writer);
    }

private:
    Traits m_traits;
    std::vector<std::pair<std::string, TlmValue>> m_members;
    int32_t m_cursor = -1;
};

TlmValue Array(std::vector<TlmValue> dense, std::vector<std::pair<std::string, TlmValue>> named = {}) {
    auto* array = new TlmValueBuffer(true);
    for (TlmValue& v : dense) array->AddDense(std::move(v));
    for (auto& [k, v] : named) array->AddPair(k, std::move(v));
    return TlmValue::Object(kTlmArray, array, false);
}

struct Ours {
    const char* peer;  // "astro" or "ts"
    const char* name;
    std::function<void(TelemetryAmfWriter&)> write;
    const char* expected;
    // What the peer reads instead, where its own fault reads the format's bytes as another value.
    const char* peerFault = nullptr;
};

void ValueRecord(TelemetryAmfWriter& w, const char* name, const std::function<void(TelemetryAmfWriter&)>& value) {
    auto record = MakeRecord(TelemetryClasses::Value(), [&](TelemetryAmfWriter& m) {
        m.WriteString(name);
        value(m);
    });
    w.WriteObject(&record);
}

const std::vector<Ours>& OurValues() {
    static const std::vector<Ours> values = {
        // The records of the stream, typed sealed objects, to the package that reads their class.
        {"astro", "record-value-text",
         [](TelemetryAmfWriter& w) {
             ValueRecord(w, ".tlm.version", [](TelemetryAmfWriter& m) { m.WriteString("3,2"); });
         },
         R"({"name":".tlm.version","value":"3,2"})"},
        {"astro", "record-value-int",
         [](TelemetryAmfWriter& w) {
             ValueRecord(w, ".mem.total", [](TelemetryAmfWriter& m) { m.WriteInt32(12345); });
         },
         R"({"name":".mem.total","value":12345})"},
        {"astro", "record-value-double",
         [](TelemetryAmfWriter& w) {
             ValueRecord(w, ".player.cpu", [](TelemetryAmfWriter& m) { m.WriteDouble(0.25); });
         },
         R"({"name":".player.cpu","value":0.25})"},
        {"astro", "record-span",
         [](TelemetryAmfWriter& w) {
             auto record = MakeRecord(TelemetryClasses::Span(), [](TelemetryAmfWriter& m) {
                 m.WriteString(".rend.screen");
                 m.WriteUint64(1500);
                 m.WriteUint64(20);
             });
             w.WriteObject(&record);
         },
         R"({"name":".rend.screen","span":1500,"delta":20})"},
        {"astro", "record-error-response",
         [](TelemetryAmfWriter& w) {
             TelemetryErrorRecord error(kTelemetryInvalidMethod, "Invalid method");
             TelemetryResponseRecord response(&error, 3);
             w.WriteObject(&response);
         },
         R"({"result":null,"error":{"code":-2,"message":"Invalid method","data":null},"id":3})",
         // It takes 7 bits of an integer's fourth byte and never extends the sign: -2 (FF FF FF FE)
         // becomes 2^28 - 2.
         R"({"result":null,"error":{"code":268435454,"message":"Invalid method","data":null},"id":3})"},
        {"astro", "dictionary",
         [](TelemetryAmfWriter& w) {
             auto* d = new TlmDictionary(0, false);
             d->Set(TlmValue::String("x"), TlmValue::Int(1));
             d->Set(TlmValue::Int(2), TlmValue::Null());
             TlmValue::Object(kTlmDictionary, d, false).Write(w);
         },
         R"({"dict":[["x",1],[2,null]]})"},
        {"astro", "vector-int",
         [](TelemetryAmfWriter& w) {
             auto* v = new TlmVectorInt(2, true);
             v->Set(0, -1);
             v->Set(1, 5);
             TlmValue::Object(kTlmVectorInt, v, false).Write(w);
         },
         R"({"int":[-1,5]})"},
        // Plain values, arrays, dynamic objects, byte arrays and vectors to the other package.
        {"ts", "int-largest", [](TelemetryAmfWriter& w) { w.WriteInt32(0x0FFFFFFF); }, "268435455"},
        {"ts", "int-smallest", [](TelemetryAmfWriter& w) { w.WriteInt32(-0x10000000); }, "-268435456"},
        {"ts", "int-minus-one", [](TelemetryAmfWriter& w) { w.WriteInt32(-1); }, "-1"},
        {"ts", "int-past-range", [](TelemetryAmfWriter& w) { w.WriteInt32(0x10000000); }, "268435456"},
        {"ts", "uint64-largest", [](TelemetryAmfWriter& w) { w.WriteUint64(~uint64_t{0}); }, "18446744073709552000"},
        {"ts", "int64-negative", [](TelemetryAmfWriter& w) { w.WriteInt64(-5000000000); }, "-5000000000"},
        {"ts", "double-half", [](TelemetryAmfWriter& w) { w.WriteDouble(0.5); }, "0.5"},
        {"ts", "double-large", [](TelemetryAmfWriter& w) { w.WriteDouble(1e300); }, "1e+300"},
        {"ts", "true", [](TelemetryAmfWriter& w) { w.WriteBool(true); }, "true"},
        {"ts", "missing-string", [](TelemetryAmfWriter& w) { w.WriteString(nullptr); }, "null"},
        {"ts", "string-empty", [](TelemetryAmfWriter& w) { w.WriteString(""); }, R"("")"},
        {"ts", "string-utf8",
         [](TelemetryAmfWriter& w) { w.WriteString("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 \"q\" \\"); },
         "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 \\\"q\\\" \\\\\""},
        {"ts", "array-dense",
         [](TelemetryAmfWriter& w) {
             Array({TlmValue::Int(1), TlmValue::String("two"), TlmValue::Double(2.5), TlmValue::Null()}).Write(w);
         },
         R"([1,"two",2.5,null])",
         // It leaves an array's null element unset (a hole, which reads as undefined).
         R"([1,"two",2.5,{"undefined":true}])"},
        {"ts", "array-named",
         [](TelemetryAmfWriter& w) {
             Array({TlmValue::Int(7)}, {{"k", TlmValue::String("v")}, {"l", TlmValue::Bool(true)}}).Write(w);
         },
         R"({"array":[7],"assoc":{"k":"v","l":true}})"},
        {"ts", "string-repeated",
         [](TelemetryAmfWriter& w) {
             Array({TlmValue::String("same"), TlmValue::String("same")}).Write(w);
         },
         R"(["same","same"])"},
        {"ts", "bytes-shared",
         [](TelemetryAmfWriter& w) {
             auto* bytes = new TlmByteArray();
             bytes->Write(reinterpret_cast<const uint8_t*>("\x00\x01\xff\x80"), 4);
             Array({TlmValue::Object(kTlmByteArray, bytes, false), TlmValue::Object(kTlmByteArray, bytes, true)})
                 .Write(w);
         },
         R"([{"bytes":"0001ff80"},{"bytes":"0001ff80"}])"},
        {"ts", "object-dynamic",
         [](TelemetryAmfWriter& w) {
             DynamicObject object(
                 {{"a", TlmValue::Int(1)}, {"b", TlmValue::String("x")}, {"c", Array({TlmValue::Bool(true)})}});
             w.WriteObject(&object);
         },
         R"({"a":1,"b":"x","c":[true]})"},
        {"ts", "date", [](TelemetryAmfWriter& w) { TlmValue::Object(kTlmDate, new TlmDate(1.5e12), false).Write(w); },
         R"({"date":1500000000000})"},
        {"ts", "vector-uint",
         [](TelemetryAmfWriter& w) {
             auto* v = new TlmVectorUint(2, false);
             v->Set(0, 0xFFFFFFFFu);
             TlmValue::Object(kTlmVectorUint, v, false).Write(w);
         },
         R"({"uint":[4294967295,0]})"},
        {"ts", "vector-double",
         [](TelemetryAmfWriter& w) {
             auto* v = new TlmVectorDouble(3, false);
             v->Set(0, 0.5);
             v->Set(1, -2);
             v->Set(2, 1e-300);
             TlmValue::Object(kTlmVectorDouble, v, false).Write(w);
         },
         R"({"double":[0.5,-2,1e-300]})"},
    };
    return values;
}

class TlmAmfPeer : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kNode)) GTEST_SKIP() << "node is not installed: the AMF3 peers run under it";
        m_peers = InstalledPeers();
        ASSERT_FALSE(m_peers.empty());
    }
    quenth::testpeers::ProgramResult Peer(const std::string& mode, const std::string& input = {}) {
        return RunProgram({kNode, (m_peers / "amf3peer.mjs").string(), mode}, 60s, input);
    }
    fs::path m_peers;
};

TEST_F(TlmAmfPeer, PeersReadOurWriterToTheSameValues) {
    std::string input;
    for (const Ours& v : OurValues()) {
        TlmContext context;
        TlmBytesWriter writer(&context.writerRefs());
        v.write(writer);
        input += std::string(v.peer) + "\t" + v.name + "\t" + Hex(writer.bytes) + "\n";
    }
    const auto r = Peer("read", input);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    std::map<std::string, std::string> readings;
    for (const auto& row : Rows(r.output)) {
        if (row.size() == 2) readings[row[0]] = row[1];
    }
    ASSERT_EQ(readings.size(), OurValues().size()) << r.output;
    for (const Ours& v : OurValues())
        EXPECT_EQ(readings[v.name], v.peerFault != nullptr ? v.peerFault : v.expected)
            << v.name << " read by " << v.peer;
}

TEST_F(TlmAmfPeer, OurReaderReadsThePeersValues) {
    const auto r = Peer("write");
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    const auto rows = Rows(r.output);
    ASSERT_GE(rows.size(), 20u) << r.output;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u) << r.output;
        const std::string bytes = Unhex(row[1]);
        TlmContext context;
        TlmMemoryReader reader(&context, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()));
        TlmValue value;
        ASSERT_TRUE(reader.ReadValue(value)) << row[0] << ": error " << reader.errorCode();
        EXPECT_EQ(reader.Available(), 0u) << row[0];
        EXPECT_EQ(Canonical(value), row[2]) << row[0] << " (" << row[1] << ")";
        if (row[0] == "object-shared") {
            // Written once and referenced: one decoded object behind both members.
            auto* object = static_cast<TlmTypedObject*>(value.object());
            ASSERT_NE(object->Member("r1"), nullptr);
            ASSERT_NE(object->Member("r2"), nullptr);
            EXPECT_EQ(object->Member("r1")->object(), object->Member("r2")->object());
        }
        context.readerRefs().ClearObjects();
    }
}

}  // namespace
