#include "converter/Util.h"

#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <system_error>

#include "nstask/NSTask.h"

namespace fs = std::filesystem;

namespace Util {

namespace {

// Scripts run through the platform's script host: the shell on Linux, one argument each.
constexpr const char* kScriptHost = "/bin/sh";

bool validScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

std::optional<std::u32string> decodeUtf8(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || !validScalar(code)) return std::nullopt;
    out += code;
    i += length;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Every script and tool runs with a time-out and its answer capped.
std::string run(const std::vector<std::string>& command, const fs::path& folder) {
  nstask::TaskRequest request;
  request.arguments = command;
  request.currentDirectory = folder;
  request.timeout = std::chrono::seconds(kScriptTimeoutSeconds);
  request.maxOutputBytes = kMaxAnswerBytes;
  return nstask::NSTask::run(request).output;
}

}  // namespace

std::wstring GetWstringFromCFStringRef(const std::string& string) {
  auto decoded = decodeUtf8(string);
  if (!decoded) return {};
  return std::wstring(decoded->begin(), decoded->end());
}

std::optional<std::string> CreateCFStringFromWstring(const std::wstring& wideString) {
  std::string out;
  for (wchar_t unit : wideString) {
    const auto code = static_cast<char32_t>(unit);
    if (!validScalar(code)) return std::nullopt;
    appendUtf8(out, code);
  }
  return out;
}

std::optional<std::vector<unsigned char>> CreateCFStringToWstrRepresentation(const std::string& string,
                                                                             unsigned char lossByte,
                                                                             const std::string& encoding,
                                                                             bool addTerminator) {
  auto decoded = decodeUtf8(string);
  if (!decoded) return std::nullopt;
  std::vector<unsigned char> bytes;
  if (encoding == "UTF-8") {
    bytes.assign(string.begin(), string.end());
    if (addTerminator) bytes.push_back(0);
    return bytes;
  }
  // Any other encoding the C library knows, one character at a time so that a character it lacks
  // is replaced by the loss byte (or ends the conversion when there is none).
  iconv_t cd = iconv_open(encoding.c_str(), "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  bool complete = true;
  for (char32_t c : *decoded) {
    unsigned char in[4];
    for (int i = 0; i < 4; ++i) in[i] = static_cast<unsigned char>((c >> (8 * i)) & 0xFF);
    char out[16];
    char* inPtr = reinterpret_cast<char*>(in);
    char* outPtr = out;
    size_t inLeft = sizeof in;
    size_t outLeft = sizeof out;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
      if (lossByte == 0) {
        complete = false;
        break;
      }
      bytes.push_back(lossByte);
      continue;
    }
    bytes.insert(bytes.end(), out, outPtr);
  }
  if (complete) {
    // The shift back to the initial state of a stateful encoding.
    char out[16];
    char* outPtr = out;
    size_t outLeft = sizeof out;
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1))
      bytes.insert(bytes.end(), out, outPtr);
  }
  iconv_close(cd);
  if (!complete) return std::nullopt;
  return bytes;
}

std::string CreateCFURLWithString(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string CreateStringWithCFURL(const std::string& url) {
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size() && hexValue(url[i + 1]) >= 0 && hexValue(url[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(url[i + 1]) * 16 + hexValue(url[i + 2]));
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

std::string HfsPathFromPosix(const std::string& posix) {
  std::string out = kBootVolume;
  for (const auto& part : fs::path(posix).relative_path()) {
    std::string name = part.string();
    for (char& c : name) {
      if (c == ':') c = '/';
    }
    out += ":" + name;
  }
  return out;
}

std::string CreateDstPathWithCreateFolder(const std::string& sourcePath, bool createFolder) {
  fs::path name = fs::path(sourcePath).filename();
  name.replace_extension("ppt");
  fs::path folder = fs::path(kTempRoot) / kTempTemplate;
  if (createFolder) {
    std::string pattern = folder.string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    folder = pattern;
  }
  return (folder / name).string();
}

bool DeleteRecursively(const fs::path& item) {
  std::error_code ec;
  const auto status = fs::symlink_status(item, ec);
  if (ec || !fs::exists(status)) return false;
  if (fs::is_directory(status)) {
    for (auto it = fs::directory_iterator(item, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      DeleteRecursively(it->path());
    }
  }
  return fs::remove(item, ec) && !ec;
}

bool DeleteTempFolderIfOurs(const fs::path& folder) {
  const std::string name = folder.filename().string();
  if (name.size() != std::string_view(kTempTemplate).size() || name.rfind(kTempPrefix, 0) != 0) return false;
  if (folder.parent_path() != fs::path(kTempRoot)) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return DeleteRecursively(folder);
}

std::string ExecuteAppleScript(const std::string& scriptName, const fs::path& folder,
                               const std::vector<std::string>& arguments) {
  std::vector<std::string> command{kScriptHost, (fs::absolute(folder) / scriptName).string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return trimmed(run(command, {}));
}

std::string ExecuteApplication(const std::vector<std::string>& command, const fs::path& folder) {
  return run(command, folder);
}

}  // namespace Util
