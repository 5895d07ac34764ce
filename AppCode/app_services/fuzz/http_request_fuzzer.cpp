// The loopback page server's request head (by our own parser, and by Beast as the server frames
// it) and the resolution of its target below a root folder: no input may crash, a resolved file
// always lies below the root, and what is opened beneath the root is never reached through a link
// (the root holds links to files and folders in and out).
#include "app_services/HttpRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const std::filesystem::path& root() {
  static const std::filesystem::path dir = [] {
    char pattern[] = "/tmp/quenth-fuzz-www-XXXXXX";
    std::filesystem::path p = mkdtemp(pattern);
    std::filesystem::create_directories(p / "www" / "sub");
    std::filesystem::create_directories(p / "outside");
    for (const char* name : {"www/index.html", "www/sub/a.js", "outside/secret.txt"}) {
      FILE* f = std::fopen((p / name).c_str(), "w");
      if (f != nullptr) std::fclose(f);
    }
    std::error_code ec;
    std::filesystem::create_symlink(p / "outside" / "secret.txt", p / "www" / "out.txt", ec);
    std::filesystem::create_symlink(p / "www" / "index.html", p / "www" / "in.html", ec);
    std::filesystem::create_symlink("../outside", p / "www" / "sub" / "up", ec);
    std::filesystem::create_directory_symlink(p / "outside", p / "www" / "dir", ec);
    return std::filesystem::canonical(p / "www");
  }();
  return dir;
}

int rootFd() {
  static const int fd = ::open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

// Whatever opens must be one of the regular files of the root, reached without a link.
void checkOpened(std::string_view target) {
  auto relative = CHttpRequestParser::relativePath(target);
  if (!relative) return;
  int fd = CHttpRequestParser::openBeneath(rootFd(), *relative);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) std::abort();
  struct stat named {};
  if (::lstat((root() / *relative).c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_ino != st.st_ino) std::abort();
  for (auto dir = (root() / *relative).parent_path(); dir != root(); dir = dir.parent_path()) {
    if (::lstat(dir.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) std::abort();
  }
  ::close(fd);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  THttpRequest request;
  if (CHttpRequestParser::parse(text, request) == THttpParseResult::kComplete) {
    if (auto file = CHttpRequestParser::resolvePath(root(), request.target)) {
      auto rel = file->lexically_relative(root());
      if (rel.empty() || *rel.begin() == "..") std::abort();
    }
    checkOpened(request.target);
  }
  checkOpened(text);
  // The page server's own path: the head as the end of its first empty line delimits it, parsed
  // by Beast.
  auto [headEnd, found] = THttpHeadEnd{}(text.begin(), text.end());
  if (headEnd < text.begin() || headEnd > text.end()) std::abort();
  if (found) {
    THttpRequest beastRequest;
    auto head = text.substr(0, static_cast<size_t>(headEnd - text.begin()));
    auto result = CHttpRequestParser::parseHead(head, beastRequest);
    if (result == THttpParseResult::kIncomplete) std::abort();
    if (result == THttpParseResult::kComplete) checkOpened(beastRequest.target);
  }
  if (auto file = CHttpRequestParser::resolvePath(root(), text)) {
    auto rel = file->lexically_relative(root());
    if (rel.empty() || *rel.begin() == "..") std::abort();
  }
  return 0;
}
