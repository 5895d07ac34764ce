#include "zmpconnector/amf3.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <tuple>

#include "zmpcommon/logger.h"
#include "zmpconnector/amfbytes.h"

namespace zmp {

namespace NsZmpConnector::NsAmf3 {

using NsZmpCommon::NsAmf::TDate;
using NsZmpCommon::NsAmf::TEcmaArray;

namespace {

enum EAmf3Type : std::uint8_t {
  kAmf3Type_Undefined = 0x00,
  kAmf3Type_Null = 0x01,
  kAmf3Type_False = 0x02,
  kAmf3Type_True = 0x03,
  kAmf3Type_Integer = 0x04,
  kAmf3Type_Double = 0x05,
  kAmf3Type_String = 0x06,
  kAmf3Type_Date = 0x08,
  kAmf3Type_Array = 0x09,
  kAmf3Type_Object = 0x0A,
};

constexpr std::uint32_t kInline = 0x1;
constexpr std::uint32_t kInlineTraits = 0x2;
constexpr std::uint32_t kExternalizable = 0x4;
constexpr std::uint32_t kDynamic = 0x8;

std::int64_t millisecondsFromWire(double value) {
  if (std::isnan(value) || value >= 0x1p63 || value < -0x1p63) return 0;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::uint32_t CAmf3Parser::parse(std::shared_ptr<IByteBuffer> source, std::shared_ptr<IPropertyValue>& out) {
  const NsAmf::detail::ContiguousBytes bytes(source.get());
  return parse(bytes.data(), bytes.size(), NsAmf::kMaxAmfNesting, out);
}

std::uint32_t CAmf3Parser::parse(const std::uint8_t* data, std::uint32_t size, int depthLeft,
                                 std::shared_ptr<IPropertyValue>& out) {
  CAmf3Parser parser(data, size, depthLeft);
  out.reset();
  if (!parser.ParseAmf3Internal(out)) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[amf3]: Encountered error in amf3 deserialization at offset %u", parser.m_Position);
    out.reset();
    return NsAmf::kAmfError;
  }
  return parser.m_Position;
}

bool CAmf3Parser::ParseAmf3Internal(std::shared_ptr<IPropertyValue>& out) {
  std::uint8_t marker = 0;
  if (!readByte(marker)) return false;
  switch (marker) {
    case kAmf3Type_Undefined:
    case kAmf3Type_Null:
      out.reset();
      return true;
    case kAmf3Type_False:
    case kAmf3Type_True:
      out = PropertyValue<bool>::Create(marker == kAmf3Type_True);
      return true;
    case kAmf3Type_Integer: {
      std::uint32_t raw = 0;
      if (!parseInt(raw)) return false;
      // 29-bit two's complement.
      const int value = (raw & 0x10000000u) ? static_cast<int>(raw) - (1 << 29) : static_cast<int>(raw);
      out = PropertyValue<int>::Create(value);
      return true;
    }
    case kAmf3Type_Double: {
      double value = 0;
      if (!parseDouble(value)) return false;
      out = PropertyValue<double>::Create(value);
      return true;
    }
    case kAmf3Type_String: {
      std::string_view text;
      if (!parseString(text)) return false;
      out = NsZmpConnector::detail::makeValue<std::string>(text.data(), text.size());
      return true;
    }
    case kAmf3Type_Date:
      return parseDate(out);
    case kAmf3Type_Array:
      return parseArray(out);
    case kAmf3Type_Object:
      return parseObject(out);
    default:
      // XML, byte arrays, vectors, dictionaries and unknown markers: the value's length is
      // not known here, so nothing after it could be read reliably.
      return false;
  }
}

std::size_t CAmf3Parser::addReferencedString(TextSpan text) {
  m_StringTable.push_back(text);
  return m_StringTable.size() - 1;
}

std::size_t CAmf3Parser::addReferencedObject(std::shared_ptr<IPropertyValue> value) {
  m_ObjectTable.push_back(std::move(value));
  return m_ObjectTable.size() - 1;
}

std::size_t CAmf3Parser::reserveObject() { return addReferencedObject(nullptr); }

bool CAmf3Parser::referencedObject(std::uint32_t index, EPropertyType type,
                                   std::shared_ptr<IPropertyValue>& out) const {
  if (index >= m_ObjectTable.size() || !m_ObjectTable[index] || m_ObjectTable[index]->Type() != type) {
    return false;
  }
  out = m_ObjectTable[index];
  return true;
}

bool CAmf3Parser::enter() {
  if (m_DepthLeft <= 0) return false;
  --m_DepthLeft;
  return true;
}

// Inlined: every marker, length and integer goes through them.
[[gnu::always_inline]] inline bool CAmf3Parser::readByte(std::uint8_t& out) {
  if (m_Position >= m_Size) return false;
  out = m_Data[m_Position++];
  return true;
}

[[gnu::always_inline]] inline bool CAmf3Parser::parseInt(std::uint32_t& out) {
  // Most headers and lengths take one byte.
  if (m_Position < m_Size && m_Data[m_Position] < 0x80) {
    out = m_Data[m_Position++];
    return true;
  }
  std::uint32_t value = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint8_t byte = 0;
    if (!readByte(byte)) return false;
    if ((byte & 0x80) == 0) {
      out = (value << 7) | byte;
      return true;
    }
    value = (value << 7) | (byte & 0x7F);
  }
  std::uint8_t last = 0;
  if (!readByte(last)) return false;
  out = (value << 8) | last;
  return true;
}

bool CAmf3Parser::parseDouble(double& out) {
  NsAmf::detail::ByteReader reader(m_Data + m_Position, remaining());
  if (!reader.readDouble(out)) return false;
  m_Position += 8;
  return true;
}

bool CAmf3Parser::parseString(std::string& out) {
  std::string_view text;
  if (!parseString(text)) return false;
  out.assign(text.data(), text.size());
  return true;
}

bool CAmf3Parser::parseString(std::string_view& out) {
  std::uint32_t header = 0;
  if (!parseInt(header)) return false;
  const std::uint32_t rest = header >> 1;
  const char* data = reinterpret_cast<const char*>(m_Data);
  if ((header & kInline) == 0) {
    if (rest >= m_StringTable.size()) return false;
    const TextSpan text = m_StringTable[rest];
    out = std::string_view(data + text.m_Offset, text.m_Length);
    return true;
  }
  out = {};
  if (rest == 0) return true;  // the empty text is never entered in the table
  if (rest > remaining()) return false;
  // The text, and its table entry, end at a zero byte if there is one.
  const char* text = data + m_Position;
  const auto length = static_cast<std::uint32_t>(NsAmf::detail::ByteReader::textLength(text, rest));
  out = std::string_view(text, length);
  addReferencedString(TextSpan{m_Position, length});
  m_Position += rest;
  return true;
}

bool CAmf3Parser::parseDate(std::shared_ptr<IPropertyValue>& out) {
  std::uint32_t header = 0;
  if (!parseInt(header)) return false;
  if ((header & kInline) == 0) return referencedObject(header >> 1, kPropertyType_Date, out);
  double milliseconds = 0;
  if (!parseDouble(milliseconds)) return false;
  auto date = NsZmpConnector::detail::makePooled<TDate>();
  date->m_Time = millisecondsFromWire(milliseconds);
  out = PropertyValue<std::shared_ptr<TDate>>::Create(std::move(date));
  addReferencedObject(out);
  return true;
}

bool CAmf3Parser::parseArray(std::shared_ptr<IPropertyValue>& out) {
  std::uint32_t header = 0;
  if (!parseInt(header)) return false;
  if ((header & kInline) == 0) return referencedObject(header >> 1, kPropertyType_EcmaArray, out);
  const std::uint32_t denseCount = header >> 1;
  // Every element takes at least one byte.
  if (denseCount > remaining() || !enter()) return false;
  const std::size_t slot = reserveObject();
  auto array = NsZmpConnector::detail::makePooled<TEcmaArray>();
  TNamedValueList& properties = *array->m_Properties;
  bool ok = readDynamicMembers(properties);
  properties.reserve(properties.size() + denseCount);
  for (std::uint32_t i = 1; ok && i <= denseCount; ++i) {
    std::shared_ptr<IPropertyValue> value;
    ok = ParseAmf3Internal(value);
    if (ok) properties.emplace_back("_" + std::to_string(i), std::move(value));
  }
  leave();
  if (!ok) return false;
  out = PropertyValue<std::shared_ptr<TEcmaArray>>::Create(std::move(array));
  m_ObjectTable[slot] = out;
  return true;
}

bool CAmf3Parser::readDynamicMembers(TNamedValueList& list) {
  // Gathered first: the list is then made at its size, each name copied once into its place.
  const std::size_t first = m_Pending.size();
  bool ok = true;
  try {
    for (;;) {
      std::string_view name;
      ok = parseString(name);
      if (!ok || name.empty()) break;
      std::shared_ptr<IPropertyValue> value;
      ok = ParseAmf3Internal(value);
      if (!ok) break;
      m_Pending.emplace_back(name, std::move(value));
    }
    if (ok) {
      list.reserve(list.size() + (m_Pending.size() - first));
      for (std::size_t i = first; i < m_Pending.size(); ++i) {
        list.emplace_back(std::piecewise_construct, std::forward_as_tuple(m_Pending[i].first),
                          std::forward_as_tuple(std::move(m_Pending[i].second)));
      }
    }
  } catch (...) {
    m_Pending.resize(first);
    throw;
  }
  m_Pending.resize(first);
  return ok;
}

bool CAmf3Parser::parseTraits(std::uint32_t header, const Traits*& traits) {
  if ((header & kInlineTraits) == 0) {
    const std::uint32_t index = header >> 2;
    if (index >= m_TraitsTable.size()) return false;
    traits = m_TraitsTable[index].get();
    return true;
  }
  if (header & kExternalizable) return false;  // its body has a format only its class knows
  auto inlineTraits = std::make_unique<Traits>();
  inlineTraits->m_Dynamic = (header & kDynamic) != 0;
  const std::uint32_t sealedCount = header >> 4;
  std::string className;
  // Every sealed name and every sealed value take at least one byte each.
  if (!parseString(className) || sealedCount > remaining() / 2) return false;
  inlineTraits->m_SealedNames.reserve(sealedCount);
  for (std::uint32_t i = 0; i < sealedCount; ++i) {
    std::string name;
    if (!parseString(name)) return false;
    inlineTraits->m_SealedNames.push_back(std::move(name));
  }
  traits = inlineTraits.get();
  m_TraitsTable.push_back(std::move(inlineTraits));
  return true;
}

bool CAmf3Parser::parseObject(std::shared_ptr<IPropertyValue>& out) {
  std::uint32_t header = 0;
  if (!parseInt(header)) return false;
  if ((header & kInline) == 0) return referencedObject(header >> 1, kPropertyType_UserDefined, out);
  if (!enter()) return false;
  const std::size_t slot = reserveObject();
  const Traits* traits = nullptr;
  bool ok = parseTraits(header, traits);
  auto list = NsZmpConnector::detail::makePooled<TNamedValueList>();
  if (ok) {
    const Traits& shape = *traits;
    ok = shape.m_SealedNames.size() <= remaining();
    if (ok) list->reserve(shape.m_SealedNames.size());
    for (std::size_t i = 0; ok && i < shape.m_SealedNames.size(); ++i) {
      std::shared_ptr<IPropertyValue> value;
      ok = ParseAmf3Internal(value);
      if (ok) list->emplace_back(shape.m_SealedNames[i], std::move(value));
    }
    if (ok && shape.m_Dynamic) ok = readDynamicMembers(*list);
  }
  leave();
  if (!ok) return false;
  out = PropertyValue<std::shared_ptr<TNamedValueList>>::Create(std::move(list));
  m_ObjectTable[slot] = out;
  return true;
}

}  // namespace NsZmpConnector::NsAmf3

}  // namespace zmp
