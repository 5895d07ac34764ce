#include "testpeers/threadsyscall.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "testpeers/waitfor.h"

namespace quenth::testpeers {

pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool WaitUntilInSyscall(const std::atomic<pid_t>& tid, std::initializer_list<long> numbers,
                        std::chrono::milliseconds timeout) {
  const std::vector<long> wanted(numbers);
  return PollUntil(
      [&] {
        const pid_t thread = tid.load();
        if (thread == 0) return false;
        // "<number> <arguments...>" while in a call, "-1 ..." or "running" otherwise.
        std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
        long number = -1;
        return static_cast<bool>(in >> number) &&
               std::find(wanted.begin(), wanted.end(), number) != wanted.end();
      },
      timeout, std::chrono::milliseconds(1));
}

}  // namespace quenth::testpeers
