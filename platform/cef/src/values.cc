#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "src/ipc_codec.h"

#include <cstring>
#include <map>
#include <variant>
#include <vector>

namespace {

class BinaryValueImpl : public CefBinaryValue {
 public:
  explicit BinaryValueImpl(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  bool IsValid() override { return true; }
  bool IsOwned() override { return false; }
  bool IsReadOnly() override { return true; }
  bool IsSame(CefRefPtr<CefBinaryValue> that) override { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefBinaryValue> that) override {
    if (!that) return false;
    if (that->GetSize() != bytes_.size()) return false;
    return bytes_.empty() || std::memcmp(that->GetRawData(), bytes_.data(), bytes_.size()) == 0;
  }
  CefRefPtr<CefBinaryValue> Copy() override { return new BinaryValueImpl(bytes_); }
  const void* GetRawData() override { return bytes_.data(); }
  std::size_t GetSize() override { return bytes_.size(); }
  std::size_t GetData(void* buffer, std::size_t buffer_size, std::size_t data_offset) override {
    if (!buffer || data_offset >= bytes_.size()) return 0;
    const std::size_t n = std::min(buffer_size, bytes_.size() - data_offset);
    std::memcpy(buffer, bytes_.data() + data_offset, n);
    return n;
  }

 private:
  std::vector<unsigned char> bytes_;
  IMPLEMENT_REFCOUNTING(BinaryValueImpl);
};

class DictionaryValueImpl : public CefDictionaryValue {
 public:
  bool IsValid() override { return true; }
  std::size_t GetSize() override { return values_.size(); }
  bool HasKey(const CefString& key) override { return values_.count(key) != 0; }
  bool Remove(const CefString& key) override { return values_.erase(key) != 0; }
  CefString GetString(const CefString& key) override {
    auto it = values_.find(key);
    return it == values_.end() ? CefString() : it->second;
  }
  bool SetString(const CefString& key, const CefString& value) override {
    values_[key] = value;
    return true;
  }

 private:
  std::map<CefString, CefString> values_;
  IMPLEMENT_REFCOUNTING(DictionaryValueImpl);
};

class ListValueImpl : public CefListValue {
 public:
  struct Null {};
  using Entry = std::variant<Null, bool, int, double, CefString, CefRefPtr<CefBinaryValue>, CefRefPtr<CefListValue>>;

  bool IsValid() override { return true; }
  bool IsOwned() override { return false; }
  bool IsReadOnly() override { return read_only_; }
  bool IsSame(CefRefPtr<CefListValue> that) override { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefListValue> that) override {
    if (!that || that->GetSize() != entries_.size()) return false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (that->GetType(i) != GetType(i)) return false;
      switch (GetType(i)) {
        case VTYPE_BOOL:
          if (that->GetBool(i) != GetBool(i)) return false;
          break;
        case VTYPE_INT:
          if (that->GetInt(i) != GetInt(i)) return false;
          break;
        case VTYPE_DOUBLE:
          if (that->GetDouble(i) != GetDouble(i)) return false;
          break;
        case VTYPE_STRING:
          if (that->GetString(i) != GetString(i)) return false;
          break;
        case VTYPE_BINARY:
          if (!GetBinary(i)->IsEqual(that->GetBinary(i))) return false;
          break;
        case VTYPE_LIST:
          if (!GetList(i)->IsEqual(that->GetList(i))) return false;
          break;
        default:
          break;
      }
    }
    return true;
  }
  CefRefPtr<CefListValue> Copy() override {
    CefRefPtr<ListValueImpl> copy = new ListValueImpl();
    copy->entries_.reserve(entries_.size());
    for (const Entry& e : entries_) {
      if (auto* list = std::get_if<CefRefPtr<CefListValue>>(&e)) {
        copy->entries_.emplace_back((*list)->Copy());
      } else {
        copy->entries_.push_back(e);
      }
    }
    return copy;
  }

