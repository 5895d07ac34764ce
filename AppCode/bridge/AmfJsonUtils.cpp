#include "bridge/AmfJsonUtils.h"

#include "app_base/JsonUtils.h"
#include "app_base/Logger.h"
#include "zmpconnector/zmpconnectorutilities.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

using namespace zmp;

namespace {

using zmp::NsZmpCommon::NsAmf::TDate;
using zmp::NsZmpCommon::NsAmf::TEcmaArray;
using zmp::NsZmpCommon::NsAmf::TStrictArray;

// Members of an argument object are named by their position.
constexpr const char* kArgumentPattern = "arg_{}";

// The value of a PropertyValue<T>, or null when `value` holds something else.
template <typename T>
const T* held(const std::shared_ptr<zmp::IPropertyValue>& value) {
  const auto* property = dynamic_cast<const zmp::PropertyValue<T>*>(value.get());
  return property != nullptr ? &property->Value() : nullptr;
}

std::string undeserialized(zmp::EPropertyType type) {
  std::ostringstream text;
  text << "handlePropertyValue :: Type :: " << type << " Undesirialized";
  return text.str();
}

// One conversion from the server's values to JSON, with its depth limit and its budget.
class CValueToJson {
 public:
  explicit CValueToJson(std::size_t budget) : m_budgetLeft(budget) {}

  Json::Value value(const std::shared_ptr<zmp::IPropertyValue>& property, int depth) {
    if (!property) return Json::Value();
    if (depth > CAmfJsonUtils::kMaxValueDepth || !take(1)) return cutHere();
    const zmp::EPropertyType type = property->Type();
    switch (type) {
      case kPropertyType_UserDefined: {
        const auto* list = held<std::shared_ptr<zmp::TNamedValueList>>(property);
        if (list == nullptr) return Json::Value(undeserialized(type));
        return object(list->get(), depth);
      }
      case kPropertyType_Boolean:
        if (const auto* flag = held<bool>(property)) return Json::Value(*flag);
        break;
      case kPropertyType_Int:
        if (const auto* number = held<int>(property)) return Json::Value(*number);
        break;
      case kPropertyType_Double:
        if (const auto* number = held<double>(property)) {
          return std::isnan(*number) ? Json::Value() : Json::Value(*number);
        }
        break;
      case kPropertyType_String:
        if (const auto* text = held<std::string>(property)) {
          if (!take(text->size())) return cutHere();
          return Json::Value(*text);
        }
        break;
      case kPropertyType_EcmaArray:
        if (const auto* array = held<std::shared_ptr<TEcmaArray>>(property)) {
          if (!*array) return Json::Value();
          return object((*array)->m_Properties.get(), depth);
        }
        break;
      case kPropertyType_StrictArray:
        if (const auto* array = held<std::shared_ptr<TStrictArray>>(property)) {
          if (!*array) return Json::Value();
          Json::Value out(Json::arrayValue);
          elements(**array, out, depth + 1);
          return out;
        }
        break;
      case kPropertyType_Date:
        if (const auto* date = held<std::shared_ptr<TDate>>(property)) {
          return Json::Value(amfTimeToJsonTime(std::shared_ptr<TDate>(*date)));
        }
        break;
      default:
        break;
    }
    return Json::Value(undeserialized(type));
  }

  // Elements follow the single-value rules, except that an object without its member list is
  // the empty text (the page has always seen it so).
  void elements(const TStrictArray& array, Json::Value& out, int depth) {
    if (!array.m_Values) return;
    for (const auto& element : *array.m_Values) {
      if (element && element->Type() == kPropertyType_UserDefined) {
        const auto* list = held<std::shared_ptr<zmp::TNamedValueList>>(element);
        if (list != nullptr && !*list) {
          out.append(Json::Value(""));
          continue;
        }
      }
      out.append(value(element, depth));
    }
  }

  bool cut() const { return m_cut; }

