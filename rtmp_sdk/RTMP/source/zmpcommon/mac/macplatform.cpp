// The platform layer on POSIX systems: monotonic clock, host name, formatting and a counting
// event on System V semaphores.

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "zmpcommon/logger.h"
#include "zmpcommon/platform.h"

namespace zmp {

namespace Platform {

std::uint32_t GetTime() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point origin = Clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin);
  return static_cast<std::uint32_t>(elapsed.count());
}

std::string GetHostName() {
  char name[100] = {};
  if (gethostname(name, sizeof(name)) != 0) return {};
  name[sizeof(name) - 1] = '\0';  // a cut name need not be terminated
  return name;
}

int VsPrintfV(char* buffer, unsigned long size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) return 0;
  const int length = std::vsnprintf(buffer, size, format, args);
  if (length < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // The length of what is in the buffer, which is less than the full text when it was cut.
  return static_cast<int>(std::min<unsigned long>(static_cast<unsigned long>(length), size - 1));
}

int VsPrintf(char* buffer, unsigned long size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = VsPrintfV(buffer, size, format, args);
  va_end(args);
  return length;
}

// Event ----------------------------------------------------------------------------------------

namespace {

union SemaphoreArgument {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

int CreateSemaphoreSet() {
  int id = semget(IPC_PRIVATE, 1, IPC_CREAT | 0700);
  if (id == 0) {
    // 0 is a valid identifier but means "no event" to us; the next set gets another one.
    const int next = semget(IPC_PRIVATE, 1, IPC_CREAT | 0700);
    semctl(0, 0, IPC_RMID);
    id = next;
  }
  return id;
}

}  // namespace

Event::Event(void* handle) noexcept
    : m_Handle(static_cast<int>(reinterpret_cast<std::intptr_t>(handle))) {}

Event::Event(Event&& other) noexcept : m_Handle(std::exchange(other.m_Handle, 0)) {}

Event& Event::operator=(Event&& other) noexcept {
  if (this != &other) {
    Remove();
    m_Handle = std::exchange(other.m_Handle, 0);
  }
  return *this;
}

Event::~Event() { Remove(); }

void* Event::Handle() const noexcept {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(m_Handle));
}

void Event::Remove() noexcept {
  if (m_Handle != 0) semctl(m_Handle, 0, IPC_RMID);
  m_Handle = 0;
}

Event Event::CreateEvt() {
  Event event;
  const int id = CreateSemaphoreSet();
  if (id == -1) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "semget failed: %s", std::strerror(errno));
    return event;
  }
  SemaphoreArgument value{};
  value.val = 0;
  if (semctl(id, 0, SETVAL, value) == -1) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "semctl failed: %s", std::strerror(errno));
    semctl(id, 0, IPC_RMID);
    return event;
  }
  event.m_Handle = id;
  return event;
}

bool Event::WaitForEvent(unsigned timeout) {
  if (m_Handle == 0) return false;
  sembuf take{};
  take.sem_num = 0;
  take.sem_op = -1;
  take.sem_flg = timeout == kInfinite ? 0 : IPC_NOWAIT;
  for (;;) {
    if (semop(m_Handle, &take, 1) == 0) return true;
    if (errno == EINTR) continue;
    // No unit without waiting is the normal answer of a non-blocking take.
    if (errno != EAGAIN) ZMP_LOG(NsCommon::kLogLevel_Error, "semop failed: %s", std::strerror(errno));
    return false;
  }
}

void Event::SetEvent() {
  if (m_Handle == 0) return;
  sembuf give{};
  give.sem_num = 0;
  give.sem_op = 1;
  give.sem_flg = 0;
  if (semop(m_Handle, &give, 1) == -1) ZMP_LOG(NsCommon::kLogLevel_Error,
                                               "semop failed: setEvent %s", std::strerror(errno));
}

}  // namespace Platform

}  // namespace zmp
