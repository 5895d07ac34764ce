// Intrusive reference-counted pointers of the engine layer. Every engine object carries its
// own count (AddRef/Release); the pointer only calls them.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

template <class T>
class scoped_refptr {
 public:
  using element_type = T;

  constexpr scoped_refptr() noexcept = default;
  constexpr scoped_refptr(std::nullptr_t) noexcept {}
  scoped_refptr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}
  scoped_refptr(scoped_refptr&& r) noexcept : ptr_(std::exchange(r.ptr_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  scoped_refptr(const scoped_refptr<U>& r) : scoped_refptr(r.get()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  scoped_refptr(scoped_refptr<U>&& r) noexcept : ptr_(r.release()) {}

  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }

  scoped_refptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  scoped_refptr& operator=(T* p) { return *this = scoped_refptr(p); }
  scoped_refptr& operator=(scoped_refptr r) noexcept {
    std::swap(ptr_, r.ptr_);
    return *this;
  }

  T* get() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  void reset() { scoped_refptr().swap(*this); }
  // Gives up the reference without releasing it; the caller owns it.
  [[nodiscard]] T* release() noexcept { return std::exchange(ptr_, nullptr); }
  void swap(scoped_refptr& r) noexcept { std::swap(ptr_, r.ptr_); }

 private:
  T* ptr_ = nullptr;
};

template <class T, class U>
bool operator==(const scoped_refptr<T>& a, const scoped_refptr<U>& b) noexcept {
  return a.get() == b.get();
}
template <class T, class U>
bool operator==(const scoped_refptr<T>& a, const U* b) noexcept {
  return a.get() == b;
}
template <class T>
bool operator==(const scoped_refptr<T>& a, std::nullptr_t) noexcept {
  return a.get() == nullptr;
}

template <class T>
using CefRefPtr = scoped_refptr<T>;

// A plain, non-owning pointer in engine signatures.
template <class T>
using CefRawPtr = T*;
