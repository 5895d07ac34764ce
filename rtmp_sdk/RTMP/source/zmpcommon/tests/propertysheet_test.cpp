#include "zmpcommon/propertysheet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "testutil.h"
#include "zmpcommon/bytebuffer.h"

using namespace zmp;

namespace {

using zmptest::AssertionMessage;

enum class EMethod : std::uint32_t { kMethod_Get = 0, kMethod_Post = 7 };

struct Other : IInterface {};

std::size_t StoredIndex(const std::shared_ptr<IPropertySheet>& sheet, EPropertyId id) {
  const auto value = sheet->GetValue(id);
  return value ? value->index() : std::variant_npos;
}

TEST(PropertySheetTest, ValuesRoundTripInTheirFixedAlternatives) {
  auto sheet = createPropertySheet();
  auto buffer = IByteBuffer::Create(3, nullptr);
  setPropertyValue(sheet, EPropertyId::kPropertyId_Data, buffer);
  setPropertyValue(sheet, EPropertyId::kPropertyId_HeadersComplete, true);
  setPropertyValue(sheet, EPropertyId::kPropertyId_Port, -1935);
  setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkSize, 4096u);
  setPropertyValue(sheet, EPropertyId::kPropertyId_HttpMethod, EMethod::kMethod_Post);
  setPropertyValue(sheet, EPropertyId::kPropertyId_BandwidthLimitType, static_cast<unsigned char>(2));
  setPropertyValue(sheet, EPropertyId::kPropertyId_HostName, "media.example");
  setPropertyValue(sheet, EPropertyId::kPropertyId_SessionId, std::string("abc"));

  EXPECT_EQ(StoredIndex(sheet, EPropertyId::kPropertyId_Data), 0u);
  EXPECT_EQ(StoredIndex(sheet, EPropertyId::kPropertyId_HeadersComplete), 1u);
  EXPECT_EQ(StoredIndex(sheet, EPropertyId::kPropertyId_Port), 2u);
  EXPECT_EQ(StoredIndex(sheet, EPropertyId::kPropertyId_ChunkSize), 3u);
  EXPECT_EQ(StoredIndex(sheet, EPropertyId::kPropertyId_HttpMethod), 3u);
  EXPECT_EQ(StoredIndex(sheet, EPropertyId::kPropertyId_BandwidthLimitType), 4u);
  EXPECT_EQ(StoredIndex(sheet, EPropertyId::kPropertyId_HostName), 5u);
  EXPECT_EQ(StoredIndex(sheet, EPropertyId::kPropertyId_SessionId), 5u);

  EXPECT_EQ(getPropertyValue<std::shared_ptr<IByteBuffer>>(sheet, EPropertyId::kPropertyId_Data), buffer);
  EXPECT_TRUE(getPropertyValue<bool>(sheet, EPropertyId::kPropertyId_HeadersComplete));
  EXPECT_EQ(getPropertyValue<int>(sheet, EPropertyId::kPropertyId_Port), -1935);
  EXPECT_EQ(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_ChunkSize), 4096u);
  EXPECT_EQ(getPropertyValue<EMethod>(sheet, EPropertyId::kPropertyId_HttpMethod), EMethod::kMethod_Post);
  EXPECT_EQ(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_HttpMethod), 7u);
  EXPECT_EQ(getPropertyValue<unsigned char>(sheet, EPropertyId::kPropertyId_BandwidthLimitType), 2);
  EXPECT_EQ(getPropertyValue<std::string>(sheet, EPropertyId::kPropertyId_HostName), "media.example");
  EXPECT_EQ(getPropertyValue<std::string>(sheet, EPropertyId::kPropertyId_SessionId), "abc");
}

TEST(PropertySheetTest, WrongTypesAndClasses) {
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_ContentLength, 12);  // an int, not unsigned
  EXPECT_THROW(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_ContentLength),
               std::bad_variant_access);
  EXPECT_THROW(getPropertyValue<std::string>(sheet, EPropertyId::kPropertyId_ContentLength),
               std::bad_variant_access);

  // An object of another class reads as an empty pointer.
  setPropertyValue(sheet, EPropertyId::kPropertyId_Data, std::make_shared<Other>());
  EXPECT_EQ(getPropertyValue<std::shared_ptr<IByteBuffer>>(sheet, EPropertyId::kPropertyId_Data), nullptr);
  EXPECT_NE(getPropertyValue<std::shared_ptr<IInterface>>(sheet, EPropertyId::kPropertyId_Data), nullptr);
}

TEST(PropertySheetTest, ASecondValueReplacesTheFirstOfAnyKind) {
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_StatusCode, 200u);
  setPropertyValue(sheet, EPropertyId::kPropertyId_StatusCode, std::string("200"));
  EXPECT_EQ(StoredIndex(sheet, EPropertyId::kPropertyId_StatusCode), 5u);
  EXPECT_EQ(getPropertyValue<std::string>(sheet, EPropertyId::kPropertyId_StatusCode), "200");
}

TEST(PropertySheetTest, PresenceTest) {
  auto sheet = createPropertySheet();
  EXPECT_FALSE(hasPropertyValue(nullptr, EPropertyId::kPropertyId_Data));
  EXPECT_FALSE(hasPropertyValue(sheet, EPropertyId::kPropertyId_Data));
  EXPECT_FALSE(sheet->GetValue(EPropertyId::kPropertyId_Data).has_value());
  setPropertyValue(sheet, EPropertyId::kPropertyId_Data, std::shared_ptr<IByteBuffer>());
  // A stored empty pointer is still a value.
  EXPECT_TRUE(hasPropertyValue(sheet, EPropertyId::kPropertyId_Data));
  EXPECT_FALSE(hasPropertyValue(sheet, EPropertyId::kPropertyId_Port));
}

using PropertySheetDeathTest = ::testing::Test;

TEST_F(PropertySheetDeathTest, ReadingAnAbsentValueStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto sheet = createPropertySheet();
  EXPECT_DEATH(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_ChunkSize),
               AssertionMessage("false", "[^,]*ipropertysheet\\.h"));
  EXPECT_DEATH(getPropertyValue<int>(nullptr, EPropertyId::kPropertyId_Port), AssertionMessage("false"));
}

}  // namespace
