// Platform helpers: XML documents, the user's language and thread names.
#pragma once

#include "mac/NSXMLDocument.h"

#include <cstddef>
#include <memory>
#include <string>

class CMacUtils {
 public:
  // None for fewer than 3 bytes; a leading UTF-8 byte-order mark is skipped.
  static std::unique_ptr<NSXMLDocument> loadXmlFromBuffer(const std::byte* data, size_t length);
  static std::unique_ptr<NSXMLDocument> loadXmlFromString(const std::wstring& text);
  static std::wstring getLangId();
  // Linux keeps 15 characters of a thread name; longer names are cut there.
  static void setThreadName(const char* name);
};
