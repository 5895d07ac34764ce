#include "zmpconnector/amf.h"

#include <gtest/gtest.h>

#include <mutex>

#include "amftesthelpers.h"
#include "zmpcommon/logger.h"
#include "zmpconnector/zmpconnectorutilities.h"

using namespace zmp;

namespace {

using namespace amftest;
using namespace NsZmpConnector::NsAmf;

std::shared_ptr<IPropertyValue> ecma(std::uint32_t count, TNamedValueList members) {
  auto array = std::make_shared<TEcmaArray>();
  array->m_Count = count;
  *array->m_Properties = std::move(members);
  return PropertyValue<std::shared_ptr<TEcmaArray>>::Create(array);
}

std::shared_ptr<IPropertyValue> strict(std::uint32_t count, TValueList values) {
  auto array = std::make_shared<TStrictArray>();
  array->m_Count = count;
  *array->m_Values = std::move(values);
  return PropertyValue<std::shared_ptr<TStrictArray>>::Create(array);
}

std::shared_ptr<IPropertyValue> date(std::int64_t time, std::int16_t zone) {
  auto d = std::make_shared<TDate>();
  d->m_Time = time;
  d->m_TimeZone = zone;
  return PropertyValue<std::shared_ptr<TDate>>::Create(d);
}

Bytes encode(const std::shared_ptr<IPropertyValue>& value) {
  const std::uint32_t size = amfSerialize(value, nullptr, true);
  auto buf = IByteBuffer::Create(size, nullptr);
  EXPECT_EQ(amfSerialize(value, buf.get(), true), size);
  return bytesOf(*buf);
}

struct Decoded {
  std::uint32_t consumed;
  std::shared_ptr<IPropertyValue> value;
};

Decoded decode(const Bytes& bytes) {
  Decoded out{};
  out.consumed = amfDeserialize(buffer(bytes).get(), out.value, true);
  return out;
}

// Captures the library's log lines.
class RecordingLogger : public NsCommon::ILogger {
 public:
  void logMessage(NsCommon::LogLevel, const char*, int, const char* text) override {
    std::lock_guard lock(m_Mutex);
    m_Lines.emplace_back(text);
  }
  void logMessage(NsCommon::LogLevel level, const char* file, int line, const std::string& text) override {
    logMessage(level, file, line, text.c_str());
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(m_Mutex);
    return m_Lines;
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

class LogCapture {
 public:
  LogCapture() : m_Logger(std::make_shared<RecordingLogger>()) { NsCommon::setLogger(m_Logger); }
  ~LogCapture() { NsCommon::setLogger(nullptr); }
  std::vector<std::string> lines() { return m_Logger->lines(); }

 private:
  std::shared_ptr<RecordingLogger> m_Logger;
};

// Values whose AMF0 form is fixed, written and read back.
TEST(Amf0, EncodesEveryWrittenFormAndReadsItBack) {
  struct Case {
    const char* name;
    std::shared_ptr<IPropertyValue> value;
    const char* bytes;
    const char* readBack;  // describe() of the decoded value
  } cases[] = {
      {"number", num(1.0), "00 3F F0 00 00 00 00 00 00", "1"},
      {"negative number", num(-2.5), "00 C0 04 00 00 00 00 00 00", "-2.5"},
      {"true", boolean(true), "01 01", "true"},
      {"false", boolean(false), "01 00", "false"},
      {"string", str("abc"), "02 00 03 61 62 63", "\"abc\""},
      {"empty string", str(""), "02 00 00", "\"\""},
      {"null", nullptr, "05", "null"},
      {"object", object({{"a", num(1.0)}, {"b", nullptr}}),
       "03 00 01 61 00 3F F0 00 00 00 00 00 00 00 01 62 05 00 00 09", "{a:1,b:null}"},
      {"empty object", object({}), "03 00 00 09", "{}"},
      {"object without list", PropertyValue<std::shared_ptr<TNamedValueList>>::Create(nullptr), "05", "null"},
      {"repeated names and null members",
       object({{"k", num(1)}, {"k", nullptr}, {"k", str("x")}}),
       "03 00 01 6B 00 3F F0 00 00 00 00 00 00 00 01 6B 05 00 01 6B 02 00 01 78 00 00 09",
       "{k:1,k:null,k:\"x\"}"},
      {"ecma array", ecma(1, {{"a", str("b")}}), "08 00 00 00 01 00 01 61 02 00 01 62 00 00 09",
       "ecma1{a:\"b\"}"},
      {"ecma array keeps its stored count", ecma(7, {{"a", boolean(true)}}),
       "08 00 00 00 07 00 01 61 01 01 00 00 09", "ecma7{a:true}"},
      {"strict array", strict(1, {boolean(true)}), "0A 00 00 00 01 01 01", "strict1[true]"},
      {"strict array with null entry", strict(2, {nullptr, num(0)}),
       "0A 00 00 00 02 05 00 00 00 00 00 00 00 00 00", "strict2[null,0]"},
      {"date", date(1000, -60), "0B 40 8F 40 00 00 00 00 00 FF C4", "date(1000,-60)"},
      {"int as number", integer(5), "00 40 14 00 00 00 00 00 00", "5"},
      {"float as number", PropertyValue<float>::Create(1.5f), "00 3F F8 00 00 00 00 00 00", "1.5"},
      {"short as number", PropertyValue<short>::Create(-2), "00 C0 00 00 00 00 00 00 00", "-2"},
      {"char as string", PropertyValue<char>::Create('x'), "02 00 01 78", "\"x\""},
      {"nested", object({{"o", object({{"s", strict(1, {date(0, 0)})}})}, {"e", ecma(0, {})}}),
       "03 00 01 6F 03 00 01 73 0A 00 00 00 01 0B 00 00 00 00 00 00 00 00 00 00 00 00 09"
       " 00 01 65 08 00 00 00 00 00 00 09 00 00 09",
       "{o:{s:strict1[date(0,0)]},e:ecma0{}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = hex(c.bytes);
    EXPECT_EQ(amfSerialize(c.value, nullptr, true), expected.size());
    EXPECT_EQ(encode(c.value), expected);
    const Decoded back = decode(expected);
    EXPECT_EQ(back.consumed, expected.size());
    EXPECT_EQ(describe(back.value), c.readBack);
    // The same bytes spread over many blocks read the same.
    std::shared_ptr<IPropertyValue> segmented;
    EXPECT_EQ(amfDeserialize(segmentedBuffer(expected).get(), segmented, true), expected.size());
    EXPECT_EQ(describe(segmented), c.readBack);
  }
}

// Short names and texts are copied by size class; every length up to well past the largest
// class must come out whole, in the object and in a string, alone and in an argument list
// large enough to outgrow the writer's first room.
TEST(Amf0, NamesAndTextsOfEveryShortLengthAreWrittenWhole) {
  constexpr std::size_t kLongest = 40;
  auto lengthField = [](std::size_t n) { return Bytes{0x00, static_cast<std::uint8_t>(n)}; };
  auto textOf = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
    return text;
  };
  auto arguments = std::make_shared<TValueList>();
  Bytes allExpected;
  for (std::size_t n = 0; n <= kLongest; ++n) {
    SCOPED_TRACE(n);
    const std::string text = textOf(n);
    Bytes expected{kAmfType_ObjectType};
    for (const Bytes& part : {lengthField(n), Bytes(text.begin(), text.end()), Bytes{kAmfType_String},
                              lengthField(n), Bytes(text.begin(), text.end()), hex("00 00 09")}) {
      expected.insert(expected.end(), part.begin(), part.end());
    }
    auto value = object({{text, str(text)}});
    EXPECT_EQ(amfSerialize(value, nullptr, true), expected.size());
    EXPECT_EQ(encode(value), expected);
    arguments->push_back(value);
    allExpected.insert(allExpected.end(), expected.begin(), expected.end());
  }
  EXPECT_EQ(bytesOf(*getSerializedUserArguments(arguments)), allExpected);
}

// Texts end at their first zero byte, in strings and in names.
TEST(Amf0, TextsEndAtTheirFirstZeroByteAtEveryLength) {
  forEachTextWithAZero(40, [](std::size_t n, const std::string& text, const std::string& expected) {
    Bytes name{0x00, static_cast<std::uint8_t>(n)};
    name.insert(name.end(), text.begin(), text.end());
    Bytes marked{kAmfType_String};
    marked.insert(marked.end(), name.begin(), name.end());

    std::string read;
    EXPECT_EQ(amfDeserialize(buffer(marked).get(), read, true), marked.size());
    EXPECT_EQ(read, expected);
    // As a name of an object's member, read by the object reader.
    Bytes member{kAmfType_ObjectType};
    member.insert(member.end(), name.begin(), name.end());
    for (std::uint8_t b : hex("05 00 00 09")) member.push_back(b);
    std::shared_ptr<TNamedValueList> list;
    EXPECT_EQ(amfDeserialize(buffer(member).get(), list, true), member.size());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().first, expected);
  });
}

TEST(Amf0, UnknownKindsAreWrittenAsNothing) {
  const std::shared_ptr<IPropertyValue> foreign = tagged(static_cast<EPropertyType>(12));
  EXPECT_EQ(amfSerialize(foreign, nullptr, true), 0u);
  EXPECT_EQ(encode(object({{"a", foreign}})), hex("03 00 01 61 00 00 09"));
}

TEST(Amf0, ALongIsANumberReadThroughTheIntCast) {
  // Nine bytes like every number; a value that is no int of this library has nothing to write.
  const std::shared_ptr<IPropertyValue> foreign = tagged(kPropertyType_Long);
  EXPECT_EQ(amfSerialize(foreign, nullptr, true), 9u);
  EXPECT_THROW(encode(foreign), PropertyCastError);
  EXPECT_EQ(encode(integer(5)), hex("00 40 14 00 00 00 00 00 00"));
}

TEST(Amf0, LongStringsSwitchToTheFourByteLength) {
  for (std::size_t length : {std::size_t{65535}, std::size_t{65536}}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'q');
    const Bytes bytes = encode(str(text));
    const bool isLong = length >= 65536;
    ASSERT_EQ(bytes.size(), length + (isLong ? 5 : 3));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), isLong ? hex("0C 00 01 00 00") : hex("02 FF FF 71 71"));
    const Decoded back = decode(bytes);
    EXPECT_EQ(back.consumed, bytes.size());
    EXPECT_EQ(property_cast<std::string>(back.value), text);
  }
}

