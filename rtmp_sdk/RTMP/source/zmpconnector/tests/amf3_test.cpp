#include "zmpconnector/amf3.h"

#include <gtest/gtest.h>

#include "amftesthelpers.h"

using namespace zmp;

namespace {

using namespace amftest;
using NsZmpCommon::NsAmf::TEcmaArray;
using NsZmpConnector::NsAmf::kAmfError;
using NsZmpConnector::NsAmf::kMaxAmfNesting;
using NsZmpConnector::NsAmf3::CAmf3Parser;

struct Parsed {
  std::uint32_t consumed;
  std::shared_ptr<IPropertyValue> value;
};

Parsed parse(const Bytes& bytes) {
  Parsed out{};
  out.consumed = CAmf3Parser::parse(buffer(bytes), out.value);
  return out;
}

std::string u29(std::uint32_t value) {
  char text[32];
  if (value < 0x80) {
    std::snprintf(text, sizeof text, "%02X", value);
  } else if (value < 0x4000) {
    std::snprintf(text, sizeof text, "%02X %02X", 0x80 | (value >> 7), value & 0x7F);
  } else if (value < 0x200000) {
    std::snprintf(text, sizeof text, "%02X %02X %02X", 0x80 | (value >> 14), 0x80 | ((value >> 7) & 0x7F),
                  value & 0x7F);
  } else {
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", 0x80 | (value >> 22), 0x80 | ((value >> 15) & 0x7F),
                  0x80 | ((value >> 8) & 0x7F), value & 0xFF);
  }
  return text;
}

