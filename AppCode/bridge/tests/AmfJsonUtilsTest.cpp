// The value mapping between the page's JSON and the server's AMF values, in both directions; the
// server side also with the bytes an independent AMF encoder writes.
#include "bridge/AmfJsonUtils.h"

#include "LogCapture.h"
#include "RoadTestHelpers.h"
#include "zmpconnector/propertyvalue.h"
#include "zmpconnector/zmpconnectorutilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace zmp;

namespace {

using namespace roadtest;
using NsZmpCommon::NsAmf::TDate;
using NsZmpCommon::NsAmf::TEcmaArray;
using NsZmpCommon::NsAmf::TStrictArray;

[[maybe_unused]] auto* const g_logCapture = ::testing::AddGlobalTestEnvironment(new CLogCapture);

using Property = std::shared_ptr<IPropertyValue>;

template <typename T>
Property Value(T value) {
  return PropertyValue<T>::Create(std::move(value));
}
Property Text(const char* text) { return Value(std::string(text)); }
// A value of another implementation, known by its tag alone (the library has no Long class).
Property Tagged(EPropertyType tag) {
  class Foreign final : public IPropertyValue {
   public:
    explicit Foreign(EPropertyType tag) : m_Tag(tag) {}
    EPropertyType Type() const override { return m_Tag; }

   private:
    EPropertyType m_Tag;
  };
  return std::make_shared<Foreign>(tag);
}
Property List(TNamedValueList members) { return Value(std::make_shared<TNamedValueList>(std::move(members))); }
Property Strict(TValueList elements) {
  auto array = std::make_shared<TStrictArray>();
  array->m_Count = static_cast<std::uint32_t>(elements.size());
  *array->m_Values = std::move(elements);
  return Value(array);
}
Property Date(std::int64_t ms, std::int16_t zone) {
  auto date = std::make_shared<TDate>();
  date->m_Time = ms;
  date->m_TimeZone = zone;
  return Value(date);
}

std::string EpochText() { return "1970-01-01T00:00:00.000Z"; }

TEST(AmfToJsonTest, EachServerValueKindHasItsJson) {
  struct Case {
    const char* name;
    Property value;
    Json::Value expected;
  };
  const Case cases[] = {
      {"empty pointer", nullptr, Json::Value()},
      {"boolean", Value(true), Json::Value(true)},
      {"int", Value(-7), Json::Value(-7)},
      {"double", Value(1.5), Json::Value(1.5)},
      {"NaN", Value(std::numeric_limits<double>::quiet_NaN()), Json::Value()},
      {"string", Text("x"), Json::Value("x")},
      {"date at the epoch", Date(0, 0), Json::Value(EpochText())},
      {"date east", Date(0, 60), Json::Value(EpochText() + "+60")},
      {"date west", Date(0, -60), Json::Value(EpochText() + "-60")},
      {"date with milliseconds", Date(1000 * 86400 + 7, 0), Json::Value("1970-01-02T00:00:00.007Z")},
      {"long", Tagged(kPropertyType_Long),
       Json::Value("handlePropertyValue :: Type :: EPropertyType::kPropertyType_Long Undesirialized")},
      {"float", Value(2.5f),
       Json::Value("handlePropertyValue :: Type :: EPropertyType::kPropertyType_Float Undesirialized")},
      {"short", Value(short{3}),
       Json::Value("handlePropertyValue :: Type :: EPropertyType::kPropertyType_Short Undesirialized")},
      {"char", Value('c'), Json::Value("handlePropertyValue :: Type :: EPropertyType::kPropertyType_Char Undesirialized")},
      {"object, later name wins", List({{"a", Value(1)}, {"b", Text("x")}, {"a", Value(2)}}),
       ParseJson(R"({"a": 2, "b": "x"})")},
      {"object without its list", Value(std::shared_ptr<TNamedValueList>()), Json::Value(Json::objectValue)},
      {"ECMA array", Value(std::make_shared<TEcmaArray>(TEcmaArray{1, std::make_shared<TNamedValueList>(
                                                                          TNamedValueList{{"k", Value(true)}})})),
       ParseJson(R"({"k": true})")},
      {"ECMA array without its array", Value(std::shared_ptr<TEcmaArray>()), Json::Value()},
      {"strict array without its array", Value(std::shared_ptr<TStrictArray>()), Json::Value()},
      {"strict array", Strict({Value(1), Strict({Value(2), Value(3)})}), ParseJson("[1, [2, 3]]")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CAmfJsonUtils::handlePropertyValue(c.value), c.expected) << c.name;
  }
}

TEST(AmfToJsonTest, StrictArrayElementsFollowTheirOwnRules) {
  const auto array = property_cast<std::shared_ptr<TStrictArray>>(
      Strict({nullptr, Value(std::numeric_limits<double>::quiet_NaN()), Value(std::shared_ptr<TNamedValueList>()),
              List({{"k", Value(1)}}), Strict({Value(2), Value(3)}), Value(std::shared_ptr<TStrictArray>()),
              Date(0, 0), Tagged(kPropertyType_Long)}));
  Json::Value out(Json::arrayValue);
  out.append("before");
  CAmfJsonUtils::handlePropertyValue(array, out);
  EXPECT_EQ(out, ParseJson(R"(["before", null, null, "", {"k": 1}, [2, 3], null, ")" + EpochText() +
                           R"(", "handlePropertyValue :: Type :: EPropertyType::kPropertyType_Long Undesirialized"])"));
}

