#include "zmpconnector/propertyvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "amftesthelpers.h"

using namespace zmp;

namespace {

using namespace amftest;
using NsZmpCommon::NsAmf::TDate;
using NsZmpCommon::NsAmf::TEcmaArray;
using NsZmpCommon::NsAmf::TStrictArray;

TEST(PropertyValue, TypeTagsAreTheFixedNumbers) {
  EXPECT_EQ(PropertyValue<bool>::Create(true)->Type(), 1);
  EXPECT_EQ(PropertyValue<int>::Create(1)->Type(), 2);
  EXPECT_EQ(PropertyValue<double>::Create(1)->Type(), 3);
  EXPECT_EQ(PropertyValue<float>::Create(1)->Type(), 5);
  EXPECT_EQ(PropertyValue<short>::Create(1)->Type(), 6);
  EXPECT_EQ(PropertyValue<char>::Create('a')->Type(), 7);
  EXPECT_EQ(PropertyValue<std::string>::Create("a")->Type(), 8);
  EXPECT_EQ(object({})->Type(), 0);
  EXPECT_EQ(PropertyValue<std::shared_ptr<TEcmaArray>>::Create(std::make_shared<TEcmaArray>())->Type(), 9);
  EXPECT_EQ(PropertyValue<std::shared_ptr<TStrictArray>>::Create(std::make_shared<TStrictArray>())->Type(), 10);
  EXPECT_EQ(PropertyValue<std::shared_ptr<TDate>>::Create(std::make_shared<TDate>())->Type(), 11);
}

TEST(PropertyValue, CreateSetsTheWeakSelfReference) {
  auto value = PropertyValue<int>::Create(3);
  EXPECT_EQ(value->shared_from_this(), value);
  // Property values keep the root's empty sharedPtr.
  EXPECT_EQ(value->sharedPtr(), nullptr);
}

TEST(PropertyCast, NumericTargetsConvertDoubles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    int asInt;
    short asShort;
  } cases[] = {
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {nan, std::numeric_limits<int>::min(), 0},
      {70000.0, 70000, 4464},
      {-1.0, -1, -1},
      {3e9, std::numeric_limits<int>::min(), 0},
      {-2147483648.0, std::numeric_limits<int>::min(), 0},
      {2147483647.0, 2147483647, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(property_cast<int>(num(c.in)), c.asInt);
    EXPECT_EQ(property_cast<short>(num(c.in)), c.asShort);
  }
  EXPECT_EQ(property_cast<float>(num(0.1)), 0.1f);
  EXPECT_EQ(property_cast<float>(num(1e300)), std::numeric_limits<float>::infinity());
  EXPECT_EQ(property_cast<float>(num(-1e300)), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(property_cast<float>(num(nan))));
}

TEST(PropertyCast, OwnKindsAreReturnedAsHeld) {
  EXPECT_EQ(property_cast<int>(integer(7)), 7);
  EXPECT_EQ(property_cast<short>(PropertyValue<short>::Create(-5)), -5);
  EXPECT_EQ(property_cast<float>(PropertyValue<float>::Create(1.5f)), 1.5f);
  EXPECT_EQ(property_cast<char>(PropertyValue<char>::Create('q')), 'q');
  EXPECT_EQ(property_cast<char>(str("xyz")), 'x');
  EXPECT_EQ(property_cast<char>(str("")), '\0');
  EXPECT_EQ(property_cast<std::string>(str("abc")), "abc");
  EXPECT_TRUE(property_cast<bool>(boolean(true)));
}

TEST(PropertyCast, MismatchReportsAndNeverReinterprets) {
  EXPECT_THROW(property_cast<std::string>(num(1)), PropertyCastError);
  EXPECT_THROW(property_cast<double>(integer(1)), PropertyCastError);
  EXPECT_THROW(property_cast<bool>(integer(1)), PropertyCastError);
  EXPECT_THROW(property_cast<int>(str("1")), PropertyCastError);
  EXPECT_THROW(property_cast<int>(nullptr), PropertyCastError);
  // A value tagged Long is read through the int target: a value of another class is not
  // reinterpreted, whatever its tag says.
  EXPECT_THROW(property_cast<int>(tagged(kPropertyType_Long)), PropertyCastError);
  EXPECT_THROW(property_cast<float>(tagged(kPropertyType_Long)), PropertyCastError);
  EXPECT_THROW(property_cast<char>(num(65)), PropertyCastError);
  EXPECT_THROW(property_cast<std::shared_ptr<TNamedValueList>>(str("a")), PropertyCastError);
  EXPECT_THROW(property_cast<std::shared_ptr<TEcmaArray>>(object({})), PropertyCastError);
  try {
    property_cast<double>(str("a"));
  } catch (const PropertyCastError& e) {
    EXPECT_STREQ(e.what(), "property_cast");
  }
}

TEST(PropertyValue, ContainersStartEmptyButPresent) {
  TEcmaArray ecma;
  TStrictArray strict;
  TDate date;
  EXPECT_EQ(ecma.m_Count, 0u);
  ASSERT_NE(ecma.m_Properties, nullptr);
  EXPECT_TRUE(ecma.m_Properties->empty());
  EXPECT_EQ(strict.m_Count, 0u);
  ASSERT_NE(strict.m_Values, nullptr);
  EXPECT_TRUE(strict.m_Values->empty());
  EXPECT_EQ(date.m_Time, 0);
  EXPECT_EQ(date.m_TimeZone, 0);
}

TEST(PropertyValue, CopiesOfACompoundShareTheContainer) {
  auto first = object({});
  auto second = first;
  property_cast<std::shared_ptr<TNamedValueList>>(first)->emplace_back("a", num(1));
  EXPECT_EQ(property_cast<std::shared_ptr<TNamedValueList>>(second)->size(), 1u);
}

}  // namespace
