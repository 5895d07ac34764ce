// A read-only XML document: root element, child elements by name, attributes and element text.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSXMLElement {
 public:
  NSXMLElement(std::string name, const boost::property_tree::ptree* node) : name_(std::move(name)), node_(node) {}

  const std::string& name() const { return name_; }
  // The direct child elements of that name, in document order.
  std::vector<NSXMLElement> elementsForName(const std::string& name) const;
  std::optional<std::string> attributeForName(const std::string& name) const;
  // The element's own text, trimmed of surrounding white space.
  std::string stringValue() const;

 private:
  std::string name_;
  const boost::property_tree::ptree* node_;
};

class NSXMLDocument {
 public:
  // None when the text is not well-formed XML or has no root element.
  static std::unique_ptr<NSXMLDocument> initWithXMLString(const std::string& utf8);

  NSXMLElement rootElement() const { return NSXMLElement(rootName_, &tree_.front().second); }

 private:
  NSXMLDocument() = default;
  boost::property_tree::ptree tree_;
  std::string rootName_;
};
