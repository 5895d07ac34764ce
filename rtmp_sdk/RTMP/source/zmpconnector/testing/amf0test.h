#pragma once
// A small AMF0 writer and reader of the tests' own, written from the wire format and not from
// the library, so that the library's encoding is checked against an independent reading.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace conntest {

using Bytes = std::string;

inline Bytes U16(unsigned v) { return Bytes{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
inline Bytes U32(std::uint32_t v) {
  return Bytes{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
               static_cast<char>(v & 0xFF)};
}
inline Bytes ShortName(const std::string& s) { return U16(static_cast<unsigned>(s.size())) + s; }
inline Bytes Str(const std::string& s) { return "\x02" + ShortName(s); }
inline Bytes Num(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  Bytes out("\x00", 1);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return out;
}
inline Bytes Bool(bool b) { return Bytes{'\x01', b ? '\x01' : '\x00'}; }
inline Bytes Null() { return Bytes("\x05", 1); }
inline Bytes Obj(const std::vector<std::pair<std::string, Bytes>>& entries) {
  Bytes out("\x03", 1);
  for (const auto& [k, v] : entries) out += ShortName(k) + v;
  return out + Bytes("\x00\x00\x09", 3);
}
inline Bytes Ecma(const std::vector<std::pair<std::string, Bytes>>& entries) {
  Bytes out("\x08", 1);
  out += U32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& [k, v] : entries) out += ShortName(k) + v;
  return out + Bytes("\x00\x00\x09", 3);
}

// One decoded value. Objects and ECMA arrays keep their entries in order.
struct Value {
  enum Kind { kNumber, kBool, kString, kObject, kNull, kUndefined } kind = kNull;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<std::string> keys;
  std::vector<Value> values;

  const Value* Get(const std::string& key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &values[i];
    return nullptr;
  }
  std::string Text(const std::string& key) const {
    const Value* v = Get(key);
    return v && v->kind == kString ? v->text : std::string("<none>");
  }
  double Number(const std::string& key) const {
    const Value* v = Get(key);
    return v && v->kind == kNumber ? v->number : -12345;
  }
};

class Reader {
 public:
  explicit Reader(const Bytes& bytes) : data_(bytes) {}
  bool AtEnd() const { return pos_ >= data_.size(); }
  std::size_t Position() const { return pos_; }

  std::optional<Value> Read() {
    if (pos_ >= data_.size()) return std::nullopt;
    const auto marker = static_cast<unsigned char>(data_[pos_++]);
    Value v;
    switch (marker) {
      case 0x00: {
        if (data_.size() - pos_ < 8) return std::nullopt;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(data_[pos_++]);
        std::memcpy(&v.number, &bits, 8);
        v.kind = Value::kNumber;
        return v;
      }
      case 0x01:
        if (pos_ >= data_.size()) return std::nullopt;
        v.kind = Value::kBool;
        v.boolean = data_[pos_++] != 0;
        return v;
      case 0x02: {
        auto s = Name();
        if (!s) return std::nullopt;
        v.kind = Value::kString;
        v.text = *s;
        return v;
      }
      case 0x05: v.kind = Value::kNull; return v;
      case 0x06: v.kind = Value::kUndefined; return v;
      case 0x08:
        if (data_.size() - pos_ < 4) return std::nullopt;
        pos_ += 4;
        [[fallthrough]];
      case 0x03: {
        v.kind = Value::kObject;
        for (;;) {
          auto key = Name();
          if (!key) return std::nullopt;
          if (key->empty() && pos_ < data_.size() && data_[pos_] == '\x09') {
            ++pos_;
            return v;
          }
          auto inner = Read();
          if (!inner) return std::nullopt;
          v.keys.push_back(*key);
          v.values.push_back(*inner);
        }
      }
      default: return std::nullopt;
    }
  }

  std::optional<std::string> Name() {
    if (data_.size() - pos_ < 2) return std::nullopt;
    const unsigned n = (static_cast<unsigned char>(data_[pos_]) << 8) | static_cast<unsigned char>(data_[pos_ + 1]);
    pos_ += 2;
    if (data_.size() - pos_ < n) return std::nullopt;
    std::string s = data_.substr(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  const Bytes& data_;
  std::size_t pos_ = 0;
};

// All values of a payload, in order; stops at the first that does not decode.
inline std::vector<Value> ReadAll(const Bytes& bytes) {
  Reader reader(bytes);
  std::vector<Value> out;
  while (!reader.AtEnd()) {
    auto v = reader.Read();
    if (!v) break;
    out.push_back(*v);
  }
  return out;
}

struct RtmpMessage {
  std::uint8_t type = 0;
  std::uint32_t streamId = 0;
  std::uint32_t timestamp = 0;
  Bytes payload;
};

// The command name of a type-20 message, empty for other messages.
inline std::string CommandName(const RtmpMessage& message) {
  if (message.type != 20) return {};
  Reader reader(message.payload);
  auto name = reader.Read();
  return name && name->kind == Value::kString ? name->text : std::string();
}

// The transaction number of a type-20 message; -1 when it has none.
inline double TransactionId(const RtmpMessage& message) {
  Reader reader(message.payload);
  reader.Read();
  auto id = reader.Read();
  return id && id->kind == Value::kNumber ? id->number : -1;
}

}  // namespace conntest
