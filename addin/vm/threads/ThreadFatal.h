#pragma once

// Stops the process with a message on standard error: the threading base cannot go on without a
// working mutex or thread-local key, and going on silently would corrupt every later lock.
[[noreturn]] void stopThreadsWithMessage(const char* what, int error);