TEST(AmfToJsonTest, ArgumentBuffersBecomeArgumentObjects) {
  EXPECT_EQ(CAmfJsonUtils::JSONFromIBuffer(nullptr), Json::Value());
  EXPECT_EQ(CAmfJsonUtils::JSONFromIBuffer(Buffer("")), Json::Value());
  EXPECT_EQ(CAmfJsonUtils::JSONFromIBuffer(Buffer("\xFF\x01")), Json::Value()) << "nothing decodable";
  EXPECT_EQ(CAmfJsonUtils::JSONFromIBuffer(Buffer(Amf0Number(1.5) + Amf0String("x") + Amf0Bool(true))),
            ParseJson(R"({"arg_0": 1.5, "arg_1": "x", "arg_2": true})"));
  // What the decoder reads before a value it cannot read is kept.
  EXPECT_EQ(CAmfJsonUtils::JSONFromIBuffer(Buffer(Amf0String("kept") + "\xFF")), ParseJson(R"({"arg_0": "kept"})"));
}

// The arguments a JSON parameter list becomes, decoded again, as JSON.
Json::Value RoundTrip(const Json::Value& params) {
  return CAmfJsonUtils::JSONFromIBuffer(CAmfJsonUtils::serializeNCCallParamsToByteBuffer(params));
}

TEST(JsonToAmfTest, ParameterListsBecomeArgumentsInOrder) {
  // Byte for byte: three arguments in the order of the array.
  EXPECT_EQ(Bytes(CAmfJsonUtils::serializeNCCallParamsToByteBuffer(ParseJson(R"([1, "a", true])"))),
            Amf0Number(1) + Amf0String("a") + Amf0Bool(true));
  // An object gives its member values in the order of the names.
  EXPECT_EQ(Bytes(CAmfJsonUtils::serializeNCCallParamsToByteBuffer(ParseJson(R"({"b": 2, "a": 1})"))),
            Amf0Number(1) + Amf0Number(2));
  for (const char* none : {"null", "5", "\"text\"", "[]", "{}"}) {
    EXPECT_EQ(CAmfJsonUtils::serializeNCCallParamsToByteBuffer(ParseJson(none))->Size(), 0u) << none;
  }
  // The keyed form reads one member of the command; anything but an object has none.
  const Json::Value command = ParseJson(R"({"params": [null, 2.5, {"z": [true, null], "a": "x"}]})");
  EXPECT_EQ(RoundTrip(command["params"]), ParseJson(R"({"arg_0": 2.5, "arg_1": {"a": "x", "z": [true, null]}})"))
      << "the decoder drops a null argument";
  EXPECT_EQ(Bytes(CAmfJsonUtils::serializeNCCallParamsToByteBuffer("params", command)),
            Bytes(CAmfJsonUtils::serializeNCCallParamsToByteBuffer(command["params"])));
  EXPECT_EQ(CAmfJsonUtils::serializeNCCallParamsToByteBuffer("missing", command)->Size(), 0u);
  EXPECT_EQ(CAmfJsonUtils::serializeNCCallParamsToByteBuffer("params", ParseJson("[1]"))->Size(), 0u);
}

TEST(JsonToAmfTest, ObjectsBecomeNamedListsInNameOrder) {
  auto arguments = NsZmpConnector::NsAmf::getDeserializedUserArguments(
      CAmfJsonUtils::serializeNCCallParamsToByteBuffer(ParseJson(R"([{"b": 1, "a": [true, null]}])")));
  ASSERT_TRUE(arguments);
  ASSERT_EQ(arguments->size(), 1u);
  ASSERT_EQ((*arguments)[0]->Type(), kPropertyType_UserDefined);
  const auto members = property_cast<std::shared_ptr<TNamedValueList>>((*arguments)[0]);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].first, "a");
  ASSERT_EQ((*members)[0].second->Type(), kPropertyType_StrictArray);
  const auto array = property_cast<std::shared_ptr<TStrictArray>>((*members)[0].second);
  ASSERT_EQ(array->m_Values->size(), 2u);
  EXPECT_EQ((*array->m_Values)[0]->Type(), kPropertyType_Boolean);
  EXPECT_FALSE((*array->m_Values)[1]);
  EXPECT_EQ((*members)[1].first, "b");
}

