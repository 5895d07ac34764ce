// Values between the meeting page (JSON) and the RTMP server (the library's typed AMF values and
// argument buffers): server arguments, call results and shared-object slots become JSON for page
// events, the page's call parameters become AMF argument buffers. Stateless; any thread.
#pragma once

#include "zmpcommon/bytebuffer.h"
#include "zmpconnector/propertyvalue.h"

#include <json/json.h>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

// "EPropertyType::kPropertyType_Int" and so on; "EPropertyType::<UNKNOWN>" for other numbers.
std::ostream& operator<<(std::ostream& out, const zmp::EPropertyType& type);

// The UTC time text of the page's JSON, then the date's time-zone offset as "+N" or "-N" when it
// is not 0; empty for an empty date.
std::string amfTimeToJsonTime(std::shared_ptr<zmp::NsZmpCommon::NsAmf::TDate>&& date);

class CAmfJsonUtils {
 public:
  // Values nested deeper than this become null, in both directions: the server's own decoder
  // refuses deeper values, and references between decoded values can make a tree far deeper
  // than the bytes it came from.
  static constexpr int kMaxValueDepth = 64;
  // What one conversion from the server may produce, in JSON values plus bytes of text. A value
  // that references earlier values (AMF0 and AMF3 both allow it) repeats them in JSON, so a few
  // bytes could otherwise expand into gigabytes; what lies beyond the budget becomes null.
  static constexpr std::size_t kValueBudgetBase = 64 * 1024;
  static constexpr std::size_t kValueBudgetPerInputByte = 16;
  static constexpr std::size_t kMaxValueBudget = 64 * 1024 * 1024;

  // One value to JSON.
  static Json::Value handlePropertyValue(const std::shared_ptr<zmp::IPropertyValue>& value);
  // Appends the array's elements, converted, to the JSON array `out`.
  static void handlePropertyValue(const std::shared_ptr<zmp::NsZmpCommon::NsAmf::TStrictArray>& array, Json::Value& out);
  // An AMF argument buffer to an object with the members "arg_0", "arg_1", ...; null for an
  // absent, empty or undecodable buffer.
  static Json::Value JSONFromIBuffer(const std::shared_ptr<zmp::IByteBuffer>& buffer);
  // The elements of an array, or the member values of an object in ascending name order, as one
  // AMF value each; no arguments for any other JSON value.
  static std::shared_ptr<zmp::IByteBuffer> serializeNCCallParamsToByteBuffer(const Json::Value& params);
  // The same for the member `key` of `command` (null when absent or when `command` is no object).
  static std::shared_ptr<zmp::IByteBuffer> serializeNCCallParamsToByteBuffer(const std::string& key,
                                                                        const Json::Value& command);
};