 private:
  Json::Value object(const zmp::TNamedValueList* list, int depth) {
    Json::Value out(Json::objectValue);
    if (list == nullptr) return out;
    for (const auto& [name, member] : *list) {
      if (!take(name.size())) {
        m_cut = true;
        break;
      }
      out[name] = value(member, depth + 1);
    }
    return out;
  }

  bool take(std::size_t cost) {
    if (cost > m_budgetLeft) {
      m_budgetLeft = 0;
      return false;
    }
    m_budgetLeft -= cost;
    return true;
  }

  Json::Value cutHere() {
    m_cut = true;
    return Json::Value();
  }

  std::size_t m_budgetLeft;
  bool m_cut = false;
};

void logCut(const char* operation) {
  CLogger::logString(kLogWarning, fmt::format("{} value from the server cut: deeper than {} levels or larger than "
                                              "its budget",
                                              operation, CAmfJsonUtils::kMaxValueDepth));
}

std::shared_ptr<zmp::IPropertyValue> createPropertyValue(const Json::Value& json, int depth, bool& cut) {
  switch (json.type()) {
    case Json::nullValue:
      return nullptr;
    case Json::intValue: {
      // AMF0 numbers are doubles: an integer outside 32 bits goes as a Double, never wrapped.
      const Json::Int64 number = json.asInt64();
      if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
        return zmp::PropertyValue<int>::Create(static_cast<int>(number));
      }
      return zmp::PropertyValue<double>::Create(static_cast<double>(number));
    }
    case Json::uintValue: {
      const Json::UInt64 number = json.asUInt64();
      if (number <= static_cast<Json::UInt64>(std::numeric_limits<int>::max())) {
        return zmp::PropertyValue<int>::Create(static_cast<int>(number));
      }
      return zmp::PropertyValue<double>::Create(static_cast<double>(number));
    }
    case Json::realValue:
      return zmp::PropertyValue<double>::Create(json.asDouble());
    case Json::stringValue:
      return zmp::PropertyValue<std::string>::Create(json.asString());
    case Json::booleanValue:
      return zmp::PropertyValue<bool>::Create(json.asBool());
    case Json::arrayValue: {
      if (depth >= CAmfJsonUtils::kMaxValueDepth) {
        cut = true;
        return nullptr;
      }
      auto array = std::make_shared<TStrictArray>();
      array->m_Count = json.size();
      array->m_Values->reserve(json.size());
      for (const auto& element : json) array->m_Values->push_back(createPropertyValue(element, depth + 1, cut));
      return zmp::PropertyValue<std::shared_ptr<TStrictArray>>::Create(std::move(array));
    }
    case Json::objectValue: {
      if (depth >= CAmfJsonUtils::kMaxValueDepth) {
        cut = true;
        return nullptr;
      }
      // JsonCpp keeps members ordered by name.
      auto list = std::make_shared<zmp::TNamedValueList>();
      list->reserve(json.size());
      for (auto member = json.begin(); member != json.end(); ++member) {
        list->emplace_back(member.name(), createPropertyValue(*member, depth + 1, cut));
      }
      return zmp::PropertyValue<std::shared_ptr<zmp::TNamedValueList>>::Create(std::move(list));
    }
  }
  return nullptr;
}

