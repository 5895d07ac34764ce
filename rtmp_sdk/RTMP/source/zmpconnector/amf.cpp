#include "zmpconnector/amf.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>

#include "zmpcommon/logger.h"
#include "zmpcommon/zmpassert.h"
#include "zmpconnector/amf3.h"

namespace zmp {

namespace NsZmpConnector::NsAmf {

using NsZmpConnector::detail::heldValue;
using NsZmpConnector::detail::knownHeldValue;
using NsZmpConnector::detail::truncateToInt32;

namespace detail {
namespace {

constexpr std::uint32_t kLongStringThreshold = 65536;
constexpr std::uint32_t kMaxShortName = 0xFFFF;
constexpr std::uint32_t kTypicalMembers = 8;

// The kind of a value: the held kind of the library's own values, without a virtual call.
EPropertyType kindOf(const IPropertyValue& value) {
  const std::int32_t held = value.HeldKind();
  return held == IPropertyValue::kHeldKind_Foreign ? value.Type() : static_cast<EPropertyType>(held);
}

// A date's milliseconds as the wire's double holds them; values beyond the 64-bit range (and
// NaN) can not be represented and read as 0.
std::int64_t millisecondsFromWire(double value) {
  if (std::isnan(value) || value >= 0x1p63 || value < -0x1p63) {
    return 0;
  }
  return static_cast<std::int64_t>(value);
}

// The leaf writers are inlined into the tree walk: called out of line, each would store the
// writer's cursor back to memory. Each writes at a pointer into room made beforehand, so that
// a name and the scalar after it cost one room check.

// Names have only a two-byte length on the wire; a longer one is cut rather than written in a
// form that would misalign everything after it.
[[gnu::always_inline]] inline std::uint16_t shortNameLength(const std::string& name) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), kMaxShortName));
}

[[gnu::always_inline]] inline std::uint8_t* storeShortName(std::uint8_t* at, const std::string& name,
                                                           std::uint16_t length) {
  at = ByteWriter::storeU16(at, length);
  return ByteWriter::storeBytes(at, name.data(), length);
}

[[gnu::always_inline]] inline void putShortName(ByteWriter& out, const std::string& name) {
  const std::uint16_t length = shortNameLength(name);
  out.commit(storeShortName(out.room(kShortLengthSize + length), name, length));
}

// The short form of a marked string; the caller checked the length.
[[gnu::always_inline]] inline std::uint8_t* storeShortString(std::uint8_t* at, const std::string& value) {
  at = ByteWriter::storeU8(at, kAmfType_String);
  at = ByteWriter::storeU16(at, static_cast<std::uint16_t>(value.size()));
  return ByteWriter::storeBytes(at, value.data(), static_cast<std::uint32_t>(value.size()));
}

[[gnu::always_inline]] inline void putMarkedString(ByteWriter& out, const std::string& value) {
  const auto length = static_cast<std::uint32_t>(value.size());
  if (length < kLongStringThreshold) {
    out.commit(storeShortString(out.room(kMarkerSize + kShortLengthSize + length), value));
    return;
  }
  out.putU8(kAmfType_LongString);
  out.putU32(length);
  out.putBytes(value.data(), length);
}

[[gnu::always_inline]] inline std::uint8_t* storeMarkedNumber(std::uint8_t* at, double value) {
  at = ByteWriter::storeU8(at, kAmfType_Number);
  return ByteWriter::storeDouble(at, value);
}

[[gnu::always_inline]] inline void putMarkedNumber(ByteWriter& out, double value) {
  out.commit(storeMarkedNumber(out.room(kMarkerSize + kNumberSize), value));
}

// The encoded size of the scalar kinds of a fixed size (all but String); 0 for the others.
[[gnu::always_inline]] inline std::uint32_t fixedScalarSize(EPropertyType kind) {
  constexpr std::uint32_t kNumber = kMarkerSize + kNumberSize;
  constexpr std::uint8_t kSizes[] = {
      0,                                           // object
      kMarkerSize + kBooleanSize,                  // Boolean
      kNumber, kNumber, kNumber, kNumber, kNumber,  // Int, Double, Long, Float, Short
      kMarkerSize + kShortLengthSize + 1,          // Char: a string of one character
  };
  const auto index = static_cast<std::uint32_t>(kind);
  return index < std::size(kSizes) ? kSizes[index] : 0;
}

