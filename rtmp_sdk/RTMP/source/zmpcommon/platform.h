#pragma once

// The library's small platform layer: a monotonic millisecond clock, the host name, bounded
// printf-style formatting and a counting event.

#include <cstdarg>
#include <cstdint>
#include <string>

namespace zmp {

namespace Platform {

// Milliseconds on the monotonic clock since the first call in the process (which returns 0).
// Wraps after about 49 days; callers compare with unsigned differences.
std::uint32_t GetTime();

// The machine's host name as the system gives it.
std::string GetHostName();

// printf-style formatting into `buffer`, writing at most `size` bytes including the terminating
// zero; longer text is cut. Returns the length of the text in the buffer.
int VsPrintf(char* buffer, unsigned long size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int VsPrintfV(char* buffer, unsigned long size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// A counting event on a System V semaphore set of one semaphore. The handle is the set's
// identifier; 0 means no event, and every operation on it does nothing.
class Event {
 public:
  static constexpr unsigned kInfinite = 0xFFFFFFFFu;

  Event() = default;
  // Wraps an existing semaphore set identifier; creates nothing.
  explicit Event(void* handle) noexcept;
  Event(Event&& other) noexcept;
  // Removes this event's own semaphore set first, then takes over the other's.
  Event& operator=(Event&& other) noexcept;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();

  // A new private semaphore set (owner access only) with value 0. On failure the event's handle
  // is 0 and the error is logged.
  static Event CreateEvt();

  // Takes one unit. kInfinite waits until one is available; any other time-out does not wait.
  // Returns whether a unit was taken.
  bool WaitForEvent(unsigned timeout);
  // Adds one unit.
  void SetEvent();

  explicit operator bool() const noexcept { return m_Handle != 0; }
  void* Handle() const noexcept;

 private:
  void Remove() noexcept;

  int m_Handle = 0;
};

}  // namespace Platform

}  // namespace zmp