std::shared_ptr<zmp::TValueList> serializeNCCallParamsInternal(const Json::Value& params, bool& cut) {
  auto arguments = std::make_shared<zmp::TValueList>();
  if (params.isArray() || params.isObject()) {
    arguments->reserve(params.size());
    for (const auto& element : params) arguments->push_back(createPropertyValue(element, 0, cut));
  }
  return arguments;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const zmp::EPropertyType& type) {
  switch (type) {
    case kPropertyType_UserDefined: return out << "EPropertyType::kPropertyType_UserDefined";
    case kPropertyType_Boolean: return out << "EPropertyType::kPropertyType_Boolean";
    case kPropertyType_Int: return out << "EPropertyType::kPropertyType_Int";
    case kPropertyType_Double: return out << "EPropertyType::kPropertyType_Double";
    case kPropertyType_Long: return out << "EPropertyType::kPropertyType_Long";
    case kPropertyType_Float: return out << "EPropertyType::kPropertyType_Float";
    case kPropertyType_Short: return out << "EPropertyType::kPropertyType_Short";
    case kPropertyType_Char: return out << "EPropertyType::kPropertyType_Char";
    case kPropertyType_String: return out << "EPropertyType::kPropertyType_String";
    case kPropertyType_EcmaArray: return out << "EPropertyType::kPropertyType_EcmaArray";
    case kPropertyType_StrictArray: return out << "EPropertyType::kPropertyType_StrictArray";
    case kPropertyType_Date: return out << "EPropertyType::kPropertyType_Date";
  }
  return out << "EPropertyType::<UNKNOWN>";
}

std::string amfTimeToJsonTime(std::shared_ptr<TDate>&& date) {
  if (!date) return {};
  std::string text = CJsonUtils::unixTimeMSecToJsonTime(date->m_Time);
  const int offset = date->m_TimeZone;
  if (offset > 0) {
    text += fmt::format("+{}", offset);
  } else if (offset < 0) {
    text += fmt::format("-{}", -offset);
  }
  return text;
}

Json::Value CAmfJsonUtils::handlePropertyValue(const std::shared_ptr<zmp::IPropertyValue>& value) {
  CValueToJson conversion(kMaxValueBudget);
  Json::Value out = conversion.value(value, 0);
  if (conversion.cut()) logCut("handlePropertyValue");
  return out;
}

void CAmfJsonUtils::handlePropertyValue(const std::shared_ptr<TStrictArray>& array, Json::Value& out) {
  if (!array) return;
  if (!out.isNull() && !out.isArray()) {
    CLogger::logString(kLogError, "handlePropertyValue elements need an array to append to");
    return;
  }
  CValueToJson conversion(kMaxValueBudget);
  conversion.elements(*array, out, 1);
  if (conversion.cut()) logCut("handlePropertyValue");
}

Json::Value CAmfJsonUtils::JSONFromIBuffer(const std::shared_ptr<zmp::IByteBuffer>& buffer) {
  if (!buffer || buffer->Size() == 0) return Json::Value();
  try {
    const auto arguments = zmp::NsZmpConnector::NsAmf::getDeserializedUserArguments(buffer);
    if (!arguments || arguments->empty()) return Json::Value();
    const std::size_t budget =
        std::min<std::size_t>(kMaxValueBudget, kValueBudgetBase + kValueBudgetPerInputByte * buffer->Size());
    CValueToJson conversion(budget);
    Json::Value out(Json::objectValue);
    for (std::size_t index = 0; index < arguments->size(); ++index) {
      out[fmt::format(kArgumentPattern, index)] = conversion.value((*arguments)[index], 0);
    }
    if (conversion.cut()) logCut("JSONFromIBuffer");
    return out;
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("JSONFromIBuffer failed: {}", error.what()));
    return Json::Value();
  }
}

std::shared_ptr<zmp::IByteBuffer> CAmfJsonUtils::serializeNCCallParamsToByteBuffer(const Json::Value& params) {
  bool cut = false;
  auto buffer = zmp::NsZmpConnector::NsAmf::getSerializedUserArguments(serializeNCCallParamsInternal(params, cut));
  if (cut) {
    CLogger::logString(kLogWarning, fmt::format("serializeNCCallParamsToByteBuffer values deeper than {} levels sent "
                                                "as null",
                                                kMaxValueDepth));
  }
  return buffer;
}

std::shared_ptr<zmp::IByteBuffer> CAmfJsonUtils::serializeNCCallParamsToByteBuffer(const std::string& key,
                                                                              const Json::Value& command) {
  const Json::Value* member = command.isObject() ? command.find(key.data(), key.data() + key.size()) : nullptr;
  return serializeNCCallParamsToByteBuffer(member != nullptr ? *member : Json::Value());
}
