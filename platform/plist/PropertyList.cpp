#include "plist/PropertyList.h"

#include <tinyxml2.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace plist {

namespace {

constexpr const char* kDocType =
    "DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"";

struct ScalarTag {
  const char* name;
  PropertyList::Type type;
};
constexpr ScalarTag kScalarTags[] = {
    {"string", PropertyList::Type::kString}, {"integer", PropertyList::Type::kInteger},
    {"real", PropertyList::Type::kReal},     {"date", PropertyList::Type::kDate},
    {"data", PropertyList::Type::kData},
};

const char* tagOf(PropertyList::Type type) {
  for (const auto& tag : kScalarTags) {
    if (tag.type == type) return tag.name;
  }
  return nullptr;
}

}  // namespace

// Turns the element tree into values; the XML library bounds the nesting depth.
class PropertyListReader {
 public:
  static std::optional<PropertyList> read(const tinyxml2::XMLElement& element) {
    const char* name = element.Name();
    if (std::strcmp(name, "dict") == 0) return readDictionary(element);
    if (std::strcmp(name, "array") == 0) {
      PropertyList list(PropertyList::Type::kArray);
      for (auto* child = element.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        auto item = read(*child);
        if (!item) return std::nullopt;
        list.items_.push_back(std::move(*item));
      }
      return list;
    }
    if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
      PropertyList value(PropertyList::Type::kBoolean);
      value.boolean_ = name[0] == 't';
      return value;
    }
    for (const auto& tag : kScalarTags) {
      if (std::strcmp(name, tag.name) == 0) {
        PropertyList value(tag.type);
        const char* text = element.GetText();
        value.text_ = text != nullptr ? text : "";
        return value;
      }
    }
    return std::nullopt;
  }

 private:
  static std::optional<PropertyList> readDictionary(const tinyxml2::XMLElement& element) {
    PropertyList dict(PropertyList::Type::kDictionary);
    for (auto* key = element.FirstChildElement(); key != nullptr; key = key->NextSiblingElement()) {
      auto* value = key->NextSiblingElement();
      if (std::strcmp(key->Name(), "key") != 0 || value == nullptr) return std::nullopt;
      auto item = read(*value);
      if (!item) return std::nullopt;
      const char* text = key->GetText();
      dict.keys_.emplace_back(text != nullptr ? text : "");
      dict.items_.push_back(std::move(*item));
      key = value;
    }
    return dict;
  }
};

namespace {

void print(const PropertyList& value, tinyxml2::XMLPrinter& out) {
  switch (value.type()) {
    case PropertyList::Type::kDictionary:
      out.OpenElement("dict");
      for (std::size_t i = 0; i < value.keys().size(); ++i) {
        out.OpenElement("key");
        out.PushText(value.keys()[i].c_str());
        out.CloseElement();
        print(value.items()[i], out);
      }
      out.CloseElement();
      return;
    case PropertyList::Type::kArray:
      out.OpenElement("array");
      for (const auto& item : value.items()) print(item, out);
      out.CloseElement();
      return;
    case PropertyList::Type::kBoolean:
      out.OpenElement(value.boolValue() ? "true" : "false");
      out.CloseElement();
      return;
    default:
      out.OpenElement(tagOf(value.type()));
      out.PushText(value.text().c_str());
      out.CloseElement();
      return;
  }
}

}  // namespace

PropertyList PropertyList::string(std::string text) {
  PropertyList value(Type::kString);
  value.text_ = std::move(text);
  return value;
}

PropertyList PropertyList::array() { return PropertyList(Type::kArray); }
PropertyList PropertyList::dictionary() { return PropertyList(Type::kDictionary); }

std::optional<PropertyList> PropertyList::parseXml(std::string_view bytes) {
  tinyxml2::XMLDocument document;
  if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) return std::nullopt;
  const auto* root = document.RootElement();
  if (root == nullptr || std::strcmp(root->Name(), "plist") != 0) return std::nullopt;
  const auto* top = root->FirstChildElement();
  if (top == nullptr || top->NextSiblingElement() != nullptr) return std::nullopt;
  return PropertyListReader::read(*top);
}

std::optional<PropertyList> PropertyList::readFile(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > kMaxFileBytes) return std::nullopt;
  return parseXml(bytes);
}

std::string PropertyList::toXml() const {
  tinyxml2::XMLPrinter out;
  out.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
  out.PushUnknown(kDocType);
  out.OpenElement("plist");
  out.PushAttribute("version", "1.0");
  print(*this, out);
  out.CloseElement();
  return std::string(out.CStr(), static_cast<std::size_t>(out.CStrSize() - 1));
}

bool PropertyList::writeFileAtomically(const std::filesystem::path& path) const {
  std::filesystem::path temporary = path;
  temporary += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::string xml = toXml();
    out.write(xml.data(), static_cast<std::streamsize>(xml.size()));
    if (!out.flush()) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) std::filesystem::remove(temporary, ec);
  return !ec;
}

std::optional<std::string> PropertyList::stringValue() const {
  if (type_ != Type::kString) return std::nullopt;
  return text_;
}

PropertyList* PropertyList::find(std::string_view key) {
  if (type_ != Type::kDictionary) return nullptr;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return &items_[i];
  }
  return nullptr;
}

const PropertyList* PropertyList::find(std::string_view key) const {
  return const_cast<PropertyList*>(this)->find(key);
}

std::optional<std::string> PropertyList::stringForKey(std::string_view key) const {
  const PropertyList* value = find(key);
  return value != nullptr ? value->stringValue() : std::nullopt;
}

void PropertyList::set(std::string_view key, PropertyList value) {
  if (type_ != Type::kDictionary) return;
  if (PropertyList* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  keys_.emplace_back(key);
  items_.push_back(std::move(value));
}

}  // namespace plist