TEST(Amf0, NamesLongerThanTheirFieldAreCutNotMisaligned) {
  const std::string longName(70000, 'n');
  const Bytes bytes = encode(object({{longName, num(2)}}));
  ASSERT_EQ(bytes.size(), 1 + 2 + 65535 + 9 + 3);
  const Decoded back = decode(bytes);
  ASSERT_EQ(back.consumed, bytes.size());
  auto list = property_cast<std::shared_ptr<TNamedValueList>>(back.value);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].first, std::string(65535, 'n'));
  EXPECT_EQ(describe((*list)[0].second), "2");
}

TEST(Amf0, UnmarkedScalars) {
  auto buf = IByteBuffer::Create(8, nullptr);
  EXPECT_EQ(amfSerialize(1.0, buf.get(), false), 8u);
  EXPECT_EQ(bytesOf(*buf), hex("3F F0 00 00 00 00 00 00"));
  EXPECT_EQ(amfSerialize(std::string("ab"), nullptr, false), 4u);
  EXPECT_EQ(amfSerialize(true, nullptr, false), 1u);
  EXPECT_EQ(amfSerialize("abc", nullptr, true), 6u);  // a literal is a string, not a bool

  double number = 0;
  EXPECT_EQ(amfDeserialize(buffer(hex("40 00 00 00 00 00 00 00")).get(), number, false), 8u);
  EXPECT_EQ(number, 2.0);
  std::string text;
  EXPECT_EQ(amfDeserialize(buffer(hex("00 02 68 69 FF")).get(), text, false), 4u);
  EXPECT_EQ(text, "hi");
  bool flag = false;
  EXPECT_EQ(amfDeserialize(buffer(hex("05")).get(), flag, false), 1u);
  EXPECT_TRUE(flag);
}

