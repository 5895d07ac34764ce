#pragma once

// The engine is linked into the program, so loading succeeds unless the test hook says
// otherwise (cef_testing::SetLibraryLoadFails).
class CefScopedLibraryLoader {
 public:
  CefScopedLibraryLoader() = default;
  CefScopedLibraryLoader(const CefScopedLibraryLoader&) = delete;
  CefScopedLibraryLoader& operator=(const CefScopedLibraryLoader&) = delete;
  ~CefScopedLibraryLoader() = default;

  bool LoadInMain();
  bool LoadInHelper();

 private:
  bool loaded_ = false;
};
