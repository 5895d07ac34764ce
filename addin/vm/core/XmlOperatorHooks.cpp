#include "vm/core/XmlOperatorHooks.h"

#include <atomic>

namespace {
// Set once at start-up, read on the cores' threads.
std::atomic<XmlOperatorHooks::ConcatXml> g_concat{nullptr};
std::atomic<XmlOperatorHooks::ReadQName> g_readQName{nullptr};
}  // namespace

void XmlOperatorHooks::install(ConcatXml concat, ReadQName readQName) {
    g_concat.store(concat, std::memory_order_release);
    g_readQName.store(readQName, std::memory_order_release);
}

XmlOperatorHooks::ConcatXml XmlOperatorHooks::concatXml() { return g_concat.load(std::memory_order_acquire); }

XmlOperatorHooks::ReadQName XmlOperatorHooks::readQName() { return g_readQName.load(std::memory_order_acquire); }