TEST(Amf0, ReadsWhatOnlyPeersWrite) {
  struct Case {
    const char* name;
    const char* bytes;
    std::uint32_t consumed;
    const char* value;
  } cases[] = {
      {"boolean byte other than 1", "01 05", 2, "true"},
      {"undefined", "06", 1, "null"},
      {"ecma count not checked against members", "08 00 00 00 02 00 01 61 05 00 01 62 05 00 00 09", 16,
       "ecma2{a:null,b:null}"},
      {"ecma count larger than its members", "08 00 00 FF FF 00 00 09", 8, "ecma65535{}"},
      {"strict array of nulls", "0A 00 00 00 02 05 05", 7, "strict2[null,null]"},
      {"string with a zero byte", "02 00 04 61 62 00 63", 7, "\"ab\""},
      {"long string", "0C 00 00 00 02 68 69", 7, "\"hi\""},
      {"empty name that is not the end", "03 00 00 05 00 00 09", 7, "{:null}"},
      {"AMF3 null", "11 01", 2, "null"},
      {"AMF3 empty object", "11 0A 0B 01 01", 5, "{}"},
      {"AMF3 integer", "11 04 81 00", 4, "128i"},
      // Compound values are numbered as they begin: the outer object is 0, the inner 1.
      {"reference to a nested object",
       "03 00 01 61 03 00 01 78 00 3F F0 00 00 00 00 00 00 00 00 09 00 01 62 07 00 01 00 00 09", 29,
       "{a:{x:1},b:{x:1}}"},
      {"reference to a date", "03 00 01 70 0B 40 8F 40 00 00 00 00 00 00 00 00 01 71 07 00 01 00 00 09", 24,
       "{p:date(1000,0),q:date(1000,0)}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded back = decode(hex(c.bytes));
    EXPECT_EQ(back.consumed, c.consumed);
    EXPECT_EQ(describe(back.value), c.value);
  }
}

// Values written by an independent encoder (see data/npm/README.md): read, and written back
// to the same bytes where the value tree holds everything they carry.
TEST(Amf0, MatchesAnotherEncoder) {
  struct Case {
    const char* file;
    const char* value;
    bool sameBytesWhenWritten;
  } cases[] = {
      {"object.amf0", "{list:ecma2{0:1,1:2},s:\"x\",b:true,n:null,u:null}", false},
      {"shared-reference.amf0", "{a:{x:1},b:{x:1}}", false},
      {"dates.amf0", "{p:date(1000,0),q:date(1000,0)}", false},
      {"long-string.amf0", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = testData(std::string("npm/") + c.file);
    ASSERT_FALSE(bytes.empty());
    const Decoded back = decode(bytes);
    EXPECT_EQ(back.consumed, bytes.size());
    if (c.value) {
      EXPECT_EQ(describe(back.value), c.value);
    }
    if (c.sameBytesWhenWritten) {
      EXPECT_EQ(encode(back.value), bytes);
    }
  }
  // Written by us, the object differs only where the tree has no undefined and no references.
  const Decoded object = decode(testData("npm/object.amf0"));
  auto members = property_cast<std::shared_ptr<TNamedValueList>>(object.value);
  members->pop_back();  // undefined became null
  Bytes expected = testData("npm/object.amf0");
  expected.erase(expected.end() - 7, expected.end() - 3);  // 00 01 75 06
  EXPECT_EQ(encode(object.value), expected);
}

TEST(Amf0, ReferencesShareTheValue) {
  const Decoded back =
      decode(hex("03 00 01 61 03 00 01 78 00 3F F0 00 00 00 00 00 00 00 00 09 00 01 62 07 00 01 00 00 09"));
  auto list = property_cast<std::shared_ptr<TNamedValueList>>(back.value);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].second, (*list)[1].second);
}

