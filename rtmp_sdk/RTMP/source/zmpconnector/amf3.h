#pragma once

// Reader of one AMF3 value, as it follows the AMF0 switch marker 0x11. The library writes no
// AMF3. Plain data kinds are decoded (undefined, null, booleans, integers, doubles, strings,
// dates, arrays, objects with sealed and dynamic members, traits by reference); XML, byte
// arrays, vectors, dictionaries and externalizable objects have no form in the value tree and
// fail the read, as do truncated input, bad references and nesting past kMaxAmfNesting.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpconnector/amf.h"
#include "zmpconnector/propertyvalue.h"

namespace zmp {

namespace NsZmpConnector::NsAmf3 {

class CAmf3Parser {
 public:
  // Reads one value from the start of `source`. Returns the bytes consumed, or
  // NsAmf::kAmfError with `out` empty.
  static std::uint32_t parse(std::shared_ptr<IByteBuffer> source, std::shared_ptr<IPropertyValue>& out);
  // The same over bytes the caller holds; `depthLeft` is the nesting still allowed. The bytes
  // are read in place, so a message of many AMF3 values is read in one linear pass.
  static std::uint32_t parse(const std::uint8_t* data, std::uint32_t size, int depthLeft,
                             std::shared_ptr<IPropertyValue>& out);

 private:
  struct Traits {
    bool m_Dynamic = false;
    std::vector<std::string> m_SealedNames;
  };

  CAmf3Parser(const std::uint8_t* data, std::uint32_t size, int depthLeft)
      : m_Data(data), m_Size(size), m_DepthLeft(depthLeft) {}

  bool ParseAmf3Internal(std::shared_ptr<IPropertyValue>& out);
  // Strings are kept as where their text lies in the input, which outlives the parser.
  struct TextSpan {
    std::uint32_t m_Offset;
    std::uint32_t m_Length;
  };
  std::size_t addReferencedString(TextSpan text);
  std::size_t addReferencedObject(std::shared_ptr<IPropertyValue> value);
  std::size_t reserveObject();
  bool referencedObject(std::uint32_t index, EPropertyType type, std::shared_ptr<IPropertyValue>& out) const;

  bool readByte(std::uint8_t& out);
  bool parseInt(std::uint32_t& out);
  bool parseString(std::string& out);
  // The text as a view into the input.
  bool parseString(std::string_view& out);
  bool parseDouble(double& out);
  bool parseDate(std::shared_ptr<IPropertyValue>& out);
  bool parseArray(std::shared_ptr<IPropertyValue>& out);
  bool parseObject(std::shared_ptr<IPropertyValue>& out);
  bool parseTraits(std::uint32_t header, const Traits*& traits);
  // An array's associative part or an object's dynamic members, up to the empty name that
  // ends them, appended to `list`.
  bool readDynamicMembers(TNamedValueList& list);
  bool enter();
  void leave() { ++m_DepthLeft; }
  std::uint32_t remaining() const { return m_Size - m_Position; }

  const std::uint8_t* m_Data;
  std::uint32_t m_Size;
  std::uint32_t m_Position = 0;
  int m_DepthLeft;
  NsAmf::detail::ScratchVector<TextSpan> m_StringTableScratch;
  std::vector<TextSpan>& m_StringTable = m_StringTableScratch.get();
  // Dates, arrays and objects in the order they begin; an entry stays empty until its value
  // is complete, so that a reference to an enclosing value (a cycle) is refused.
  // Its own table, apart from that of an AMF0 decode that this one may run inside.
  struct ObjectTableTag;
  NsAmf::detail::ScratchVector<std::shared_ptr<IPropertyValue>, ObjectTableTag> m_ObjectTableScratch;
  TValueList& m_ObjectTable = m_ObjectTableScratch.get();
  // Dynamic members as they are read, so that their list is made at its size: nested objects
  // stack theirs above.
  struct PendingTag;
  using PendingMember = std::pair<std::string_view, std::shared_ptr<IPropertyValue>>;
  NsAmf::detail::ScratchVector<PendingMember, PendingTag> m_PendingScratch;
  std::vector<PendingMember>& m_Pending = m_PendingScratch.get();
  // Held by pointer: entries stay put while the table grows under an object being read.
  std::vector<std::unique_ptr<Traits>> m_TraitsTable;
};

}  // namespace NsZmpConnector::NsAmf3

}  // namespace zmp
