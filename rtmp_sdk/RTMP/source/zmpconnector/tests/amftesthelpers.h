#pragma once

// Byte vectors in and out of IByteBuffer for the codec tests.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zmpcommon/bytebuffer.h"
#include "zmpconnector/propertyvalue.h"

using namespace zmp;

namespace amftest {

using Bytes = std::vector<std::uint8_t>;

// A value of another implementation, described by its tag alone: the library has no value
// class for Long, and tags above 11 are unknown to it.
inline std::shared_ptr<IPropertyValue> tagged(EPropertyType tag) {
  class Tagged final : public IPropertyValue {
   public:
    explicit Tagged(EPropertyType tag) : m_Tag(tag) {}
    EPropertyType Type() const override { return m_Tag; }

   private:
    EPropertyType m_Tag;
  };
  return std::make_shared<Tagged>(tag);
}

// "03 00 01 61" -> bytes; spaces and commas are ignored.
inline Bytes hex(const std::string& text) {
  Bytes out;
  int nibbles = 0;
  std::uint8_t current = 0;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    current = static_cast<std::uint8_t>((current << 4) | v);
    if (++nibbles == 2) {
      out.push_back(current);
      nibbles = 0;
      current = 0;
    }
  }
  return out;
}

inline std::shared_ptr<IByteBuffer> buffer(const Bytes& bytes) {
  auto buf = IByteBuffer::Create(static_cast<unsigned>(bytes.size()), nullptr);
  if (!bytes.empty()) buf->CopyFrom(reinterpret_cast<const std::byte*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  return buf;
}

// The same bytes spread over one block per byte, to exercise segmented input.
inline std::shared_ptr<IByteBuffer> segmentedBuffer(const Bytes& bytes) {
  auto buf = IByteBuffer::Create(0, nullptr);
  for (std::uint8_t b : bytes) {
    auto* block = new std::byte[1]{static_cast<std::byte>(b)};
    buf->Append(block, 1);
  }
  return buf;
}

inline Bytes bytesOf(const IByteBuffer& buf) {
  Bytes out(buf.Size());
  if (!out.empty()) buf.CopyTo(reinterpret_cast<std::byte*>(out.data()), static_cast<unsigned>(out.size()));
  return out;
}

// A file of the test data folder (QUENTH_TEST_DATA), whole.
inline Bytes testData(const std::string& name) {
  const char* folder = std::getenv("QUENTH_TEST_DATA");
#ifdef ZMPCONNECTOR_TEST_DATA
  if (folder == nullptr) folder = ZMPCONNECTOR_TEST_DATA;
#endif
  std::ifstream file(std::string(folder ? folder : "data") + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Texts of every length from 1 to `longest` with a zero byte at every place, and without
// one: fn(length, text, the text up to its first zero byte). The readers scan short and long
// texts differently.
template <typename Fn>
void forEachTextWithAZero(std::size_t longest, Fn&& fn) {
  for (std::size_t n = 1; n <= longest; ++n) {
    for (std::size_t zero = 0; zero <= n; ++zero) {  // n: no zero byte
      SCOPED_TRACE(testing::Message() << n << " bytes, zero at " << zero);
      std::string text(n, 'x');
      if (zero < n) text[zero] = '\0';
      fn(n, text, text.substr(0, zero));
    }
  }
}

inline std::shared_ptr<IPropertyValue> num(double v) { return PropertyValue<double>::Create(v); }
inline std::shared_ptr<IPropertyValue> integer(int v) { return PropertyValue<int>::Create(v); }
inline std::shared_ptr<IPropertyValue> str(std::string v) { return PropertyValue<std::string>::Create(std::move(v)); }
inline std::shared_ptr<IPropertyValue> boolean(bool v) { return PropertyValue<bool>::Create(v); }
inline std::shared_ptr<IPropertyValue> object(TNamedValueList members) {
  return PropertyValue<std::shared_ptr<TNamedValueList>>::Create(std::make_shared<TNamedValueList>(std::move(members)));
}

// A compact text form of a value tree for comparisons: null, true, 1.5 (double), 5i (int),
// "text", {a:1,b:null}, ecma7{a:1}, strict2[1,null], date(1000,-60).
inline std::string describe(const std::shared_ptr<IPropertyValue>& value);

inline std::string describeMembers(const TNamedValueList& list) {
  std::string out;
  for (const auto& [name, member] : list) {
    if (!out.empty()) out += ",";
    out += name + ":" + describe(member);
  }
  return out;
}

inline std::string describe(const std::shared_ptr<IPropertyValue>& value) {
  using namespace NsZmpCommon::NsAmf;
  if (!value) return "null";
  char text[64];
  switch (value->Type()) {
    case kPropertyType_Boolean:
      return property_cast<bool>(value) ? "true" : "false";
    case kPropertyType_Int:
      return std::to_string(property_cast<int>(value)) + "i";
    case kPropertyType_Double:
      std::snprintf(text, sizeof text, "%.17g", property_cast<double>(value));
      return text;
    case kPropertyType_String:
      return "\"" + property_cast<std::string>(value) + "\"";
    case kPropertyType_UserDefined: {
      auto list = property_cast<std::shared_ptr<TNamedValueList>>(value);
      return list ? "{" + describeMembers(*list) + "}" : "{<no list>}";
    }
    case kPropertyType_EcmaArray: {
      auto array = property_cast<std::shared_ptr<TEcmaArray>>(value);
      return "ecma" + std::to_string(array->m_Count) + "{" + describeMembers(*array->m_Properties) + "}";
    }
    case kPropertyType_StrictArray: {
      auto array = property_cast<std::shared_ptr<TStrictArray>>(value);
      std::string out = "strict" + std::to_string(array->m_Count) + "[";
      for (std::size_t i = 0; i < array->m_Values->size(); ++i) {
        out += (i ? "," : "") + describe((*array->m_Values)[i]);
      }
      return out + "]";
    }
    case kPropertyType_Date: {
      auto date = property_cast<std::shared_ptr<TDate>>(value);
      return "date(" + std::to_string(date->m_Time) + "," + std::to_string(date->m_TimeZone) + ")";
    }
    default:
      return "kind" + std::to_string(value->Type());
  }
}

}  // namespace amftest