TEST(Amf0, BadInputFailsWithoutAValue) {
  auto nested = [](int levels) {
    std::string bytes;
    for (int i = 0; i < levels; ++i) bytes += "0A 00 00 00 01 ";
    return bytes + "05";
  };
  const std::string tooDeep = nested(kMaxAmfNesting + 1);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"number cut short", "00 3F F0 00"},
      {"boolean without its byte", "01"},
      {"string longer than the input", "02 00 0A 61 62 63 64"},
      {"string length cut short", "02 00"},
      {"long string longer than the input", "0C 00 00 00 10 61"},
      {"object without its end", "03 00 01 61 00 3F F0 00 00 00 00 00 00"},
      {"bare object marker", "03"},
      {"object with a name cut short", "03 00 05 61 62"},
      {"object member that fails", "03 00 01 61 0D 00 00 09"},
      {"reference with no table entry", "07 00 00"},
      {"negative reference", "03 00 01 61 07 80 00 00 00 09"},
      {"reference cut short", "07 00"},
      {"reference to the enclosing object", "03 00 01 61 07 00 00 00 00 09"},
      {"reference to the enclosing array", "0A 00 00 00 01 07 00 00"},
      {"movie clip", "04"},
      {"unsupported 0D", "0D"},
      {"record set", "0E"},
      {"XML document", "0F 00 00 00 00"},
      {"typed object", "10 00 01 61 00 00 09"},
      {"object end on its own", "09"},
      {"marker 12", "12"},
      {"marker 80", "80"},
      {"marker FF", "FF"},
      {"ecma array cut short", "08 00 00 00 01 00 01 61"},
      {"ecma count cut short", "08 00 00"},
      {"strict array count beyond the input", "0A FF FF FF FF 05 05"},
      {"strict array cut short", "0A 00 00 00 02 05"},
      {"date cut short", "0B 40 8F 40 00"},
      {"date without its time zone", "0B 40 8F 40 00 00 00 00 00 FF"},
      {"switch with nothing behind", "11"},
      {"switch to an AMF3 byte array", "11 0C 03 00"},
      {"nesting deeper than the limit", tooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<IPropertyValue> value = str("left over");
    EXPECT_EQ(amfDeserialize(buffer(hex(c.bytes)).get(), value, true), kAmfError);
    EXPECT_EQ(value, nullptr);
  }
  // One level less than the limit is fine.
  const Decoded ok = decode(hex(nested(kMaxAmfNesting)));
  EXPECT_NE(ok.consumed, kAmfError);
}