TEST(JsonToAmfTest, NumbersBeyondThirtyTwoBitsGoAsNumbersNotWrapped) {
  struct Case {
    Json::Value json;
    double expected;
  };
  const Case cases[] = {
      {Json::Value(Json::UInt(2147483647u)), 2147483647.0},
      {Json::Value(Json::UInt(2147483648u)), 2147483648.0},
      {Json::Value(Json::UInt(4294967295u)), 4294967295.0},
      {Json::Value(Json::Int64(-2147483649LL)), -2147483649.0},
      {Json::Value(Json::UInt64(1) << 53), 9007199254740992.0},
      {Json::Value(-2147483647 - 1), -2147483648.0},
  };
  for (const Case& c : cases) {
    Json::Value params(Json::arrayValue);
    params.append(c.json);
    EXPECT_EQ(Bytes(CAmfJsonUtils::serializeNCCallParamsToByteBuffer(params)), Amf0Number(c.expected))
        << c.json.toStyledString();
  }
}

int Depth(const Json::Value& value) {
  int deepest = 0;
  if (value.isArray() || value.isObject()) {
    for (const auto& child : value) deepest = std::max(deepest, Depth(child));
    return deepest + 1;
  }
  return 0;
}

std::size_t Count(const Json::Value& value) {
  std::size_t count = 1;
  if (value.isArray() || value.isObject()) {
    for (const auto& child : value) count += Count(child);
  }
  return count;
}

TEST(BoundsTest, DeepValuesAreCutInBothDirections) {
  // From the server: a chain of objects far deeper than the limit.
  Property chain = Text("leaf");
  for (int level = 0; level < 200; ++level) chain = List({{"down", chain}});
  const std::size_t mark = CLogCapture::mark();
  const Json::Value json = CAmfJsonUtils::handlePropertyValue(chain);
  EXPECT_EQ(Depth(json), CAmfJsonUtils::kMaxValueDepth + 1);
  EXPECT_NE(CLogCapture::textSince(mark).find("handlePropertyValue value from the server cut"), std::string::npos);

  // From the page: what lies below the limit goes as null, the rest as it is.
  Json::Value page("leaf");
  for (int level = 0; level < 200; ++level) {
    Json::Value outer(Json::arrayValue);
    outer.append(page);
    page = outer;
  }
  Json::Value params(Json::arrayValue);
  params.append(page);
  params.append(7);
  const auto arguments =
      NsZmpConnector::NsAmf::getDeserializedUserArguments(CAmfJsonUtils::serializeNCCallParamsToByteBuffer(params));
  ASSERT_TRUE(arguments);
  ASSERT_EQ(arguments->size(), 2u) << "the library's reader takes what we write";
  EXPECT_EQ(Depth(CAmfJsonUtils::handlePropertyValue((*arguments)[0])), CAmfJsonUtils::kMaxValueDepth);
  EXPECT_EQ(CAmfJsonUtils::handlePropertyValue((*arguments)[1]), Json::Value(7.0));
}

TEST(BoundsTest, ReferencesCannotExpandAFewBytesWithoutLimit) {
  // Each argument is an array holding the previous one twice, by reference: 80 arguments of a
  // few bytes each would otherwise expand to 2^80 values.
  std::string bytes = Amf0StrictArray({Amf0String("xxxxxxxx")});
  for (unsigned index = 1; index < 80; ++index) {
    bytes += Amf0StrictArray({Amf0Reference(index - 1), Amf0Reference(index - 1)});
  }
  const Json::Value json = CAmfJsonUtils::JSONFromIBuffer(Buffer(bytes));
  ASSERT_TRUE(json.isObject());
  EXPECT_EQ(json["arg_0"], ParseJson(R"(["xxxxxxxx"])"));
  EXPECT_EQ(json["arg_3"].size(), 2u);
  EXPECT_EQ(json.size(), 80u) << "every argument keeps its place";
  const std::size_t budget = CAmfJsonUtils::kValueBudgetBase + CAmfJsonUtils::kValueBudgetPerInputByte * bytes.size();
  EXPECT_LE(Count(json), budget);
  EXPECT_LE(Depth(json), CAmfJsonUtils::kMaxValueDepth + 2);
}

// One value of an independent encoder as the single argument of a server's command: AMF3
// values stand behind the AMF0 switch marker.
Json::Value Fixture(const std::string& file) {
  std::string bytes = NpmFixture(file);
  EXPECT_FALSE(bytes.empty()) << file;
  if (file.ends_with(".amf3")) bytes.insert(0, "\x11");
  return CAmfJsonUtils::JSONFromIBuffer(Buffer(bytes))["arg_0"];
}

