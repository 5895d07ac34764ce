#include "mac/NSXMLDocument.h"

#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace pt = boost::property_tree;

std::unique_ptr<NSXMLDocument> NSXMLDocument::initWithXMLString(const std::string& utf8) {
  std::unique_ptr<NSXMLDocument> doc(new NSXMLDocument);
  try {
    std::istringstream in(utf8);
    pt::ptree parsed;
    pt::read_xml(in, parsed, pt::xml_parser::no_comments);
    for (auto& [name, child] : parsed) {
      if (name.empty() || name[0] == '<') continue;
      doc->rootName_ = name;
      doc->tree_.push_back({name, child});
      return doc;
    }
  } catch (const std::exception&) {
  }
  return nullptr;
}

std::vector<NSXMLElement> NSXMLElement::elementsForName(const std::string& name) const {
  std::vector<NSXMLElement> out;
  if (name.empty() || name[0] == '<') return out;
  for (const auto& [childName, child] : *node_) {
    if (childName == name) out.emplace_back(childName, &child);
  }
  return out;
}

std::optional<std::string> NSXMLElement::attributeForName(const std::string& name) const {
  auto attrs = node_->get_child_optional("<xmlattr>");
  if (!attrs) return std::nullopt;
  auto value = attrs->get_child_optional(pt::ptree::path_type(name, '\0'));
  if (!value) return std::nullopt;
  return value->data();
}

std::string NSXMLElement::stringValue() const {
  const std::string& text = node_->data();
  const char* ws = " \t\r\n";
  auto first = text.find_first_not_of(ws);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(ws) - first + 1);
}
