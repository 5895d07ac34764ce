#pragma once

#include <functional>
#include <string>

struct AdminSettings;

// The key handlers of the three file kinds. entry points at an entry of a file's text, end at
// the end of that text. Unknown entries are ignored (administrator, support) or handed to
// other (OEM).
void ApplyAdminEntry(AdminSettings& settings, const char* entry, const char* end);
void ApplyOemEntry(AdminSettings& settings, const char* entry, const char* end,
                   const std::function<void(const char* entry)>& other);
void ApplySupportEntry(AdminSettings& settings, const char* entry, const char* end);

// The administrator's trace file name: not empty, no "..", and only a safe set of ASCII bytes.
bool IsAcceptableTraceFileName(const std::string& name);