  bool SetSize(std::size_t size) override {
    if (read_only_) return false;
    entries_.resize(size);
    return true;
  }
  std::size_t GetSize() override { return entries_.size(); }
  bool Clear() override {
    if (read_only_) return false;
    entries_.clear();
    return true;
  }
  bool Remove(std::size_t index) override {
    if (read_only_ || index >= entries_.size()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  }
  CefValueType GetType(std::size_t index) override {
    if (index >= entries_.size()) return VTYPE_INVALID;
    static constexpr CefValueType kTypes[] = {VTYPE_NULL,   VTYPE_BOOL,   VTYPE_INT, VTYPE_DOUBLE,
                                              VTYPE_STRING, VTYPE_BINARY, VTYPE_LIST};
    return kTypes[entries_[index].index()];
  }

  bool GetBool(std::size_t index) override { return Get<bool>(index, false); }
  int GetInt(std::size_t index) override { return Get<int>(index, 0); }
  double GetDouble(std::size_t index) override {
    if (index < entries_.size()) {
      if (auto* i = std::get_if<int>(&entries_[index])) return *i;
    }
    return Get<double>(index, 0.0);
  }
  CefString GetString(std::size_t index) override { return Get<CefString>(index, CefString()); }
  CefRefPtr<CefBinaryValue> GetBinary(std::size_t index) override {
    return Get<CefRefPtr<CefBinaryValue>>(index, nullptr);
  }
  CefRefPtr<CefListValue> GetList(std::size_t index) override { return Get<CefRefPtr<CefListValue>>(index, nullptr); }

  bool SetNull(std::size_t index) override { return Set(index, Null{}); }
  bool SetBool(std::size_t index, bool value) override { return Set(index, value); }
  bool SetInt(std::size_t index, int value) override { return Set(index, value); }
  bool SetDouble(std::size_t index, double value) override { return Set(index, value); }
  bool SetString(std::size_t index, const CefString& value) override { return Set(index, value); }
  bool SetBinary(std::size_t index, CefRefPtr<CefBinaryValue> value) override {
    if (!value) return false;
    return Set(index, value);
  }
  bool SetList(std::size_t index, CefRefPtr<CefListValue> value) override {
    if (!value) return false;
    // A copy, so that a list can never end up inside itself.
    return Set(index, value->Copy());
  }


 private:
  template <class T>
  T Get(std::size_t index, T fallback) {
    if (index >= entries_.size()) return fallback;
    if (auto* v = std::get_if<T>(&entries_[index])) return *v;
    return fallback;
  }
  bool Set(std::size_t index, Entry entry) {
    if (read_only_ || index == static_cast<std::size_t>(-1)) return false;
    if (index >= entries_.size()) entries_.resize(index + 1);
    entries_[index] = std::move(entry);
    return true;
  }

  std::vector<Entry> entries_;
  bool read_only_ = false;
  IMPLEMENT_REFCOUNTING(ListValueImpl);
};

class ProcessMessageImpl : public CefProcessMessage {
 public:
  ProcessMessageImpl(CefString name, CefRefPtr<CefListValue> arguments)
      : name_(std::move(name)), arguments_(std::move(arguments)) {}

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  CefRefPtr<CefProcessMessage> Copy() override { return new ProcessMessageImpl(name_, arguments_->Copy()); }
  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return arguments_; }

 private:
  CefString name_;
  CefRefPtr<CefListValue> arguments_;
  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace

namespace cef_internal {
CefRefPtr<CefProcessMessage> MakeProcessMessage(CefString name, CefRefPtr<CefListValue> arguments) {
  return new ProcessMessageImpl(std::move(name), std::move(arguments));
}
}  // namespace cef_internal

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, std::size_t size) {
  if (!data && size != 0) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  return new BinaryValueImpl(size ? std::vector<unsigned char>(bytes, bytes + size) : std::vector<unsigned char>());
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new DictionaryValueImpl(); }

CefRefPtr<CefListValue> CefListValue::Create() { return new ListValueImpl(); }

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  if (name.empty()) return nullptr;
  return new ProcessMessageImpl(name, CefListValue::Create());
}