// The scalar kinds of a fixed size, with their markers, written at `at` where there is room
// for fixedScalarSize(kind) bytes. False, with nothing written, for the other kinds. Each
// kind's value is taken as exactly its own type: a value whose kind and class disagree (only
// another implementation can make one) fails the cast.
[[gnu::always_inline]] inline bool storeFixedScalar(std::uint8_t*& at, EPropertyType kind,
                                                    const std::shared_ptr<IPropertyValue>& value) {
  switch (kind) {
    case kPropertyType_Boolean:
      at = ByteWriter::storeU8(at, kAmfType_Boolean);
      at = ByteWriter::storeU8(at, heldValue<bool>(value) ? 1 : 0);
      return true;
    case kPropertyType_Int:
    case kPropertyType_Long:  // read through the int cast: the library has no value class for Long
      at = storeMarkedNumber(at, heldValue<int>(value));
      return true;
    case kPropertyType_Double:
      at = storeMarkedNumber(at, heldValue<double>(value));
      return true;
    case kPropertyType_Float:
      at = storeMarkedNumber(at, heldValue<float>(value));
      return true;
    case kPropertyType_Short:
      at = storeMarkedNumber(at, heldValue<short>(value));
      return true;
    case kPropertyType_Char:
      // A string of one character.
      at = ByteWriter::storeU8(at, kAmfType_String);
      at = ByteWriter::storeU16(at, 1);
      at = ByteWriter::storeU8(at, static_cast<std::uint8_t>(heldValue<char>(value)));
      return true;
    default:
      return false;
  }
}

void writeCompound(ByteWriter& out, EPropertyType kind, const std::shared_ptr<IPropertyValue>& value);

std::uint64_t propertiesSize(const TNamedValueList& list) {
  std::uint64_t total = 0;
  for (const auto& [name, value] : list) {
    total += shortNameSize(name) + encodedSize(value);
  }
  return total;
}

// One member: its name, and its value if that is a scalar, behind one room check; compound
// values are written by the tree walk.
[[gnu::always_inline]] inline void writeMember(ByteWriter& out, const std::string& name,
                                               const std::shared_ptr<IPropertyValue>& value) {
  const std::uint16_t nameLength = shortNameLength(name);
  const std::uint32_t nameSize = kShortLengthSize + nameLength;
  if (!value) {
    std::uint8_t* at = storeShortName(out.room(nameSize + kMarkerSize), name, nameLength);
    out.commit(ByteWriter::storeU8(at, kAmfType_Null));
    return;
  }
  const EPropertyType kind = kindOf(*value);
  if (kind == kPropertyType_String) {
    const std::string& text = heldValue<std::string>(value);
    if (text.size() < kLongStringThreshold) {
      const auto size = nameSize + kMarkerSize + kShortLengthSize + static_cast<std::uint32_t>(text.size());
      out.commit(storeShortString(storeShortName(out.room(size), name, nameLength), text));
      return;
    }
  }
  const std::uint32_t scalarSize = fixedScalarSize(kind);
  std::uint8_t* at = storeShortName(out.room(nameSize + scalarSize), name, nameLength);
  const bool written = scalarSize != 0 && storeFixedScalar(at, kind, value);
  out.commit(at);
  if (!written) writeCompound(out, kind, value);
}

[[gnu::always_inline]] inline void writeObjectEnd(ByteWriter& out) {
  std::uint8_t* at = out.room(kObjectEndSize);
  at = ByteWriter::storeU16(at, 0);
  out.commit(ByteWriter::storeU8(at, kAmfType_ObjectEnd));
}

// What a value points to that its writing reads next: a string's text, an object's list.
[[gnu::always_inline]] inline void prefetchHeld(const IPropertyValue* value) {
  if (value == nullptr) return;
  switch (value->HeldKind()) {
    case kPropertyType_String:
      __builtin_prefetch(knownHeldValue<std::string>(value).data());
      return;
    case kPropertyType_UserDefined:
      __builtin_prefetch(knownHeldValue<std::shared_ptr<TNamedValueList>>(value).get());
      return;
    default:
      return;
  }
}

