// The four C functions the add-in resolves by name in the Slidewright plug-in. Paths are
// NUL-terminated wide (UTF-32) strings.
#pragma once

#include <wchar.h>

extern "C" {
int IsPPTXtoPPTSupported();
bool GetPowerPointVersion(wchar_t* version, int versionCapacity, wchar_t* version2, int version2Capacity);
int ConvertPPTXtoPPT(const wchar_t* sourcePath, wchar_t* destinationPath, int* destinationCapacity);
int DeleteOutputFile(const wchar_t* path);
}