TEST(Amf0, FailuresAreLoggedWithTheirTexts) {
  LogCapture log;
  std::shared_ptr<IPropertyValue> value;
  amfDeserialize(buffer(hex("0D")).get(), value, true);
  amfDeserialize(buffer(hex("80")).get(), value, true);
  amfDeserialize(buffer(hex("03 00 01 61 10")).get(), value, true);
  amfDeserialize(buffer(hex("08 00 00 00 00 00 01 61 10")).get(), value, true);
  amfDeserialize(buffer(hex("0A 00 00 00 01 10")).get(), value, true);
  amfDeserialize(buffer(hex("0B 00")).get(), value, true);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[amf]: Encountered unsupported amf type <13> while amf deserialization",
                             "[amf]: Encountered unsupported amf type <-128> while amf deserialization",
                             "[amf]: Encountered unsupported amf type <16> while amf deserialization",
                             "[amf]: Encountered error in amf deserialization while parsing object type",
                             "[amf]: Encountered unsupported amf type <16> while amf deserialization",
                             "[amf]: Encountered error in amf deserialization while parsing array type",
                             "[amf]: Encountered unsupported amf type <16> while amf deserialization",
                             "[amf]: Encountered error in amf deserialization while parsing strictArray type",
                             "[amf]: Encountered error in amf deserialization while parsing Date type",
                         }));
}

