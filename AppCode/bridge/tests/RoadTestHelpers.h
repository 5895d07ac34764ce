// Small helpers of the RTMP road's tests: JSON from text, byte buffers from strings and back,
// and AMF0 values written by hand from the format, so that the library's writer and reader are
// checked by something other than each other.
#pragma once

#include "zmpcommon/bytebuffer.h"

#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zmp;

namespace roadtest {

inline Json::Value ParseJson(const std::string& text) {
  Json::Value out;
  std::istringstream in(text);
  in >> out;
  return out;
}

inline std::shared_ptr<IByteBuffer> Buffer(const std::string& bytes) {
  auto buffer = IByteBuffer::Create(static_cast<unsigned>(bytes.size()));
  if (!bytes.empty()) {
    buffer->CopyFrom(reinterpret_cast<const std::byte*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  }
  return buffer;
}

inline std::string Bytes(const std::shared_ptr<IByteBuffer>& buffer) {
  std::string out(buffer ? buffer->Size() : 0, '\0');
  if (!out.empty()) buffer->CopyTo(reinterpret_cast<std::byte*>(out.data()), static_cast<unsigned>(out.size()));
  return out;
}

inline std::string Amf0Number(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::string out(1, '\x00');
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
  return out;
}

inline std::string Amf0String(const std::string& text) {
  return std::string("\x02", 1) + static_cast<char>(text.size() >> 8) + static_cast<char>(text.size() & 0xFF) + text;
}

inline std::string Amf0Bool(bool value) { return std::string("\x01", 1) + (value ? '\x01' : '\x00'); }

inline std::string Amf0Reference(unsigned index) {
  return std::string("\x07", 1) + static_cast<char>(index >> 8) + static_cast<char>(index & 0xFF);
}

// At most 255 elements.
inline std::string Amf0StrictArray(const std::vector<std::string>& elements) {
  std::string out("\x0A\x00\x00\x00", 4);
  out.push_back(static_cast<char>(elements.size()));
  for (const auto& element : elements) out += element;
  return out;
}

// The bytes of a value written by an independent AMF encoder (the npm fixtures of the connector's
// tests, see their README). ctest passes the source folder; QUENTH_SOURCE_DIR_FALLBACK serves
// runs by hand.
inline std::string NpmFixture(const std::string& file) {
  const char* source = std::getenv("QUENTH_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source != nullptr ? source : QUENTH_SOURCE_DIR_FALLBACK) /
                       "rtmp_sdk/RTMP/source/zmpconnector/tests/data/npm" / file,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace roadtest
