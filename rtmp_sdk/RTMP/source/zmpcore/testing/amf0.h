#pragma once

// Just enough AMF0 for the channel tests to speak commands with a real server: building
// command bodies and reading the first values of an answer. The connector's own AMF layer is
// tested on its own; these tests build their bytes by hand.

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace coreit {

using Bytes = std::vector<std::uint8_t>;

class Amf0Writer {
 public:
  Amf0Writer& Number(double value) {
    out_.push_back(0x00);
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 7; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
  }
  Amf0Writer& String(const std::string& value) {
    out_.push_back(0x02);
    Utf8(value);
    return *this;
  }
  Amf0Writer& Null() {
    out_.push_back(0x05);
    return *this;
  }
  Amf0Writer& Object(const std::vector<std::pair<std::string, std::string>>& properties) {
    out_.push_back(0x03);
    for (const auto& [key, value] : properties) {
      Utf8(key);
      String(value);
    }
    out_.insert(out_.end(), {0x00, 0x00, 0x09});
    return *this;
  }
  const Bytes& bytes() const { return out_; }

 private:
  void Utf8(const std::string& value) {
    out_.push_back(static_cast<std::uint8_t>(value.size() >> 8));
    out_.push_back(static_cast<std::uint8_t>(value.size()));
    out_.insert(out_.end(), value.begin(), value.end());
  }
  Bytes out_;
};

// A decoded value: number, string, or (for objects, nulls and the rest) the string properties
// of an object, which is what the tests look at.
using Amf0Value = std::variant<double, std::string, std::map<std::string, std::string>>;

class Amf0Reader {
 public:
  explicit Amf0Reader(const Bytes& bytes) : bytes_(bytes) {}

  // Every top-level value; stops at the first thing it does not understand.
  std::vector<Amf0Value> All() {
    std::vector<Amf0Value> values;
    while (at_ < bytes_.size()) {
      auto value = Next();
      if (!value) break;
      values.push_back(*value);
    }
    return values;
  }

 private:
  bool Need(std::size_t n) const { return at_ + n <= bytes_.size(); }
  std::optional<std::string> Utf8(std::size_t lengthBytes) {
    if (!Need(lengthBytes)) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | bytes_[at_++];
    if (!Need(length)) return std::nullopt;
    std::string out(bytes_.begin() + at_, bytes_.begin() + at_ + length);
    at_ += length;
    return out;
  }
  std::optional<Amf0Value> Next() {
    if (!Need(1)) return std::nullopt;
    const std::uint8_t marker = bytes_[at_++];
    switch (marker) {
      case 0x00: {
        if (!Need(8)) return std::nullopt;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes_[at_++];
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
      }
      case 0x01:
        if (!Need(1)) return std::nullopt;
        return static_cast<double>(bytes_[at_++]);
      case 0x02: {
        auto s = Utf8(2);
        if (!s) return std::nullopt;
        return *s;
      }
      case 0x05:
      case 0x06:
        return std::map<std::string, std::string>{};
      case 0x08:
        if (!Need(4)) return std::nullopt;
        at_ += 4;
        [[fallthrough]];
      case 0x03: {
        std::map<std::string, std::string> properties;
        for (;;) {
          auto key = Utf8(2);
          if (!key) return std::nullopt;
          if (key->empty()) {
            if (!Need(1)) return std::nullopt;
            ++at_;  // object end
            return properties;
          }
          auto value = Next();
          if (!value) return std::nullopt;
          if (auto* s = std::get_if<std::string>(&*value)) properties[*key] = *s;
          if (auto* d = std::get_if<double>(&*value)) properties[*key] = std::to_string(*d);
        }
      }
      default:
        return std::nullopt;
    }
  }

  const Bytes& bytes_;
  std::size_t at_ = 0;
};

}  // namespace coreit