TEST(Amf3, DecodesEveryReadKind) {
  struct Case {
    const char* name;
    const char* bytes;
    std::uint32_t consumed;
    const char* value;
  } cases[] = {
      {"undefined", "00", 1, "null"},
      {"null", "01", 1, "null"},
      {"false", "02", 1, "false"},
      {"true", "03", 1, "true"},
      {"integer one byte", "04 05", 2, "5i"},
      {"integer 127", "04 7F", 2, "127i"},
      {"integer two bytes", "04 81 00", 3, "128i"},
      {"largest integer", "04 BF FF FF FF", 5, "268435455i"},
      {"integer -1", "04 FF FF FF FF", 5, "-1i"},
      {"smallest integer", "04 C0 80 80 00", 5, "-268435456i"},
      {"double", "05 3F F0 00 00 00 00 00 00", 9, "1"},
      {"string", "06 07 61 62 63", 5, "\"abc\""},
      {"empty string", "06 01", 2, "\"\""},
      {"string with a zero byte", "06 07 61 00 63", 5, "\"a\""},
      {"date", "08 01 40 8F 44 00 00 00 00 00", 10, "date(1000,0)"},
      {"dense array", "09 05 01 04 01 04 02", 7, "ecma0{_1:1i,_2:2i}"},
      {"associative array", "09 01 03 61 04 01 01", 7, "ecma0{a:1i}"},
      {"mixed array", "09 03 03 6B 02 01 03", 7, "ecma0{k:false,_1:true}"},
      {"dynamic object", "0A 0B 01 03 61 04 05 01", 8, "{a:5i}"},
      {"sealed object", "0A 13 01 03 61 04 05", 7, "{a:5i}"},
      {"sealed and dynamic object", "0A 2B 01 03 61 03 62 04 01 04 02 03 63 02 01", 15, "{a:1i,b:2i,c:false}"},
      {"typed object drops its class name", "0A 13 07 63 6F 6D 03 61 01", 9, "{a:null}"},
      {"empty object", "0A 0B 01 01", 4, "{}"},
      // Members on both sides of a nested object's stay in their own lists, in order.
      {"nested dynamic objects", "0A 0B 01 03 61 04 01 03 6F 0A 0B 01 03 62 04 02 03 63 04 03 01 03 64 02 01", 25,
       "{a:1i,o:{b:2i,c:3i},d:false}"},
      {"nested associative arrays", "09 01 03 61 09 01 03 62 04 01 01 03 63 02 01", 15, "ecma0{a:ecma0{b:1i},c:false}"},
      {"string reference", "09 05 01 06 07 61 62 63 06 00", 10, "ecma0{_1:\"abc\",_2:\"abc\"}"},
      // The empty string takes no table entry, so "a" is entry 0.
      {"empty string is not referenced", "09 07 01 06 01 06 03 61 06 00", 10, "ecma0{_1:\"\",_2:\"a\",_3:\"a\"}"},
      // The array is entry 0 of the object table, the object entry 1.
      {"object reference", "09 05 01 0A 0B 01 01 0A 02", 9, "ecma0{_1:{},_2:{}}"},
      {"date reference", "09 05 01 08 01 40 8F 40 00 00 00 00 00 08 02", 15,
       "ecma0{_1:date(1000,0),_2:date(1000,0)}"},
      {"array reference", "09 05 01 09 01 01 09 02", 8, "ecma0{_1:ecma0{},_2:ecma0{}}"},
      {"dynamic traits reference", "09 05 01 0A 0B 01 03 6B 04 01 01 0A 01 00 04 02 01", 17,
       "ecma0{_1:{k:1i},_2:{k:2i}}"},
      {"sealed traits reference", "09 05 01 0A 13 01 03 61 04 05 0A 01 04 06", 14, "ecma0{_1:{a:5i},_2:{a:6i}}"},
      {"class name by reference", "09 05 01 0A 13 03 78 03 61 04 01 0A 13 02 03 62 04 02", 18,
       "ecma0{_1:{a:1i},_2:{b:2i}}"},
      {"trailing bytes stay unread", "04 05 FF FF", 2, "5i"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed got = parse(hex(c.bytes));
    EXPECT_EQ(got.consumed, c.consumed);
    EXPECT_EQ(describe(got.value), c.value);
    std::shared_ptr<IPropertyValue> segmented;
    EXPECT_EQ(CAmf3Parser::parse(segmentedBuffer(hex(c.bytes)), segmented), c.consumed);
    EXPECT_EQ(describe(segmented), c.value);
  }
}

// Values written by an independent encoder (see data/npm/README.md).
// In-line texts and their table entries end at the first zero byte.
TEST(Amf3, TextsEndAtTheirFirstZeroByteAtEveryLength) {
  forEachTextWithAZero(40, [](std::size_t n, const std::string& text, const std::string& expected) {
    const std::string quoted = "\"" + expected + "\"";
    // A dense array of the text and a reference to it.
    Bytes bytes{0x09, 0x05, 0x01, 0x06, static_cast<std::uint8_t>(n << 1 | 1)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0x06);
    bytes.push_back(0x00);
    const Parsed parsed = parse(bytes);
    EXPECT_EQ(parsed.consumed, bytes.size());
    EXPECT_EQ(describe(parsed.value), "ecma0{_1:" + quoted + ",_2:" + quoted + "}");
  });
}

TEST(Amf3, ReadsWhatAnotherEncoderWrote) {
  std::string deep = "{leaf:\"end\"}";
  for (int i = 0; i < 10; ++i) deep = "{down:" + deep + "}";
  struct Case {
    const char* file;
    std::string value;
  } cases[] = {
      {"connect.amf3",
       "{app:\"live\",zorvelVer:\"LNX 5,1,0,0\",tcUrl:\"rtmp://127.0.0.1/live\",fpad:false,capabilities:239i,"
       "audioCodecs:3575i,videoCodecs:252i,videoFunction:1i,objectEncoding:3i}"},
      {"shared-reference.amf3", "{a:{x:1i},b:{x:1i}}"},
      {"dense-array.amf3", "ecma0{_1:1i,_2:\"two\",_3:3.5,_4:null,_5:true}"},
      {"mixed-array.amf3", "ecma0{Key:\"Value\",_1:1i,_2:2i}"},
      {"numbers.amf3", "ecma0{_1:-1i,_2:268435455i,_3:268435456,_4:-268435457,_5:2.5,_6:0i}"},
      {"strings.amf3", "ecma0{_1:\"h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93\",_2:\"repeat\",_3:\"repeat\",_4:\"\"}"},
      {"dates.amf3", "{p:date(1000,0),q:date(1000,0)}"},
      {"anonymous-objects.amf3", "ecma0{_1:{k:1i},_2:{k:2i},_3:{}}"},
      {"empty-containers.amf3", "{o:{},a:ecma0{},s:\"\"}"},
      {"deep.amf3", deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = testData(std::string("npm/") + c.file);
    ASSERT_FALSE(bytes.empty());
    const Parsed got = parse(bytes);
    EXPECT_EQ(got.consumed, bytes.size());
    EXPECT_EQ(describe(got.value), c.value);
  }
  // Kinds that have no place in the value tree are refused, not skipped over.
  for (const char* file : {"dictionary.amf3", "byte-array.amf3"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = testData(std::string("npm/") + file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(parse(bytes).consumed, kAmfError);
  }
  const Parsed shared = parse(testData("npm/shared-reference.amf3"));
  auto members = property_cast<std::shared_ptr<TNamedValueList>>(shared.value);
  EXPECT_EQ((*members)[0].second, (*members)[1].second);
}

TEST(Amf3, ReferencesShareTheValue) {
  const Parsed got = parse(hex("09 05 01 0A 0B 01 01 0A 02"));
  auto list = property_cast<std::shared_ptr<TEcmaArray>>(got.value)->m_Properties;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].second, (*list)[1].second);
  // Arrays read in AMF3 keep the count 0, as nothing carries one.
  EXPECT_EQ(property_cast<std::shared_ptr<TEcmaArray>>(got.value)->m_Count, 0u);
}

TEST(Amf3, BadInputFailsWithoutAValue) {
  auto nestedArrays = [](int levels) {
    std::string bytes;
    for (int i = 0; i < levels; ++i) bytes += "09 03 01 ";
    return bytes + "01";
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"integer cut short", "04 80"},
      {"integer without its fourth byte", "04 FF FF FF"},
      {"double cut short", "05 3F F0 00"},
      {"string longer than the input", "06 07 61"},
      {"string header cut short", "06 81"},
      {"string reference with an empty table", "06 00"},
      {"string reference past the table", "09 05 01 06 03 61 06 02"},
      {"date cut short", "08 01 40 8F"},
      {"date reference with an empty table", "08 00"},
      {"date reference to an array", "09 03 01 08 00"},
      {"array count beyond the input", "09 " + u29(0x0FFFFFFF) + " 01 01"},
      {"array cut short", "09 03"},
      {"array without the end of its keys", "09 01 03 61 04 01"},
      {"array reference past the table", "09 00"},
      {"object reference past the table", "09 05 01 0A 0B 01 01 0A 06"},
      {"object reference to a date", "09 05 01 08 01 40 8F 40 00 00 00 00 00 0A 02"},
      {"object referring to itself", "0A 0B 01 03 61 0A 00 01"},
      {"array referring to itself", "09 03 01 09 00"},
      {"traits reference with no traits", "0A 01"},
      {"traits reference past the table", "09 05 01 0A 0B 01 01 0A 05"},
      {"externalizable object", "0A 07 07 61 62 63 02"},
      {"sealed count beyond the input", "0A " + u29(0x1FFFFFF3) + " 01 03 61"},
      {"sealed names cut short", "0A 23 01 03 61"},
      {"sealed values cut short", "0A 23 01 03 61 03 62 04 01"},
      {"dynamic object without its end", "0A 0B 01 03 61 04 01"},
      {"dynamic member value fails", "0A 0B 01 03 61 0C 01 01"},
      {"XML document", "07 03 61"},
      {"XML", "0B 03 61"},
      {"byte array", "0C 03 00"},
      {"int vector", "0D 03 00 00 00 00 00 01"},
      {"object vector", "10 01 00 01"},
      {"dictionary", "11 01 00"},
      {"marker 12", "12"},
      {"marker FF", "FF"},
      {"nesting deeper than the limit", nestedArrays(kMaxAmfNesting + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed got = parse(hex(c.bytes));
    EXPECT_EQ(got.consumed, kAmfError);
    EXPECT_EQ(got.value, nullptr);
  }
  EXPECT_EQ(parse(hex(nestedArrays(kMaxAmfNesting))).consumed, 3u * kMaxAmfNesting + 1);
}

}  // namespace