// The members of an object's list, whose list was fetched by prefetchHeld.
[[gnu::always_inline]] inline void prefetchMembers(const IPropertyValue* value) {
  if (value == nullptr || value->HeldKind() != kPropertyType_UserDefined) return;
  if (const auto& list = knownHeldValue<std::shared_ptr<TNamedValueList>>(value)) __builtin_prefetch(list->data());
}

void writeProperties(ByteWriter& out, const TNamedValueList& list) {
  // The walk is bound by loads spread over the heap, in steps: a member's value, then its text
  // or list, then that list's members. While a member is written, the value three ahead is
  // fetched, what the value two ahead points to, and the members of the next one's list.
  constexpr std::size_t kAhead = 3;
  const std::size_t count = list.size();
  // A few members are written before the fetches would arrive.
  constexpr std::size_t kFewMembers = 4;
  if (count <= kFewMembers) {
    for (const auto& [name, value] : list) writeMember(out, name, value);
    writeObjectEnd(out);
    return;
  }
  const auto valueAt = [&](std::size_t i) { return i < count ? list[i].second.get() : nullptr; };
  __builtin_prefetch(valueAt(0));
  __builtin_prefetch(valueAt(1));
  __builtin_prefetch(valueAt(2));
  prefetchHeld(valueAt(0));
  prefetchHeld(valueAt(1));
  prefetchMembers(valueAt(0));
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(valueAt(i + kAhead));
    prefetchHeld(valueAt(i + 2));
    prefetchMembers(valueAt(i + 1));
    writeMember(out, list[i].first, list[i].second);
  }
  writeObjectEnd(out);
}

std::uint64_t ecmaArraySize(const std::shared_ptr<TEcmaArray>& value) {
  if (!value || !value->m_Properties) return kMarkerSize;
  return kMarkerSize + kLongLengthSize + propertiesSize(*value->m_Properties) + kObjectEndSize;
}

std::uint64_t strictArraySize(const std::shared_ptr<TStrictArray>& value) {
  if (!value) return kMarkerSize;
  std::uint64_t total = kMarkerSize + kLongLengthSize;
  if (value->m_Values) {
    for (const auto& entry : *value->m_Values) total += encodedSize(entry);
  }
  return total;
}

std::uint64_t dateSize(const std::shared_ptr<TDate>& value) {
  return value ? kMarkerSize + kNumberSize + kTimeZoneSize : kMarkerSize;
}

void writeEcmaArray(ByteWriter& out, const std::shared_ptr<TEcmaArray>& value) {
  if (!value || !value->m_Properties) {
    out.putU8(kAmfType_Null);
    return;
  }
  out.putU8(kAmfType_Array);
  out.putU32(value->m_Count);
  writeProperties(out, *value->m_Properties);
}

void writeStrictArray(ByteWriter& out, const std::shared_ptr<TStrictArray>& value) {
  if (!value) {
    out.putU8(kAmfType_Null);
    return;
  }
  out.putU8(kAmfType_StrictArray);
  out.putU32(value->m_Count);
  if (value->m_Values) {
    for (const auto& entry : *value->m_Values) writeValue(out, entry);
  }
}

void writeDate(ByteWriter& out, const std::shared_ptr<TDate>& value) {
  if (!value) {
    out.putU8(kAmfType_Null);
    return;
  }
  out.putU8(kAmfType_Date);
  out.putDouble(static_cast<double>(value->m_Time));
  out.putU16(static_cast<std::uint16_t>(value->m_TimeZone));
}

}  // namespace

std::uint64_t encodedSize(const std::string& value, bool marked) {
  const std::uint64_t length = value.size();
  if (!marked) return kShortLengthSize + std::min<std::uint64_t>(length, kMaxShortName);
  return kMarkerSize + (length < kLongStringThreshold ? kShortLengthSize : kLongLengthSize) + length;
}

std::uint32_t shortNameSize(const std::string& name) {
  return kShortLengthSize + static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), kMaxShortName));
}

void writeShortName(ByteWriter& out, const std::string& name) { putShortName(out, name); }

void writeString(ByteWriter& out, const std::string& value, bool marked) {
  if (marked) {
    putMarkedString(out, value);
  } else {
    putShortName(out, value);
  }
}

void writeNumber(ByteWriter& out, double value, bool marked) {
  if (marked) {
    putMarkedNumber(out, value);
  } else {
    out.putDouble(value);
  }
}

