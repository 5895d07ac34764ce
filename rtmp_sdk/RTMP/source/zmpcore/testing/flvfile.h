// An FLV file mapped into memory and its tags, for the publishing benchmarks: a file of hundreds
// of megabytes is read as fast as the kernel maps it, and each tag is a view into the mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace coreit {

class FlvFile {
 public:
  struct Tag {
    std::uint8_t type;  // 8 audio, 9 video, 18 script data
    std::uint32_t timestamp;
    std::span<const std::byte> payload;
  };

  // An empty file (and no tags) when the file cannot be mapped or is no FLV; tags stop at the
  // first one that does not fit.
  explicit FlvFile(const std::string& path);
  ~FlvFile();
  FlvFile(const FlvFile&) = delete;
  FlvFile& operator=(const FlvFile&) = delete;

  const std::vector<Tag>& tags() const { return tags_; }

 private:
  void* mapping_ = nullptr;
  std::size_t size_ = 0;
  std::vector<Tag> tags_;
};

}  // namespace coreit
