#include "vm/threads/ThreadFatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void stopThreadsWithMessage(const char* what, int error) {
    std::fprintf(stderr, "error: %s failed: %s\n", what, std::strerror(error));
    std::fflush(stderr);
    std::abort();
}
