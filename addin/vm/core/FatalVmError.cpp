#include "vm/core/FatalVmError.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void stopProcess(int32_t errorId) {
    std::fprintf(stderr, "error: fatal VM error: Error #%d\n", static_cast<int>(errorId));
    std::abort();
}

std::atomic<FatalVmErrorHandler> g_handler{&stopProcess};

}  // namespace

FatalVmErrorHandler setFatalVmErrorHandler(FatalVmErrorHandler handler) {
    return g_handler.exchange(handler != nullptr ? handler : &stopProcess);
}

void fatalVmError(int32_t errorId) {
    g_handler.load()(errorId);
    stopProcess(errorId);
}
