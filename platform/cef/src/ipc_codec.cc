#include "src/ipc_codec.h"

#include <cstring>

namespace cef_internal {
namespace {

class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(v); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void String(const std::u16string& s) {
    U32(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) {
      out_.push_back(static_cast<uint8_t>(c));
      out_.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  void Bytes(const void* data, std::size_t size) {
    U32(static_cast<uint32_t>(size));
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  void List(CefListValue& list) {
    const std::size_t n = list.GetSize();
    U32(static_cast<uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      CefValueType type = list.GetType(i);
      if (type != VTYPE_BOOL && type != VTYPE_INT && type != VTYPE_DOUBLE && type != VTYPE_STRING &&
          type != VTYPE_BINARY && type != VTYPE_LIST) {
        type = VTYPE_NULL;  // null and anything this layer cannot carry travel as null
      }
      U8(static_cast<uint8_t>(type));
      switch (type) {
        case VTYPE_BOOL:
          U8(list.GetBool(i) ? 1 : 0);
          break;
        case VTYPE_INT:
          U32(static_cast<uint32_t>(list.GetInt(i)));
          break;
        case VTYPE_DOUBLE: {
          const double d = list.GetDouble(i);
          uint64_t bits;
          std::memcpy(&bits, &d, sizeof bits);
          U64(bits);
          break;
        }
        case VTYPE_STRING:
          String(list.GetString(i).ToString16());
          break;
        case VTYPE_BINARY: {
          CefRefPtr<CefBinaryValue> b = list.GetBinary(i);
          Bytes(b->GetRawData(), b->GetSize());
          break;
        }
        case VTYPE_LIST:
          List(*list.GetList(i));
          break;
        default:
          break;
      }
    }
  }
  std::vector<uint8_t>& out() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}

  bool U8(uint8_t& v) {
    if (Left() < 1) return Fail("truncated");
    v = in_[pos_++];
    return true;
  }
  bool U32(uint32_t& v) {
    if (Left() < 4) return Fail("truncated");
    v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{in_[pos_++]} << (8 * i);
    return true;
  }
  bool U64(uint64_t& v) {
    if (Left() < 8) return Fail("truncated");
    v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{in_[pos_++]} << (8 * i);
    return true;
  }
  bool String(std::u16string& s) {
    uint32_t n;
    if (!U32(n)) return false;
    if (n > Left() / 2) return Fail("string longer than the frame");
    s.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      s[i] = static_cast<char16_t>(in_[pos_] | (in_[pos_ + 1] << 8));
      pos_ += 2;
    }
    return true;
  }
  bool List(CefListValue& list, int depth) {
    if (depth > kMaxListDepth) return Fail("lists nested too deeply");
    uint32_t n;
    if (!U32(n)) return false;
    // Each entry takes at least its type byte, so a count above the bytes left is a lie.
    if (n > Left()) return Fail("list longer than the frame");
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t type;
      if (!U8(type)) return false;
      switch (type) {
        case VTYPE_NULL:
          list.SetNull(i);
          break;
        case VTYPE_BOOL: {
          uint8_t b;
          if (!U8(b)) return false;
          if (b > 1) return Fail("bad bool");
          list.SetBool(i, b == 1);
          break;
        }
        case VTYPE_INT: {
          uint32_t v;
          if (!U32(v)) return false;
          list.SetInt(i, static_cast<int32_t>(v));
          break;
        }
        case VTYPE_DOUBLE: {
          uint64_t bits;
          if (!U64(bits)) return false;
          double d;
          std::memcpy(&d, &bits, sizeof d);
          list.SetDouble(i, d);
          break;
        }
        case VTYPE_STRING: {
          std::u16string s;
          if (!String(s)) return false;
          list.SetString(i, CefString(std::move(s)));
          break;
        }
        case VTYPE_BINARY: {
          uint32_t size;
          if (!U32(size)) return false;
          if (size > Left()) return Fail("binary longer than the frame");
          list.SetBinary(i, CefBinaryValue::Create(in_.data() + pos_, size));
          pos_ += size;
          break;
        }
        case VTYPE_LIST: {
          CefRefPtr<CefListValue> child = CefListValue::Create();
          if (!List(*child, depth + 1)) return false;
          list.SetList(i, child);
          break;
        }
        default:
          return Fail("unknown value type");
      }
    }
    return true;
  }

