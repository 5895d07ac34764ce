#pragma once
// For tests that need a thread of their own process to be blocked in a system call (a reader in
// recv, a waiter on a semaphore) before they act: the kernel shows which call a thread is in
// (/proc/self/task/<tid>/syscall) but raises no event for it, so WaitUntilInSyscall polls that
// through PollUntil.
//
//   std::atomic<pid_t> reader{0};
//   ... on the reader thread: reader = CurrentThreadId(); recv(...);
//   ASSERT_TRUE(WaitUntilInSyscall(reader, {SYS_recvfrom}, 5s));

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <initializer_list>

namespace quenth::testpeers {

// The kernel's id of the calling thread.
pid_t CurrentThreadId();

// True once the thread whose id `tid` holds (0: not known yet) sits in one of `numbers`.
bool WaitUntilInSyscall(const std::atomic<pid_t>& tid, std::initializer_list<long> numbers,
                        std::chrono::milliseconds timeout);

}  // namespace quenth::testpeers
