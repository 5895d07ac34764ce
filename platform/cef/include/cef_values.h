// Typed values carried by process messages: lists of null, bool, int, double, string, binary and
// nested list entries. Nested lists are copied when set, so a list never contains itself.
#pragma once

#include <cstddef>
#include <vector>

#include "include/cef_base.h"

class CefBinaryValue : public virtual CefBaseRefCounted {
 public:
  // Copies `size` bytes; nullptr when data is null and size is not 0.
  static CefRefPtr<CefBinaryValue> Create(const void* data, std::size_t size);

  virtual bool IsValid() = 0;
  virtual bool IsOwned() = 0;
  virtual bool IsReadOnly() = 0;
  virtual bool IsSame(CefRefPtr<CefBinaryValue> that) = 0;
  virtual bool IsEqual(CefRefPtr<CefBinaryValue> that) = 0;
  virtual CefRefPtr<CefBinaryValue> Copy() = 0;
  virtual const void* GetRawData() = 0;
  virtual std::size_t GetSize() = 0;
  // Copies at most buffer_size bytes from data_offset on; returns the number copied.
  virtual std::size_t GetData(void* buffer, std::size_t buffer_size, std::size_t data_offset) = 0;
};

class CefDictionaryValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefDictionaryValue> Create();

  virtual bool IsValid() = 0;
  virtual std::size_t GetSize() = 0;
  virtual bool HasKey(const CefString& key) = 0;
  virtual bool Remove(const CefString& key) = 0;
  virtual CefString GetString(const CefString& key) = 0;
  virtual bool SetString(const CefString& key, const CefString& value) = 0;
};

class CefListValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  virtual bool IsValid() = 0;
  virtual bool IsOwned() = 0;
  virtual bool IsReadOnly() = 0;
  virtual bool IsSame(CefRefPtr<CefListValue> that) = 0;
  virtual bool IsEqual(CefRefPtr<CefListValue> that) = 0;
  virtual CefRefPtr<CefListValue> Copy() = 0;

  // Growing fills with null entries.
  virtual bool SetSize(std::size_t size) = 0;
  virtual std::size_t GetSize() = 0;
  virtual bool Clear() = 0;
  virtual bool Remove(std::size_t index) = 0;
  // VTYPE_INVALID for an index past the end.
  virtual CefValueType GetType(std::size_t index) = 0;

  // Getters return false, 0, 0.0, an empty string or nullptr for a missing index or another type
  // (GetDouble also reads an int entry).
  virtual bool GetBool(std::size_t index) = 0;
  virtual int GetInt(std::size_t index) = 0;
  virtual double GetDouble(std::size_t index) = 0;
  virtual CefString GetString(std::size_t index) = 0;
  virtual CefRefPtr<CefBinaryValue> GetBinary(std::size_t index) = 0;
  virtual CefRefPtr<CefListValue> GetList(std::size_t index) = 0;

  // Setters grow the list to index + 1 when needed; false when the list is read-only.
  virtual bool SetNull(std::size_t index) = 0;
  virtual bool SetBool(std::size_t index, bool value) = 0;
  virtual bool SetInt(std::size_t index, int value) = 0;
  virtual bool SetDouble(std::size_t index, double value) = 0;
  virtual bool SetString(std::size_t index, const CefString& value) = 0;
  virtual bool SetBinary(std::size_t index, CefRefPtr<CefBinaryValue> value) = 0;
  virtual bool SetList(std::size_t index, CefRefPtr<CefListValue> value) = 0;
};
