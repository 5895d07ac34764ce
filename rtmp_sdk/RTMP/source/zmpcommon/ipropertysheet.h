#pragma once

// Property sheets: the typed payload of an event, a small map from EPropertyId to a value.
// Writers use setPropertyValue, readers getPropertyValue/hasPropertyValue; the mapping from
// C++ types to the value's alternatives is fixed (see PropertySheetValue).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "zmpcommon/iinterface.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

enum class EPropertyId : std::uint32_t {
  kPropertyId_Data = 0,
  kPropertyId_StreamId = 1,
  kPropertyId_ChunkStreamId = 2,
  kPropertyId_ChunkSize = 3,
  kPropertyId_WindowSize = 4,
  kPropertyId_Bandwidth = 5,
  kPropertyId_PeerBandwidth = 6,
  kPropertyId_BandwidthLimitType = 7,
  kPropertyId_AckSequenceNumber = 8,
  kPropertyId_PingTimestamp = 9,
  kPropertyId_PingTimeout = 10,
  kPropertyId_NetworkIO = 11,
  kPropertyId_Channel = 12,
  kPropertyId_BufferLength = 13,
  kPropertyId_HostName = 14,
  kPropertyId_Port = 15,
  kPropertyId_HttpSession = 17,
  kPropertyId_HttpMethod = 18,
  kPropertyId_HttpCommand = 19,
  kPropertyId_SessionId = 20,
  kPropertyId_SequenceNumber = 21,
  kPropertyId_HttpVersion = 22,
  kPropertyId_StatusCode = 23,
  kPropertyId_ContentLength = 25,
  kPropertyId_ContentType = 26,
  kPropertyId_Connection = 27,
  kPropertyId_CacheControl = 28,
  kPropertyId_UserAgent = 29,
  kPropertyId_Server = 30,
  kPropertyId_StatusByte = 31,
  kPropertyId_ReceiveTime = 33,
  kPropertyId_HeadersComplete = 34,
  kPropertyId_ConnectionSession = 35,
};

// The alternatives and their order are fixed: 0 object, 1 bool, 2 int, 3 unsigned (also every
// enumeration), 4 unsigned char, 5 text.
using PropertySheetValue =
    std::variant<std::shared_ptr<IInterface>, bool, int, unsigned int, unsigned char, std::string>;

class IPropertySheet : public virtual IInterface {
 public:
  virtual std::optional<PropertySheetValue> GetValue(EPropertyId id) const = 0;
  // Replaces any earlier value under `id`, of whatever kind.
  virtual void SetValue(EPropertyId id, PropertySheetValue value) = 0;
};

std::shared_ptr<IPropertySheet> createPropertySheet();

namespace property_detail {

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
  using Element = T;
};

// The alternative a value of type T is stored as and read from.
template <typename T>
using Stored = std::conditional_t<
    IsSharedPtr<T>::value, std::shared_ptr<IInterface>,
    std::conditional_t<std::is_enum_v<T>, unsigned int,
                       std::conditional_t<std::is_convertible_v<T, std::string> &&
                                              !std::is_arithmetic_v<T>,
                                          std::string, T>>>;

}  // namespace property_detail

template <typename T>
void setPropertyValue(const std::shared_ptr<IPropertySheet>& sheet, EPropertyId id, T&& value) {
  using Value = std::remove_cvref_t<T>;
  using Stored = property_detail::Stored<std::decay_t<Value>>;
  static_assert(std::is_constructible_v<PropertySheetValue, std::in_place_type_t<Stored>, Stored>,
                "no property alternative for this type");
  ZMP_ASSERT(sheet);
  if constexpr (std::is_enum_v<Value>) {
    sheet->SetValue(id, PropertySheetValue(std::in_place_type<Stored>, static_cast<Stored>(value)));
  } else {
    sheet->SetValue(id, PropertySheetValue(std::in_place_type<Stored>, std::forward<T>(value)));
  }
}

// Reads the value under `id` as T. An absent value is a programming error; a value stored as
// another alternative throws std::bad_variant_access; an object of another class gives an
// empty pointer.
template <typename T>
T getPropertyValue(const std::shared_ptr<IPropertySheet>& sheet, EPropertyId id) {
  using Stored = property_detail::Stored<T>;
  std::optional<PropertySheetValue> value;
  if (sheet) value = sheet->GetValue(id);
  if (!value) ZMP_ASSERT(false);
  if constexpr (property_detail::IsSharedPtr<T>::value) {
    using Element = typename property_detail::IsSharedPtr<T>::Element;
    return std::dynamic_pointer_cast<Element>(std::get<Stored>(*value));
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(std::get<Stored>(*value));
  } else {
    return std::get<Stored>(std::move(*value));
  }
}

inline bool hasPropertyValue(const std::shared_ptr<IPropertySheet>& sheet, EPropertyId id) {
  return sheet && sheet->GetValue(id).has_value();
}

}  // namespace zmp
