#pragma once

// AMF0 codec of the RTMP client library. The writers size first and write second: with a null
// buffer they only return the encoded size; with a buffer of at least that size they write
// the value from its first byte and return the same size. The readers take the value from the
// buffer's first byte and return the bytes consumed, or kAmfError. AMF3 is read (behind the
// switch marker 0x11) but never written.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zmpcommon/bytebuffer.h"
#include "zmpconnector/amfbytes.h"
#include "zmpconnector/propertyvalue.h"

namespace zmp {

namespace NsZmpConnector::NsAmf {

using NsZmpCommon::NsAmf::TDate;
using NsZmpCommon::NsAmf::TEcmaArray;
using NsZmpCommon::NsAmf::TStrictArray;

// AMF0 type markers.
enum EAmfType : std::uint8_t {
  kAmfType_Number = 0x00,
  kAmfType_Boolean = 0x01,
  kAmfType_String = 0x02,
  kAmfType_ObjectType = 0x03,
  kAmfType_Null = 0x05,
  kAmfType_Undefined = 0x06,
  kAmfType_Reference = 0x07,
  kAmfType_Array = 0x08,
  kAmfType_ObjectEnd = 0x09,
  kAmfType_StrictArray = 0x0A,
  kAmfType_Date = 0x0B,
  kAmfType_LongString = 0x0C,
  kAmfType_SwitchToAmf3 = 0x11,
};

// Wire sizes of AMF0's fixed parts, in bytes.
inline constexpr std::uint32_t kMarkerSize = 1;
inline constexpr std::uint32_t kNumberSize = 8;       // an IEEE double
inline constexpr std::uint32_t kBooleanSize = 1;
inline constexpr std::uint32_t kShortLengthSize = 2;  // of a string or a property name
inline constexpr std::uint32_t kLongLengthSize = 4;   // of a long string; the count of an array
inline constexpr std::uint32_t kTimeZoneSize = 2;     // of a date
inline constexpr std::uint32_t kObjectEndSize = 3;    // an empty name and the end marker

// Messages of the AMF3 types carry their values behind one leading byte; data and shared-object
// messages are taken only when it is 0.
inline constexpr std::uint8_t kAmf3MessagePrefix = 0;
inline constexpr std::uint32_t kAmf3MessagePrefixSize = 1;

// What every reader returns when the input can not be decoded.
inline constexpr std::uint32_t kAmfError = 0xFFFFFFFFu;

// Objects and arrays nested deeper than this are refused, so that hostile input can not
// exhaust the stack. AMF0 and AMF3 levels count together.
inline constexpr int kMaxAmfNesting = 64;

// Writers. `marked` selects the form with the type marker where a kind has an unmarked form
// (strings, numbers, booleans); compound writers always write their marker.
std::uint32_t amfSerialize(const std::string& value, IByteBuffer* buffer, bool marked);
std::uint32_t amfSerialize(const char* value, IByteBuffer* buffer, bool marked);
std::uint32_t amfSerialize(double value, IByteBuffer* buffer, bool marked);
std::uint32_t amfSerialize(bool value, IByteBuffer* buffer, bool marked);
std::uint32_t amfSerialize(const std::shared_ptr<TNamedValueList>& value, IByteBuffer* buffer, bool marked);
std::uint32_t amfSerialize(const std::shared_ptr<TEcmaArray>& value, IByteBuffer* buffer, bool marked);
std::uint32_t amfSerialize(const std::shared_ptr<TStrictArray>& value, IByteBuffer* buffer, bool marked);
std::uint32_t amfSerialize(const std::shared_ptr<TDate>& value, IByteBuffer* buffer, bool marked);
std::uint32_t amfSerialize(const std::shared_ptr<IPropertyValue>& value, IByteBuffer* buffer, bool marked);

// Readers. `marked`: the value starts with its type marker. The compound readers share the
// reference table of one decode; an empty table pointer starts a new one.
std::uint32_t amfDeserialize(const IByteBuffer* buffer, double& out, bool marked);
std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::string& out, bool marked);
std::uint32_t amfDeserialize(const IByteBuffer* buffer, bool& out, bool marked);
// A null (0x05) leaves `out` as it was; an object without properties too. Properties are
// appended to a list that `out` already holds.
std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::shared_ptr<TNamedValueList>& out, bool marked,
                             std::shared_ptr<TValueList> table = {});
