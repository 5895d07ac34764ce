// Strings, paths, temporary folders and program runs of the converter plug-in. Strings that the
// platform keeps as CoreFoundation strings are UTF-8 here; wide strings are UTF-32.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Util {

inline constexpr const char* kTempRoot = "/tmp";
inline constexpr const char* kTempTemplate = "KVQXXXXXX";
inline constexpr const char* kTempPrefix = "KVQ";
// What the platform reads of a script's or tool's answer.
inline constexpr std::size_t kMaxAnswerBytes = 1024;
// LibreOffice may take a while on its first start with a fresh profile.
inline constexpr int kScriptTimeoutSeconds = 180;
// The name the boot volume has in colon-separated (HFS) paths.
inline constexpr const char* kBootVolume = "Macintosh HD";

std::wstring GetWstringFromCFStringRef(const std::string& string);
// None when a code unit is no Unicode scalar value.
std::optional<std::string> CreateCFStringFromWstring(const std::wstring& wideString);
// The string's bytes in the named encoding (any the C library converts to), a character the
// encoding lacks replaced by lossByte, or none when lossByte is 0; a zero byte after UTF-8 when
// asked; none when the string is not valid UTF-8 or the encoding is unknown.
std::optional<std::vector<unsigned char>> CreateCFStringToWstrRepresentation(const std::string& string,
                                                                             unsigned char lossByte,
                                                                             const std::string& encoding,
                                                                             bool addTerminator);

// Percent escapes added to a path, and removed again.
std::string CreateCFURLWithString(const std::string& path);
std::string CreateStringWithCFURL(const std::string& url);
// "/tmp/a:b/c" -> "Macintosh HD:tmp:a/b:c", and back.
std::string HfsPathFromPosix(const std::string& posix);

// "/tmp/KVQxxxxxx/<source name>.ppt"; the folder is created (unique) when asked, else the
// template stands in its place. Empty when the folder cannot be made.
std::string CreateDstPathWithCreateFolder(const std::string& sourcePath, bool createFolder);
// Deletes `folder` when it is one the plug-in makes: directly in /tmp, named after the template,
// a real folder of this user (no link).
bool DeleteTempFolderIfOurs(const std::filesystem::path& folder);
// Deletes an item and, for a folder, everything in it; links are removed, never followed.
bool DeleteRecursively(const std::filesystem::path& item);

// Runs the script file with the arguments (one argument each); its answer, trimmed.
std::string ExecuteAppleScript(const std::string& scriptName, const std::filesystem::path& folder,
                               const std::vector<std::string>& arguments);
// Runs a program in a folder; its answer as printed (at most kMaxAnswerBytes).
std::string ExecuteApplication(const std::vector<std::string>& command, const std::filesystem::path& folder);

}  // namespace Util