  std::size_t Left() const { return in_.size() - pos_; }
  bool Fail(const char* why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  std::span<const uint8_t> in_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

bool CarriesArguments(FrameKind kind) {
  return kind == FrameKind::kProcessMessage || kind == FrameKind::kDocumentLoaded ||
         kind == FrameKind::kExecuteScript || kind == FrameKind::kConsoleMessage;
}

std::vector<uint8_t> EncodeFrame(const IpcFrame& frame) {
  Writer w;
  w.U32(0);  // the length, filled in below
  w.U8(static_cast<uint8_t>(frame.kind));
  w.U32(static_cast<uint32_t>(frame.browser_id));
  w.String(frame.text);
  if (CarriesArguments(frame.kind)) {
    CefRefPtr<CefListValue> args = frame.arguments ? frame.arguments : CefListValue::Create();
    w.List(*args);
  }
  std::vector<uint8_t>& out = w.out();
  const auto length = static_cast<uint32_t>(out.size() - 4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(length >> (8 * i));
  return std::move(out);
}

DecodeResult DecodePayload(std::span<const uint8_t> payload) {
  DecodeResult result;
  if (payload.size() > kMaxFramePayload) {
    result.error = "frame too large";
    return result;
  }
  Reader r(payload);
  IpcFrame frame;
  uint8_t kind;
  uint32_t id;
  if (!r.U8(kind) || !r.U32(id) || !r.String(frame.text)) {
    result.error = r.error();
    return result;
  }
  if (kind < 1 || kind > kLastFrameKind) {
    result.error = "unknown frame kind";
    return result;
  }
  frame.kind = static_cast<FrameKind>(kind);
  frame.browser_id = static_cast<int32_t>(id);
  if (frame.kind == FrameKind::kProcessMessage && frame.text.empty()) {
    result.error = "message without a name";
    return result;
  }
  if (CarriesArguments(frame.kind)) {
    frame.arguments = CefListValue::Create();
    if (!r.List(*frame.arguments, 0)) {
      result.error = r.error();
      return result;
    }
  }
  if (r.Left() != 0) {
    result.error = "bytes after the frame";
    return result;
  }
  result.frame = std::move(frame);
  return result;
}

CefRefPtr<CefProcessMessage> MessageFromFrame(const IpcFrame& frame) {
  if (frame.text.empty()) return nullptr;
  return MakeProcessMessage(CefString(frame.text), frame.arguments ? frame.arguments : CefListValue::Create());
}

IpcFrame FrameFromMessage(int32_t browser_id, CefRefPtr<CefProcessMessage> message) {
  IpcFrame frame;
  frame.kind = FrameKind::kProcessMessage;
  frame.browser_id = browser_id;
  frame.text = message->GetName().ToString16();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  frame.arguments = args ? args->Copy() : CefListValue::Create();
  return frame;
}

void FrameSplitter::Append(std::span<const uint8_t> bytes) {
  if (failed_) return;
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<uint8_t>> FrameSplitter::Next() {
  if (failed_) return std::nullopt;
  const std::size_t have = buffer_.size() - start_;
  if (have < 4) return std::nullopt;
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= uint32_t{buffer_[start_ + i]} << (8 * i);
  if (length > kMaxFramePayload) {
    failed_ = true;
    return std::nullopt;
  }
  if (have - 4 < length) return std::nullopt;
  std::vector<uint8_t> payload(buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 4),
                               buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 4 + length));
  start_ += 4 + length;
  if (start_ > 65536 && start_ * 2 > buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return payload;
}

}  // namespace cef_internal