std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::shared_ptr<TEcmaArray>& out, bool marked,
                             std::shared_ptr<TValueList> table = {});
std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::shared_ptr<TStrictArray>& out, bool marked,
                             std::shared_ptr<TValueList> table = {});
std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::shared_ptr<TDate>& out, bool marked,
                             std::shared_ptr<TValueList> table = {});
// Any supported value; null and undefined give an empty pointer.
std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::shared_ptr<IPropertyValue>& out, bool marked,
                             std::shared_ptr<TValueList> table = {});

// True when the buffer starts with a string or long-string marker.
bool IsAmfString(const IByteBuffer* buffer);

namespace detail {

// Sizes are summed in 64 bits so that an oversized tree can not wrap the count.
std::uint64_t encodedSize(const std::string& value, bool marked);
std::uint64_t encodedSize(const std::shared_ptr<IPropertyValue>& value);
std::uint64_t encodedSize(const std::shared_ptr<TNamedValueList>& value);
void writeString(ByteWriter& out, const std::string& value, bool marked);
void writeNumber(ByteWriter& out, double value, bool marked);
void writeValue(ByteWriter& out, const std::shared_ptr<IPropertyValue>& value);
void writeObject(ByteWriter& out, const std::shared_ptr<TNamedValueList>& value);
// Unmarked name with its two-byte length (at most 65,535 bytes of it are written).
std::uint32_t shortNameSize(const std::string& name);
void writeShortName(ByteWriter& out, const std::string& name);

// The reference table of a decode whose caller gives none: this thread's scratch vector.
using ScratchTable = ScratchVector<std::shared_ptr<IPropertyValue>>;

// One AMF0 decode over contiguous bytes. Values of one decode share the reference table.
class Amf0Reader {
 public:
  Amf0Reader(ByteReader& input, TValueList& table, int depthLeft = kMaxAmfNesting)
      : m_In(input), m_Table(table), m_DepthLeft(depthLeft) {}

  bool readNumber(double& out, bool marked);
  bool readBoolean(bool& out, bool marked);
  bool readString(std::string& out, bool marked);
  // The text as a view into the input.
  bool readString(std::string_view& out, bool marked);
  bool readShortName(std::string& out) { return readString(out, false); }
  bool readObject(std::shared_ptr<TNamedValueList>& out, bool marked);
  bool readEcmaArray(std::shared_ptr<TEcmaArray>& out, bool marked);
  bool readStrictArray(std::shared_ptr<TStrictArray>& out, bool marked);
  bool readDate(std::shared_ptr<TDate>& out, bool marked);
  bool readValue(std::shared_ptr<IPropertyValue>& out);

 private:
  // The compound readers also hand out the value they made as `entered`. With `keepOut`
  // false the caller only wants `entered`, and `out` is left as it comes out of the move.
  bool readObjectEntry(std::shared_ptr<TNamedValueList>& out, bool marked, bool keepOut,
                       std::shared_ptr<IPropertyValue>& entered);
  bool readEcmaArrayEntry(std::shared_ptr<TEcmaArray>& out, bool marked, bool keepOut,
                          std::shared_ptr<IPropertyValue>& entered);
  bool readStrictArrayEntry(std::shared_ptr<TStrictArray>& out, bool marked, bool keepOut,
                            std::shared_ptr<IPropertyValue>& entered);
  bool readDateEntry(std::shared_ptr<TDate>& out, bool marked, bool keepOut, std::shared_ptr<IPropertyValue>& entered);
  bool readReference(std::shared_ptr<IPropertyValue>& out);
  bool readProperties(TNamedValueList& list);
  bool enter();
  void leave() { ++m_DepthLeft; }
  std::size_t reserveSlot();
  void fillSlot(std::size_t slot, std::shared_ptr<IPropertyValue> value) { m_Table[slot] = std::move(value); }

  ByteReader& m_In;
  TValueList& m_Table;
  int m_DepthLeft;
};

}  // namespace detail
}  // namespace NsZmpConnector::NsAmf

}  // namespace zmp
