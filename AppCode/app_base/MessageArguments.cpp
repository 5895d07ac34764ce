#include "app_base/MessageArguments.h"

#include <fmt/format.h>

namespace {
bool optional(TMessageArgKind kind) { return kind >= kArgOptionalBool; }

CefValueType valueType(TMessageArgKind kind) {
  switch (kind) {
    case kArgBool:
    case kArgOptionalBool: return VTYPE_BOOL;
    case kArgInt:
    case kArgOptionalInt: return VTYPE_INT;
    case kArgString:
    case kArgOptionalString: return VTYPE_STRING;
    case kArgList:
    case kArgOptionalList: return VTYPE_LIST;
    case kArgBinary:
    case kArgOptionalBinary: return VTYPE_BINARY;
  }
  return VTYPE_INVALID;
}

const char* typeName(CefValueType type) {
  switch (type) {
    case VTYPE_NULL: return "null";
    case VTYPE_BOOL: return "bool";
    case VTYPE_INT: return "int";
    case VTYPE_DOUBLE: return "double";
    case VTYPE_STRING: return "string";
    case VTYPE_BINARY: return "binary";
    case VTYPE_DICTIONARY: return "dictionary";
    case VTYPE_LIST: return "list";
    default: return "nothing";
  }
}
}  // namespace

CMessageArguments::CMessageArguments(CefRefPtr<CefListValue> list) : list_(std::move(list)) {
  size_ = list_ ? list_->GetSize() : 0;
}

CefValueType CMessageArguments::type(size_t index) const {
  return index < size_ ? list_->GetType(index) : VTYPE_INVALID;
}

bool CMessageArguments::has(size_t index) const {
  const CefValueType t = type(index);
  return t != VTYPE_INVALID && t != VTYPE_NULL;
}

std::string CMessageArguments::mismatch(std::span<const TMessageArgKind> kinds) const {
  if (size_ > kinds.size()) return fmt::format("{} arguments, at most {} taken", size_, kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) {
    const CefValueType want = valueType(kinds[i]);
    if (!has(i)) {
      if (optional(kinds[i])) continue;
      return fmt::format("argument {} ({}) missing", i, typeName(want));
    }
    if (type(i) != want) return fmt::format("argument {} is {}, not {}", i, typeName(type(i)), typeName(want));
  }
  return {};
}

bool CMessageArguments::boolean(size_t index) const { return type(index) == VTYPE_BOOL && list_->GetBool(index); }
int CMessageArguments::integer(size_t index) const { return type(index) == VTYPE_INT ? list_->GetInt(index) : 0; }
std::string CMessageArguments::string(size_t index) const {
  return type(index) == VTYPE_STRING ? list_->GetString(index).ToString() : std::string();
}
std::wstring CMessageArguments::wstring(size_t index) const {
  return type(index) == VTYPE_STRING ? list_->GetString(index).ToWString() : std::wstring();
}
CefRefPtr<CefListValue> CMessageArguments::list(size_t index) const {
  return type(index) == VTYPE_LIST ? list_->GetList(index) : nullptr;
}
CefRefPtr<CefBinaryValue> CMessageArguments::binary(size_t index) const {
  return type(index) == VTYPE_BINARY ? list_->GetBinary(index) : nullptr;
}

const TMessageSpec* findMessage(std::span<const TMessageSpec> rows, std::string_view name) {
  for (const TMessageSpec& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

CefRefPtr<CefProcessMessage> makeMessage(const TMessageSpec& row) {
  return CefProcessMessage::Create(std::string(row.name));
}

std::string refusedMessageLine(std::string_view name, std::string_view why) {
  return fmt::format("Process message \"{}\" refused: {}", name, why);
}