std::uint64_t encodedSize(const std::shared_ptr<TNamedValueList>& value) {
  if (!value) return kMarkerSize;
  return kMarkerSize + propertiesSize(*value) + kObjectEndSize;
}

void writeObject(ByteWriter& out, const std::shared_ptr<TNamedValueList>& value) {
  if (!value) {
    out.putU8(kAmfType_Null);
    return;
  }
  out.putU8(kAmfType_ObjectType);
  writeProperties(out, *value);
}

std::uint64_t encodedSize(const std::shared_ptr<IPropertyValue>& value) {
  if (!value) return kMarkerSize;
  switch (kindOf(*value)) {
    case kPropertyType_UserDefined:
      return encodedSize(heldValue<std::shared_ptr<TNamedValueList>>(value));
    case kPropertyType_Boolean:
      return kMarkerSize + kBooleanSize;
    case kPropertyType_Int:
    case kPropertyType_Double:
    case kPropertyType_Long:
    case kPropertyType_Float:
    case kPropertyType_Short:
      return kMarkerSize + kNumberSize;
    case kPropertyType_Char:
      return kMarkerSize + kShortLengthSize + 1;  // a string of one character
    case kPropertyType_String:
      return encodedSize(heldValue<std::string>(value), true);
    case kPropertyType_EcmaArray:
      return ecmaArraySize(heldValue<std::shared_ptr<TEcmaArray>>(value));
    case kPropertyType_StrictArray:
      return strictArraySize(heldValue<std::shared_ptr<TStrictArray>>(value));
    case kPropertyType_Date:
      return dateSize(heldValue<std::shared_ptr<TDate>>(value));
  }
  return 0;  // kinds this codec does not know are left out
}

namespace {

// Strings of 65,536 bytes or more, the compound kinds, and nothing for kinds this codec does
// not know.
void writeCompound(ByteWriter& out, EPropertyType kind, const std::shared_ptr<IPropertyValue>& value) {
  switch (kind) {
    case kPropertyType_UserDefined:
      writeObject(out, heldValue<std::shared_ptr<TNamedValueList>>(value));
      return;
    case kPropertyType_String:
      putMarkedString(out, heldValue<std::string>(value));
      return;
    case kPropertyType_EcmaArray:
      writeEcmaArray(out, heldValue<std::shared_ptr<TEcmaArray>>(value));
      return;
    case kPropertyType_StrictArray:
      writeStrictArray(out, heldValue<std::shared_ptr<TStrictArray>>(value));
      return;
    case kPropertyType_Date:
      writeDate(out, heldValue<std::shared_ptr<TDate>>(value));
      return;
    default:
      return;
  }
}

}  // namespace

void writeValue(ByteWriter& out, const std::shared_ptr<IPropertyValue>& value) {
  if (!value) {
    out.putU8(kAmfType_Null);
    return;
  }
  const EPropertyType kind = kindOf(*value);
  if (const std::uint32_t scalarSize = fixedScalarSize(kind)) {
    std::uint8_t* at = out.room(scalarSize);
    storeFixedScalar(at, kind, value);
    out.commit(at);
    return;
  }
  writeCompound(out, kind, value);
}

// ---------------------------------------------------------------------------------------------
// Reading

bool Amf0Reader::enter() {
  if (m_DepthLeft <= 0) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[amf]: Nesting deeper than %d levels in amf deserialization", kMaxAmfNesting);
    return false;
  }
  --m_DepthLeft;
  return true;
}

// Compound values take their table position when they begin, as the peers count them; the
// entry stays empty until the value is complete, so a reference to an enclosing value (a
// cycle) is refused.
std::size_t Amf0Reader::reserveSlot() {
  m_Table.emplace_back();
  return m_Table.size() - 1;
}

bool Amf0Reader::readNumber(double& out, bool marked) {
  std::uint8_t marker = 0;
  if (marked && (!m_In.peekU8(marker) || marker != kAmfType_Number)) return false;
  if (m_In.remaining() < (marked ? kMarkerSize : 0) + kNumberSize) return false;
  if (marked) m_In.skip(kMarkerSize);
  return m_In.readDouble(out);
}

bool Amf0Reader::readBoolean(bool& out, bool marked) {
  std::uint8_t marker = 0;
  if (marked && (!m_In.peekU8(marker) || marker != kAmfType_Boolean)) return false;
  if (m_In.remaining() < (marked ? kMarkerSize : 0) + kBooleanSize) return false;
  if (marked) m_In.skip(kMarkerSize);
  std::uint8_t byte = 0;
  m_In.readU8(byte);
  out = byte != 0;
  return true;
}

