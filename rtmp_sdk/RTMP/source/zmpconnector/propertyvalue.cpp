#include "zmpconnector/propertyvalue.h"

#include <cmath>
#include <limits>

namespace zmp {

namespace NsZmpConnector::detail {

int truncateToInt32(double value) {
  // Matches the processor's truncating conversion, which yields the "integer indefinite"
  // value for NaN and for anything outside the 32-bit range.
  if (std::isnan(value) || value <= -2147483649.0 || value >= 2147483648.0) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}

namespace {

EPropertyType typeOf(const std::shared_ptr<IPropertyValue>& value) {
  if (!value) {
    throw PropertyCastError();
  }
  return value->Type();
}

// Nearest float, with overflow to infinity as in IEEE rounding; a plain conversion of a double
// beyond the float range is undefined.
float roundToFloat(double value) {
  constexpr double kMaxFloat = std::numeric_limits<float>::max();
  constexpr double kOverflow = 0x1p128 - 0x1p103;  // halfway between the largest float and 2^128
  const double magnitude = std::fabs(value);
  if (std::isnan(value) || magnitude <= kMaxFloat) {
    return static_cast<float>(value);
  }
  const float clamped = magnitude >= kOverflow ? std::numeric_limits<float>::infinity()
                                               : std::numeric_limits<float>::max();
  return value < 0 ? -clamped : clamped;
}

}  // namespace

int castToInt(const std::shared_ptr<IPropertyValue>& value) {
  if (typeOf(value) == kPropertyType_Double) {
    return truncateToInt32(heldValue<double>(value));
  }
  // A value tagged Long is read through the int target as well, as the writer reads it.
  return heldValue<int>(value);
}

float castToFloat(const std::shared_ptr<IPropertyValue>& value) {
  if (typeOf(value) == kPropertyType_Double) {
    return roundToFloat(heldValue<double>(value));
  }
  return heldValue<float>(value);
}

short castToShort(const std::shared_ptr<IPropertyValue>& value) {
  if (typeOf(value) == kPropertyType_Double) {
    const auto wide = static_cast<std::uint32_t>(truncateToInt32(heldValue<double>(value)));
    return static_cast<short>(static_cast<std::uint16_t>(wide & 0xFFFFu));
  }
  return heldValue<short>(value);
}

char castToChar(const std::shared_ptr<IPropertyValue>& value) {
  if (typeOf(value) == kPropertyType_String) {
    const std::string& text = heldValue<std::string>(value);
    return text.empty() ? '\0' : text.front();
  }
  return heldValue<char>(value);
}

}  // namespace NsZmpConnector::detail

}  // namespace zmp