TEST(Amf0, TypedReaders) {
  // A marker that is not the reader's own fails and leaves the output alone.
  double number = 4;
  EXPECT_EQ(amfDeserialize(buffer(hex("01 01")).get(), number, true), kAmfError);
  EXPECT_EQ(number, 4);
  std::string text = "keep";
  EXPECT_EQ(amfDeserialize(buffer(hex("00 3F F0 00 00 00 00 00 00")).get(), text, true), kAmfError);
  EXPECT_EQ(text, "keep");
  bool flag = false;
  EXPECT_EQ(amfDeserialize(buffer(hex("02 00 00")).get(), flag, true), kAmfError);
  EXPECT_EQ(amfDeserialize(nullptr, flag, true), kAmfError);

  // Null is accepted by the compound readers and leaves the output as it was.
  std::shared_ptr<TNamedValueList> list;
  EXPECT_EQ(amfDeserialize(buffer(hex("05")).get(), list, true), 1u);
  EXPECT_EQ(list, nullptr);
  // An object without properties leaves an empty pointer empty...
  EXPECT_EQ(amfDeserialize(buffer(hex("03 00 00 09")).get(), list, true), 4u);
  EXPECT_EQ(list, nullptr);
  // ...and a list handed in gets the properties appended.
  list = std::make_shared<TNamedValueList>(TNamedValueList{{"first", nullptr}});
  EXPECT_EQ(amfDeserialize(buffer(hex("03 00 01 61 01 01 00 00 09")).get(), list, true), 9u);
  EXPECT_EQ(describeMembers(*list), "first:null,a:true");
  EXPECT_EQ(amfDeserialize(buffer(hex("02 00 00")).get(), list, true), kAmfError);

  std::shared_ptr<TEcmaArray> ecmaArray;
  EXPECT_EQ(amfDeserialize(buffer(hex("08 00 00 00 03 00 00 09")).get(), ecmaArray, true), 8u);
  ASSERT_NE(ecmaArray, nullptr);
  EXPECT_EQ(ecmaArray->m_Count, 3u);
  std::shared_ptr<TStrictArray> strictArray;
  EXPECT_EQ(amfDeserialize(buffer(hex("0A 00 00 00 01 02 00 01 7A")).get(), strictArray, true), 9u);
  ASSERT_NE(strictArray, nullptr);
  EXPECT_EQ(strictArray->m_Values->size(), 1u);
  std::shared_ptr<TDate> when;
  EXPECT_EQ(amfDeserialize(buffer(hex("0B 40 8F 40 00 00 00 00 00 FF C4")).get(), when, true), 11u);
  ASSERT_NE(when, nullptr);
  EXPECT_EQ(when->m_Time, 1000);
  EXPECT_EQ(when->m_TimeZone, -60);
  EXPECT_EQ(amfDeserialize(buffer(hex("0B 40 8F")).get(), when, true), kAmfError);
  EXPECT_EQ(when, nullptr);
}

TEST(Amf0, OneTableAcrossReads) {
  // Two reads that share a table: the second refers to the object of the first.
  auto table = std::make_shared<TValueList>();
  std::shared_ptr<IPropertyValue> first, second;
  ASSERT_EQ(amfDeserialize(buffer(hex("03 00 01 61 01 01 00 00 09")).get(), first, true, table), 9u);
  ASSERT_EQ(amfDeserialize(buffer(hex("07 00 00")).get(), second, true, table), 3u);
  EXPECT_EQ(first, second);
}

TEST(Amf0, WritesIntoAViewAtItsOffset) {
  auto buf = buffer(hex("AA AA AA AA AA AA AA AA"));
  auto view = buf->CreateViewUnique(2, IByteBuffer::kToEnd);
  EXPECT_EQ(amfSerialize(std::string("ab"), view.get(), true), 5u);
  EXPECT_EQ(bytesOf(*buf), hex("AA AA 02 00 02 61 62 AA"));
  // A target made of several blocks is written across them.
  auto segmented = segmentedBuffer(hex("00 00 00 00 00 00"));
  EXPECT_EQ(amfSerialize(std::string("abc"), segmented.get(), true), 6u);
  EXPECT_EQ(bytesOf(*segmented), hex("02 00 03 61 62 63"));
}

TEST(Amf0DeathTest, WritingIntoATooSmallBufferStops) {
  auto small = IByteBuffer::Create(3, nullptr);
  EXPECT_DEATH(amfSerialize(std::string("abc"), small.get(), true), "buffer->Size\\(\\) >= totalSerialSz");
  EXPECT_DEATH(amfSerialize(object({}), small.get(), true), "buffer->Size\\(\\) >= totalSerialSz");
}

TEST(Amf0, IsAmfString) {
  EXPECT_TRUE(IsAmfString(buffer(hex("02 00 00")).get()));
  EXPECT_TRUE(IsAmfString(buffer(hex("0C")).get()));
  EXPECT_FALSE(IsAmfString(buffer(hex("00 02")).get()));
  EXPECT_FALSE(IsAmfString(buffer({}).get()));
  EXPECT_FALSE(IsAmfString(nullptr));
}

}  // namespace