// AMF numbers are doubles: compared by value, whatever JSON kind holds them.
bool SameJson(const Json::Value& a, const Json::Value& b) {
  if (a.isNumeric() && b.isNumeric()) return a.asDouble() == b.asDouble();
  if (a.type() != b.type()) return false;
  if (a.isArray()) {
    if (a.size() != b.size()) return false;
    for (Json::ArrayIndex index = 0; index < a.size(); ++index) {
      if (!SameJson(a[index], b[index])) return false;
    }
    return true;
  }
  if (a.isObject()) {
    if (a.getMemberNames() != b.getMemberNames()) return false;
    for (const auto& name : a.getMemberNames()) {
      if (!SameJson(a[name], b[name])) return false;
    }
    return true;
  }
  return a == b;
}

TEST(IndependentEncoderTest, ItsValuesReachThePageAsTheirJson) {
  const std::string second = "1970-01-01T00:00:01.000Z";
  // The library reads an AMF3 array, and this encoder writes an AMF0 array, as an ECMA array:
  // the page gets an object ("_1", ... for the dense part of an AMF3 array).
  struct Case {
    const char* file;
    Json::Value expected;
  };
  const Case cases[] = {
      {"dense-array.amf3", ParseJson(R"({"_1": 1, "_2": "two", "_3": 3.5, "_4": null, "_5": true})")},
      {"mixed-array.amf3", ParseJson(R"({"Key": "Value", "_1": 1, "_2": 2})")},
      {"shared-reference.amf3", ParseJson(R"({"a": {"x": 1}, "b": {"x": 1}})")},
      {"strings.amf3", ParseJson(R"({"_1": "h\u00e9llo w\u00f6rld \u2713", "_2": "repeat", "_3": "repeat", "_4": ""})")},
      {"numbers.amf3",
       ParseJson(R"({"_1": -1, "_2": 268435455, "_3": 268435456, "_4": -268435457, "_5": 2.5, "_6": 0})")},
      {"dates.amf3", ParseJson(R"({"p": ")" + second + R"(", "q": ")" + second + R"("})")},
      {"anonymous-objects.amf3", ParseJson(R"({"_1": {"k": 1}, "_2": {"k": 2}, "_3": {}})")},
      {"empty-containers.amf3", ParseJson(R"({"o": {}, "a": {}, "s": ""})")},
      {"object.amf0", ParseJson(R"({"list": {"0": 1, "1": 2}, "s": "x", "b": true, "n": null, "u": null})")},
      {"shared-reference.amf0", ParseJson(R"({"a": {"x": 1}, "b": {"x": 1}})")},
      {"dates.amf0", ParseJson(R"({"p": ")" + second + R"(", "q": ")" + second + R"("})")},
  };
  for (const Case& c : cases) {
    const Json::Value actual = Fixture(c.file);
    EXPECT_TRUE(SameJson(actual, c.expected)) << c.file << ": " << actual.toStyledString();
  }
  Json::Value deep = Fixture("deep.amf3");
  for (int level = 0; level < 10 && deep.isObject(); ++level) deep = deep["down"];
  EXPECT_EQ(deep, ParseJson(R"({"leaf": "end"})"));
  EXPECT_EQ(Fixture("long-string.amf0"), Json::Value(std::string(70000, 'a')));
  // The connect object of another client, as a server might pass it on.
  EXPECT_EQ(Fixture("connect.amf3")["tcUrl"], Json::Value("rtmp://127.0.0.1/live"));
  // Kinds the library has no value for end the arguments: the page gets null.
  for (const char* unreadable : {"byte-array.amf3", "dictionary.amf3"}) {
    EXPECT_TRUE(Fixture(unreadable).isNull()) << unreadable;
  }
}

TEST(PropertyTypeTextTest, EveryTagHasItsText) {
  const char* names[] = {"UserDefined", "Boolean", "Int",    "Double",    "Long",        "Float",
                         "Short",       "Char",    "String", "EcmaArray", "StrictArray", "Date"};
  for (int tag = 0; tag < 12; ++tag) {
    std::ostringstream out;
    out << static_cast<EPropertyType>(tag);
    EXPECT_EQ(out.str(), std::string("EPropertyType::kPropertyType_") + names[tag]);
  }
  std::ostringstream other;
  other << static_cast<EPropertyType>(12);
  EXPECT_EQ(other.str(), "EPropertyType::<UNKNOWN>");
  EXPECT_EQ(amfTimeToJsonTime(nullptr), "");
}

}  // namespace
