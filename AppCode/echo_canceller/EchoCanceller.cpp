#include "echo_canceller/EchoCanceller.h"

#include <mutex>

namespace {
std::mutex g_processCancellerMutex;
std::weak_ptr<IEchoCanceller> g_processCanceller;
}  // namespace

std::shared_ptr<IEchoCanceller> IEchoCanceller::getEchoCanceller() {
  std::lock_guard lock(g_processCancellerMutex);
  return g_processCanceller.lock();
}

void IEchoCanceller::setProcessCanceller(const std::shared_ptr<IEchoCanceller>& canceller) {
  std::lock_guard lock(g_processCancellerMutex);
  g_processCanceller = canceller;
}
