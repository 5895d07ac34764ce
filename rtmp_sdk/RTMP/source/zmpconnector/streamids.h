#pragma once

// The message stream ids a connection's streams are bound to. The server chooses them in its
// createStream answers; an id given twice must not bind a second stream (the protocol stack
// routes one stream id to one receiver).

#include <cstdint>
#include <mutex>
#include <set>

namespace zmp {

class StreamIds {
 public:
  // False when another stream holds the id already.
  bool Claim(std::uint32_t id) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Ids.insert(id).second;
  }
  void Release(std::uint32_t id) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Ids.erase(id);
  }

 private:
  std::mutex m_Mutex;
  std::set<std::uint32_t> m_Ids;
};

}  // namespace zmp