bool Amf0Reader::readString(std::string& out, bool marked) {
  std::string_view text;
  if (!readString(text, marked)) return false;
  out.assign(text.data(), text.size());
  return true;
}

namespace {

// Inlined into the walks, which read a text for every name and most values.
[[gnu::always_inline]] inline bool readText(ByteReader& in, std::string_view& out, bool marked) {
  std::uint8_t marker = kAmfType_String;
  if (marked && !in.readU8(marker)) return false;
  std::uint32_t length = 0;
  if (marker == kAmfType_String) {
    std::uint16_t shortLength = 0;
    if (!in.readU16(shortLength)) return false;
    length = shortLength;
  } else if (marker == kAmfType_LongString) {
    if (!in.readU32(length)) return false;
  } else {
    return false;
  }
  // A length past the end of the input is an error, not a shorter text.
  return in.readText(length, out);
}

}  // namespace

bool Amf0Reader::readString(std::string_view& out, bool marked) { return readText(m_In, out, marked); }

// Properties up to the end sequence 00 00 09. Input that ends before the end sequence is
// truncated, not complete.
bool Amf0Reader::readProperties(TNamedValueList& list) {
  // Most objects on the wire have a handful of members: one allocation instead of a series of
  // regrowths. Every member takes at least four bytes, which bounds what is asked for.
  list.reserve(list.size() + std::min<std::uint32_t>(kTypicalMembers, m_In.remaining() / 4));
  for (;;) {
    if (m_In.remaining() >= kObjectEndSize && m_In.current()[0] == 0 && m_In.current()[1] == 0 &&
        m_In.current()[2] == kAmfType_ObjectEnd) {
      m_In.skip(kObjectEndSize);
      return true;
    }
    std::string_view name;
    if (!readText(m_In, name, false)) return false;
    // The value is read in place: nested values go to lists of their own, so the entry stays
    // put.
    TNamedValue& member = list.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::tuple<>());
    if (!readValue(member.second)) {
      list.pop_back();
      return false;
    }
  }
}

bool Amf0Reader::readObject(std::shared_ptr<TNamedValueList>& out, bool marked) {
  std::shared_ptr<IPropertyValue> entered;
  return readObjectEntry(out, marked, true, entered);
}

bool Amf0Reader::readObjectEntry(std::shared_ptr<TNamedValueList>& out, bool marked, bool keepOut,
                                 std::shared_ptr<IPropertyValue>& entered) {
  std::uint8_t marker = kAmfType_ObjectType;
  if (marked && !m_In.readU8(marker)) return false;
  if (marker == kAmfType_Null) return true;
  if (marker != kAmfType_ObjectType) return false;
  if (!enter()) return false;
  const std::size_t slot = reserveSlot();
  auto list = out ? out : NsZmpConnector::detail::makePooled<TNamedValueList>();
  const bool ok = readProperties(*list);
  leave();
  if (!ok) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[amf]: Encountered error in amf deserialization while parsing object type");
    out.reset();
    return false;
  }
  // An object without properties leaves the caller's pointer as it was.
  if (keepOut && !out && !list->empty()) out = list;
  entered = PropertyValue<std::shared_ptr<TNamedValueList>>::Create(std::move(list));
  fillSlot(slot, entered);
  return true;
}

bool Amf0Reader::readEcmaArray(std::shared_ptr<TEcmaArray>& out, bool marked) {
  std::shared_ptr<IPropertyValue> entered;
  return readEcmaArrayEntry(out, marked, true, entered);
}

bool Amf0Reader::readEcmaArrayEntry(std::shared_ptr<TEcmaArray>& out, bool marked, bool keepOut,
                                    std::shared_ptr<IPropertyValue>& entered) {
  std::uint8_t marker = kAmfType_Array;
  if (marked && !m_In.readU8(marker)) return false;
  if (marker == kAmfType_Null) return true;
  if (marker != kAmfType_Array) return false;
  out = NsZmpConnector::detail::makePooled<TEcmaArray>();
  if (!enter()) {
    out.reset();
    return false;
  }
  const std::size_t slot = reserveSlot();
  // The count is carried, not trusted: the properties run to the end sequence.
  const bool ok = m_In.readU32(out->m_Count) && readProperties(*out->m_Properties);
  leave();
  if (!ok) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[amf]: Encountered error in amf deserialization while parsing array type");
    out.reset();
    return false;
  }
  using Held = PropertyValue<std::shared_ptr<TEcmaArray>>;
  entered = keepOut ? Held::Create(out) : Held::Create(std::move(out));
  fillSlot(slot, entered);
  return true;
}

