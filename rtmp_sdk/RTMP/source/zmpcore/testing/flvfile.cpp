#include "zmpcore/testing/flvfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace coreit {
namespace {
constexpr std::size_t kFileHeader = 9;
constexpr std::size_t kTagHeader = 11;
constexpr std::size_t kPreviousTagSize = 4;
}  // namespace

FlvFile::FlvFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      mapping_ = mapped;
      size_ = static_cast<std::size_t>(info.st_size);
    }
  }
  ::close(fd);
  if (mapping_ == nullptr) return;
  ::madvise(mapping_, size_, MADV_SEQUENTIAL);
  const auto* file = static_cast<const std::uint8_t*>(mapping_);
  if (size_ < kFileHeader + kPreviousTagSize || file[0] != 'F' || file[1] != 'L' || file[2] != 'V') return;
  std::size_t at = (static_cast<std::size_t>(file[5]) << 24 | static_cast<std::size_t>(file[6]) << 16 |
                    static_cast<std::size_t>(file[7]) << 8 | file[8]) +
                   kPreviousTagSize;
  while (at <= size_ && size_ - at >= kTagHeader) {
    const std::size_t length = static_cast<std::size_t>(file[at + 1]) << 16 |
                               static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3];
    const std::uint32_t timestamp = static_cast<std::uint32_t>(file[at + 4]) << 16 |
                                    static_cast<std::uint32_t>(file[at + 5]) << 8 | file[at + 6] |
                                    static_cast<std::uint32_t>(file[at + 7]) << 24;
    if (size_ - at - kTagHeader < length + kPreviousTagSize) break;
    tags_.push_back({file[at], timestamp,
                     std::span<const std::byte>(reinterpret_cast<const std::byte*>(file + at + kTagHeader), length)});
    at += kTagHeader + length + kPreviousTagSize;
  }
}

FlvFile::~FlvFile() {
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
}

}  // namespace coreit
