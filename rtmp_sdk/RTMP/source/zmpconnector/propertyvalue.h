#pragma once

// The typed value tree that crosses the RTMP client API: call arguments and results, command
// objects, status objects and shared-object slots. Scalars hold their value; compound kinds
// hold a shared pointer to their container so that several owners (and a decoder's reference
// table) can share one container. A null or undefined value is an empty shared pointer.

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "zmpcommon/iinterface.h"
#include "zmpconnector/valuepool.h"

namespace zmp {

// Kind tag of a value. The numbers are fixed: the application prints them. Long, Float, Short
// and Char are for values the application hands in; there is no value class for Long.
enum EPropertyType : std::int32_t {
  kPropertyType_UserDefined = 0,
  kPropertyType_Boolean = 1,
  kPropertyType_Int = 2,
  kPropertyType_Double = 3,
  kPropertyType_Long = 4,
  kPropertyType_Float = 5,
  kPropertyType_Short = 6,
  kPropertyType_Char = 7,
  kPropertyType_String = 8,
  kPropertyType_EcmaArray = 9,
  kPropertyType_StrictArray = 10,
  kPropertyType_Date = 11,
};

template <typename T>
class PropertyValue;

namespace NsZmpConnector::detail {
template <typename T, typename... Args>
std::shared_ptr<PropertyValue<T>> makeValue(Args&&... args);
}  // namespace NsZmpConnector::detail

class IPropertyValue : public virtual IInterface {
 public:
  virtual EPropertyType Type() const = 0;

  // The kind of a value made by this library (a PropertyValue), read without a virtual call;
  // kHeldKind_Foreign for other implementations, which only Type() describes.
  static constexpr std::int32_t kHeldKind_Foreign = -1;
  std::int32_t HeldKind() const { return m_HeldKind; }

 private:
  template <typename T>
  friend class PropertyValue;
  std::int32_t m_HeldKind = kHeldKind_Foreign;
};

using TNamedValue = std::pair<std::string, std::shared_ptr<IPropertyValue>>;
// Object members in the order read or appended; names may repeat, values may be null.
using TNamedValueList = std::vector<TNamedValue>;
using TValueList = std::vector<std::shared_ptr<IPropertyValue>>;

namespace NsZmpCommon::NsAmf {

struct TEcmaArray {
  // The count carried on the wire; not kept in step with the list.
  std::uint32_t m_Count = 0;
  std::shared_ptr<TNamedValueList> m_Properties = NsZmpConnector::detail::makePooled<TNamedValueList>();
};

struct TStrictArray {
  std::uint32_t m_Count = 0;
  std::shared_ptr<TValueList> m_Values = NsZmpConnector::detail::makePooled<TValueList>();
};

struct TDate {
  std::int64_t m_Time = 0;  // milliseconds since 1970-01-01 00:00:00 UTC
  std::int16_t m_TimeZone = 0;
};

}  // namespace NsZmpCommon::NsAmf

namespace NsZmpConnector::detail {

template <typename T>
struct PropertyTag;

template <EPropertyType Tag>
struct PropertyTagIs {
  static constexpr EPropertyType value = Tag;
};

template <>
struct PropertyTag<std::shared_ptr<TNamedValueList>> : PropertyTagIs<kPropertyType_UserDefined> {};
template <>
struct PropertyTag<bool> : PropertyTagIs<kPropertyType_Boolean> {};
template <>
struct PropertyTag<int> : PropertyTagIs<kPropertyType_Int> {};
template <>
struct PropertyTag<double> : PropertyTagIs<kPropertyType_Double> {};
template <>
struct PropertyTag<float> : PropertyTagIs<kPropertyType_Float> {};
template <>
struct PropertyTag<short> : PropertyTagIs<kPropertyType_Short> {};
template <>
struct PropertyTag<char> : PropertyTagIs<kPropertyType_Char> {};
template <>
struct PropertyTag<std::string> : PropertyTagIs<kPropertyType_String> {};
template <>
struct PropertyTag<std::shared_ptr<NsZmpCommon::NsAmf::TEcmaArray>> : PropertyTagIs<kPropertyType_EcmaArray> {};
template <>
struct PropertyTag<std::shared_ptr<NsZmpCommon::NsAmf::TStrictArray>>
    : PropertyTagIs<kPropertyType_StrictArray> {};
template <>
struct PropertyTag<std::shared_ptr<NsZmpCommon::NsAmf::TDate>> : PropertyTagIs<kPropertyType_Date> {};

}  // namespace NsZmpConnector::detail

// The one implementation of IPropertyValue: holds exactly one value of type T. Always made by
// Create, so that the weak self reference is set; the value and its control block are one
// block of the value pool.
template <typename T>
class PropertyValue final : public IPropertyValue, public std::enable_shared_from_this<PropertyValue<T>> {
  struct Key {};