bool Amf0Reader::readStrictArray(std::shared_ptr<TStrictArray>& out, bool marked) {
  std::shared_ptr<IPropertyValue> entered;
  return readStrictArrayEntry(out, marked, true, entered);
}

bool Amf0Reader::readStrictArrayEntry(std::shared_ptr<TStrictArray>& out, bool marked, bool keepOut,
                                      std::shared_ptr<IPropertyValue>& entered) {
  std::uint8_t marker = kAmfType_StrictArray;
  if (marked && !m_In.readU8(marker)) return false;
  if (marker == kAmfType_Null) return true;
  if (marker != kAmfType_StrictArray) return false;
  out = NsZmpConnector::detail::makePooled<TStrictArray>();
  if (!enter()) {
    out.reset();
    return false;
  }
  const std::size_t slot = reserveSlot();
  bool ok = m_In.readU32(out->m_Count);
  // Every value takes at least one byte: a count beyond the bytes left is a lie, found out
  // before anything is allocated for it.
  ok = ok && out->m_Count <= m_In.remaining();
  if (ok) {
    out->m_Values->reserve(out->m_Count);
    for (std::uint32_t i = 0; ok && i < out->m_Count; ++i) {
      std::shared_ptr<IPropertyValue> value;
      ok = readValue(value);
      out->m_Values->push_back(std::move(value));
    }
  }
  leave();
  if (!ok) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[amf]: Encountered error in amf deserialization while parsing strictArray type");
    out.reset();
    return false;
  }
  using Held = PropertyValue<std::shared_ptr<TStrictArray>>;
  entered = keepOut ? Held::Create(out) : Held::Create(std::move(out));
  fillSlot(slot, entered);
  return true;
}

bool Amf0Reader::readDate(std::shared_ptr<TDate>& out, bool marked) {
  std::shared_ptr<IPropertyValue> entered;
  return readDateEntry(out, marked, true, entered);
}

bool Amf0Reader::readDateEntry(std::shared_ptr<TDate>& out, bool marked, bool keepOut,
                               std::shared_ptr<IPropertyValue>& entered) {
  std::uint8_t marker = kAmfType_Date;
  if (marked && !m_In.readU8(marker)) return false;
  if (marker == kAmfType_Null) return true;
  if (marker != kAmfType_Date) return false;
  out = NsZmpConnector::detail::makePooled<TDate>();
  double milliseconds = 0;
  std::uint16_t timeZone = 0;
  if (!readNumber(milliseconds, false) || !m_In.readU16(timeZone)) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[amf]: Encountered error in amf deserialization while parsing Date type");
    out.reset();
    return false;
  }
  out->m_Time = millisecondsFromWire(milliseconds);
  out->m_TimeZone = static_cast<std::int16_t>(timeZone);
  using Held = PropertyValue<std::shared_ptr<TDate>>;
  entered = keepOut ? Held::Create(out) : Held::Create(std::move(out));
  m_Table.push_back(entered);
  return true;
}

bool Amf0Reader::readReference(std::shared_ptr<IPropertyValue>& out) {
  std::uint16_t raw = 0;
  if (!m_In.readU16(raw)) return false;
  const auto index = static_cast<std::int16_t>(raw);
  if (index < 0 || static_cast<std::size_t>(index) >= m_Table.size() || !m_Table[index]) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[amf]: Encountered invalid amf reference <%d> while amf deserialization", index);
    return false;
  }
  out = m_Table[index];
  return true;
}

