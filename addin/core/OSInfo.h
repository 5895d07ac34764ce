#pragma once

#include <cstdint>

// The operating system's version, the participant's preferred language and the tick count.

// The version of the running system (from uname on Linux); all 0 when it cannot be read.
void GetOSVersionParts(int32_t* major, int32_t* minor, int32_t* patch);
// Bits 0-15 major, 16-31 minor, 32-47 patch.
uint64_t GetOSVersion();
uint64_t PackOSVersion(int32_t major, int32_t minor, int32_t patch);
// Splits a "major.minor.patch" text: no part gives major 10, missing parts are 0, each part is
// read as an integer.
void ParseProductVersion(const char* text, int32_t* major, int32_t* minor, int32_t* patch);

// A canonical locale identifier to one of the runtime's language codes, "xu" for none.
const char* MapLocaleToLanguageCode(const char* identifier);
// The participant's language code, read once: the first of LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG that is set, canonicalised (zh_CN becomes zh-Hans_CN, en_GB en-GB, ...).
const char* GetPreferredLanguage();
// The identifier of a POSIX locale name in the platform's canonical form.
void CanonicalLocaleIdentifier(const char* posixName, char* out, int outSize);
bool IsSupportedLanguage(const char* code);

// Seconds since the system started, times 60, truncated.
uint32_t GetSystemTicks();