 public:
  static std::shared_ptr<PropertyValue> Create(T value) {
    return NsZmpConnector::detail::makePooled<PropertyValue>(Key{}, std::move(value));
  }

  PropertyValue(Key, T value) : m_Value(std::move(value)) {
    m_HeldKind = NsZmpConnector::detail::PropertyTag<T>::value;
  }

  // The value built in place from `args`, for the decoders: a text read from the input goes
  // straight into its value.
  template <typename... Args>
  PropertyValue(Key, std::in_place_t, Args&&... args) : m_Value(std::forward<Args>(args)...) {
    m_HeldKind = NsZmpConnector::detail::PropertyTag<T>::value;
  }

  EPropertyType Type() const override { return NsZmpConnector::detail::PropertyTag<T>::value; }

  const T& Value() const { return m_Value; }

 private:
  template <typename U, typename... Args>
  friend std::shared_ptr<PropertyValue<U>> NsZmpConnector::detail::makeValue(Args&&... args);

  T m_Value;
};

namespace NsZmpConnector::detail {

// A value made as Create makes it, with the held value built in place.
template <typename T, typename... Args>
std::shared_ptr<PropertyValue<T>> makeValue(Args&&... args) {
  using Key = typename PropertyValue<T>::Key;
  return makePooled<PropertyValue<T>>(Key{}, std::in_place, std::forward<Args>(args)...);
}

}  // namespace NsZmpConnector::detail

// Raised by property_cast when the value is not of a kind the target accepts (or is null).
// Nothing is ever taken out of a value of the wrong kind.
class PropertyCastError : public std::bad_cast {
 public:
  const char* what() const noexcept override { return "property_cast"; }
};

namespace NsZmpConnector::detail {

// The value held by a PropertyValue<T> whose held kind was checked: no virtual call, no cast
// through the virtual base.
template <typename T>
const T& knownHeldValue(const IPropertyValue* raw) {
  return static_cast<const PropertyValue<T>*>(raw)->Value();
}

// The value held by a PropertyValue<T>, by reference. The held kind is checked first, which
// is much cheaper than a cast through the virtual base.
template <typename T>
const T& heldValue(const std::shared_ptr<IPropertyValue>& value) {
  const IPropertyValue* raw = value.get();
  if (raw != nullptr && raw->HeldKind() == PropertyTag<T>::value) {
    return knownHeldValue<T>(raw);
  }
  const auto* held = dynamic_cast<const PropertyValue<T>*>(raw);
  if (held == nullptr) {
    throw PropertyCastError();
  }
  return held->Value();
}

int castToInt(const std::shared_ptr<IPropertyValue>& value);
float castToFloat(const std::shared_ptr<IPropertyValue>& value);
short castToShort(const std::shared_ptr<IPropertyValue>& value);
char castToChar(const std::shared_ptr<IPropertyValue>& value);

// The processor's truncating conversion: NaN and out-of-range values give INT32_MIN.
int truncateToInt32(double value);

}  // namespace NsZmpConnector::detail

// Takes a T out of a value. Text, double, bool and the container pointers need a value of
// exactly that kind; int, float and short also convert a Double, char takes a String's first
// byte, and a value tagged Long is read as an int. Throws PropertyCastError on a mismatch.
template <typename T>
T property_cast(const std::shared_ptr<IPropertyValue>& value) {
  namespace d = NsZmpConnector::detail;
  if constexpr (std::is_same_v<T, int>) {
    return d::castToInt(value);
  } else if constexpr (std::is_same_v<T, float>) {
    return d::castToFloat(value);
  } else if constexpr (std::is_same_v<T, short>) {
    return d::castToShort(value);
  } else if constexpr (std::is_same_v<T, char>) {
    return d::castToChar(value);
  } else {
    return d::heldValue<T>(value);
  }
}

}  // namespace zmp
