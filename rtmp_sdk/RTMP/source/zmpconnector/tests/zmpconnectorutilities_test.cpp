#include "zmpconnector/zmpconnectorutilities.h"

#include <gtest/gtest.h>

#include "amftesthelpers.h"

using namespace zmp;

namespace {

using namespace amftest;
using namespace NsZmpConnector::NsAmf;

std::string describeList(const std::shared_ptr<TValueList>& list) {
  if (!list) return "<none>";
  std::string out;
  for (const auto& value : *list) out += (out.empty() ? "" : ",") + describe(value);
  return "[" + out + "]";
}

TEST(UserArguments, EncodesValuesBackToBack) {
  auto list = std::make_shared<TValueList>(TValueList{str("a"), num(1.0), nullptr});
  auto encoded = getSerializedUserArguments(list);
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(bytesOf(*encoded), hex("02 00 01 61 00 3F F0 00 00 00 00 00 00 05"));

  auto empty = getSerializedUserArguments(std::make_shared<TValueList>());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Size(), 0u);
}

TEST(UserArgumentsDeathTest, AMissingListStops) {
  EXPECT_DEATH(getSerializedUserArguments(nullptr), "arguments");
}

TEST(UserArguments, DecodesNonNullValuesInOrder) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* values;
  } cases[] = {
      {"null between values is dropped", "02 00 01 61 05 00 3F F0 00 00 00 00 00 00", "[\"a\",1]"},
      {"only a null", "05", "[]"},
      {"undefined dropped too", "06 01 00", "[false]"},
      {"reference to an earlier argument", "03 00 01 61 01 01 00 00 09 07 00 00", "[{a:true},{a:true}]"},
      {"stops at an unsupported value", "02 00 01 61 0D 02 00 01 62", "[\"a\"]"},
      {"stops at a truncated value", "01 01 02 00 09 61", "[true]"},
      {"AMF3 values", "11 06 03 61 11 04 07", "[\"a\",7i]"},
      // Each AMF3 value has tables of its own: the second can not name the first's string.
      {"AMF3 references stay inside their value", "11 06 03 61 11 06 00", "[\"a\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describeList(getDeserializedUserArguments(buffer(hex(c.bytes)))), c.values);
  }
  EXPECT_EQ(getDeserializedUserArguments(buffer({})), nullptr);
  EXPECT_EQ(getDeserializedUserArguments(nullptr), nullptr);

  auto shared = getDeserializedUserArguments(buffer(hex("03 00 01 61 01 01 00 00 09 07 00 00")));
  ASSERT_EQ(shared->size(), 2u);
  EXPECT_EQ((*shared)[0], (*shared)[1]);
}

TEST(UserArguments, RoundTripOfNestedValues) {
  auto inner = object({{"level", str("status")}, {"code", str("NetStream.Play.Start")}});
  auto list = std::make_shared<TValueList>(TValueList{
      str("onStatus"), num(0), inner, boolean(false), integer(-3), object({{"deep", object({{"x", nullptr}})}})});
  auto back = getDeserializedUserArguments(getSerializedUserArguments(list));
  EXPECT_EQ(describeList(back),
            "[\"onStatus\",0,{level:\"status\",code:\"NetStream.Play.Start\"},false,-3,{deep:{x:null}}]");
}

}  // namespace