bool Amf0Reader::readValue(std::shared_ptr<IPropertyValue>& out) {
  std::uint8_t marker = 0;
  if (!m_In.peekU8(marker)) return false;
  bool ok = false;
  switch (marker) {
    case kAmfType_Number: {
      double value = 0;
      ok = readNumber(value, true);
      if (ok) out = PropertyValue<double>::Create(value);
      break;
    }
    case kAmfType_Boolean: {
      bool value = false;
      ok = readBoolean(value, true);
      if (ok) out = PropertyValue<bool>::Create(value);
      break;
    }
    case kAmfType_String:
    case kAmfType_LongString: {
      std::string_view text;
      ok = readText(m_In, text, true);
      if (ok) out = NsZmpConnector::detail::makeValue<std::string>(text.data(), text.size());
      break;
    }
    case kAmfType_ObjectType: {
      std::shared_ptr<TNamedValueList> list;
      ok = readObjectEntry(list, true, false, out);
      break;
    }
    case kAmfType_Null:
    case kAmfType_Undefined:
      m_In.skip(1);
      out.reset();
      return true;
    case kAmfType_Reference:
      m_In.skip(1);
      ok = readReference(out);
      break;
    case kAmfType_Array: {
      std::shared_ptr<TEcmaArray> array;
      ok = readEcmaArrayEntry(array, true, false, out);
      break;
    }
    case kAmfType_StrictArray: {
      std::shared_ptr<TStrictArray> array;
      ok = readStrictArrayEntry(array, true, false, out);
      break;
    }
    case kAmfType_Date: {
      std::shared_ptr<TDate> date;
      ok = readDateEntry(date, true, false, out);
      break;
    }
    case kAmfType_SwitchToAmf3: {
      m_In.skip(1);
      const std::uint32_t consumed =
          NsAmf3::CAmf3Parser::parse(m_In.current(), m_In.remaining(), m_DepthLeft, out);
      ok = consumed != kAmfError && m_In.skip(consumed);
      break;
    }
    default:
      ZMP_LOG(NsCommon::kLogLevel_Error, "[amf]: Encountered unsupported amf type <%d> while amf deserialization",
              static_cast<int>(static_cast<std::int8_t>(marker)));
      break;
  }
  if (!ok) out.reset();
  return ok;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Public entry points

namespace {

// Without a buffer only the size is taken; with one, the value is written in one walk and
// copied in.
template <typename Size, typename Write>
std::uint32_t serialize(IByteBuffer* buffer, Size&& size, Write&& write) {
  if (buffer == nullptr) {
    const std::uint64_t wide = size();
    ZMP_ASSERT(wide <= std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(wide);
  }
  std::vector<std::uint8_t>& scratch = detail::encodeScratch();
  detail::ByteWriter writer(scratch);
  write(writer);
  const std::uint32_t totalSerialSz = writer.position();
  ZMP_ASSERT(buffer->Size() >= totalSerialSz);
  if (totalSerialSz != 0) buffer->CopyFrom(reinterpret_cast<const std::byte*>(writer.data()), totalSerialSz);
  detail::trimEncodeScratch(scratch);
  return totalSerialSz;
}

// Runs one read over the buffer's bytes and turns the result into the consumed count.
template <typename Read>
std::uint32_t deserialize(const IByteBuffer* buffer, const std::shared_ptr<TValueList>& table, Read&& read) {
  if (buffer == nullptr) return kAmfError;
  try {
    // Without a table from the caller the decode's own table is this thread's scratch one.
    std::optional<detail::ScratchTable> scratch;
    if (!table) scratch.emplace();
    const detail::ContiguousBytes bytes(buffer);
    detail::ByteReader input(bytes.data(), bytes.size());
    detail::Amf0Reader reader(input, table ? *table : scratch->get());
    return read(reader) ? input.position() : kAmfError;
  } catch (const std::exception&) {
    // An allocation failure while building values fails the read like bad input does.
    return kAmfError;
  }
}

template <typename Read>
std::uint32_t deserialize(const IByteBuffer* buffer, Read&& read) {
  std::shared_ptr<TValueList> table;
  return deserialize(buffer, table, std::forward<Read>(read));
}

}  // namespace

std::uint32_t amfSerialize(const std::string& value, IByteBuffer* buffer, bool marked) {
  return serialize(
      buffer, [&] { return detail::encodedSize(value, marked); },
      [&](detail::ByteWriter& out) { detail::writeString(out, value, marked); });
}

std::uint32_t amfSerialize(const char* value, IByteBuffer* buffer, bool marked) {
  return amfSerialize(std::string(value ? value : ""), buffer, marked);
}

std::uint32_t amfSerialize(double value, IByteBuffer* buffer, bool marked) {
  return serialize(
      buffer, [&] { return (marked ? kMarkerSize : 0) + kNumberSize; },
      [&](detail::ByteWriter& out) { detail::writeNumber(out, value, marked); });
}

std::uint32_t amfSerialize(bool value, IByteBuffer* buffer, bool marked) {
  return serialize(
      buffer, [&] { return (marked ? kMarkerSize : 0) + kBooleanSize; },
      [&](detail::ByteWriter& out) {
        if (marked) out.putU8(kAmfType_Boolean);
        out.putU8(value ? 1 : 0);
      });
}

std::uint32_t amfSerialize(const std::shared_ptr<TNamedValueList>& value, IByteBuffer* buffer, bool) {
  return serialize(
      buffer, [&] { return detail::encodedSize(value); }, [&](detail::ByteWriter& out) { detail::writeObject(out, value); });
}

std::uint32_t amfSerialize(const std::shared_ptr<TEcmaArray>& value, IByteBuffer* buffer, bool) {
  return amfSerialize(value ? PropertyValue<std::shared_ptr<TEcmaArray>>::Create(value) : nullptr, buffer, true);
}

std::uint32_t amfSerialize(const std::shared_ptr<TStrictArray>& value, IByteBuffer* buffer, bool) {
  return amfSerialize(value ? PropertyValue<std::shared_ptr<TStrictArray>>::Create(value) : nullptr, buffer, true);
}

std::uint32_t amfSerialize(const std::shared_ptr<TDate>& value, IByteBuffer* buffer, bool) {
  return amfSerialize(value ? PropertyValue<std::shared_ptr<TDate>>::Create(value) : nullptr, buffer, true);
}

std::uint32_t amfSerialize(const std::shared_ptr<IPropertyValue>& value, IByteBuffer* buffer, bool) {
  return serialize(
      buffer, [&] { return detail::encodedSize(value); }, [&](detail::ByteWriter& out) { detail::writeValue(out, value); });
}

std::uint32_t amfDeserialize(const IByteBuffer* buffer, double& out, bool marked) {
  return deserialize(buffer, [&](detail::Amf0Reader& reader) { return reader.readNumber(out, marked); });
}

std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::string& out, bool marked) {
  return deserialize(buffer, [&](detail::Amf0Reader& reader) { return reader.readString(out, marked); });
}

std::uint32_t amfDeserialize(const IByteBuffer* buffer, bool& out, bool marked) {
  return deserialize(buffer, [&](detail::Amf0Reader& reader) { return reader.readBoolean(out, marked); });
}

std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::shared_ptr<TNamedValueList>& out, bool marked,
                             std::shared_ptr<TValueList> table) {
  return deserialize(buffer, table, [&](detail::Amf0Reader& reader) { return reader.readObject(out, marked); });
}

std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::shared_ptr<TEcmaArray>& out, bool marked,
                             std::shared_ptr<TValueList> table) {
  return deserialize(buffer, table, [&](detail::Amf0Reader& reader) { return reader.readEcmaArray(out, marked); });
}

std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::shared_ptr<TStrictArray>& out, bool marked,
                             std::shared_ptr<TValueList> table) {
  return deserialize(buffer, table, [&](detail::Amf0Reader& reader) { return reader.readStrictArray(out, marked); });
}

std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::shared_ptr<TDate>& out, bool marked,
                             std::shared_ptr<TValueList> table) {
  return deserialize(buffer, table, [&](detail::Amf0Reader& reader) { return reader.readDate(out, marked); });
}

std::uint32_t amfDeserialize(const IByteBuffer* buffer, std::shared_ptr<IPropertyValue>& out, bool,
                             std::shared_ptr<TValueList> table) {
  const std::uint32_t consumed =
      deserialize(buffer, table, [&](detail::Amf0Reader& reader) { return reader.readValue(out); });
  if (consumed == kAmfError) out.reset();
  return consumed;
}

bool IsAmfString(const IByteBuffer* buffer) {
  if (buffer == nullptr || buffer->Size() == 0) return false;
  const auto first = static_cast<std::uint8_t>((*buffer)[0]);
  return first == kAmfType_String || first == kAmfType_LongString;
}

}  // namespace NsZmpConnector::NsAmf

}  // namespace zmp
