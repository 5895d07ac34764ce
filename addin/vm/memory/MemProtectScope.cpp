#include "vm/memory/MemProtectScope.h"

#include "vm/memory/AsanPoison.h"
#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/SystemAlloc.h"
#include "vm/memory/VMPlatform.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zvm {

void MemProtectScope::enter(void* stackBase) {
    if (stackBase == nullptr) {
        stackBase = Platform::threadStackBase();
    }
    if (m_current == nullptr) {
        void* memory = systemAlloc(sizeof(MemProtectScope), kSystemAllocMayFail);
        void* entries = systemAlloc(sizeof(Entry) * kInitialCapacity, kSystemAllocMayFail);
        if (memory == nullptr || entries == nullptr) {
            GCHeap::instance()->abort();
        }
        auto* scope = new (memory) MemProtectScope();
        scope->m_stackBase = stackBase;
        scope->m_capacity = kInitialCapacity;
        scope->m_entries = static_cast<Entry*>(entries);
        m_current = scope;
    }
    ++m_current->m_nesting;
}

void MemProtectScope::leave() {
    MemProtectScope* scope = m_current;
    if (scope == nullptr) {
        return;
    }
    if (scope->m_nesting-- > 1) {
        return;
    }
    m_current = nullptr;
    scope->releaseAll();
    systemFree(scope->m_entries);
    scope->~MemProtectScope();
    systemFree(scope);
}

MemProtectScope* MemProtectScope::detach() {
    MemProtectScope* scope = m_current;
    m_current = nullptr;
    return scope;
}

void MemProtectScope::attach(MemProtectScope* record) { m_current = record; }

void MemProtectScope::releaseEntry(const Entry& entry) { entry.slice->freeNow(entry.address); }

void MemProtectScope::releaseAll() {
    std::sort(m_entries, m_entries + m_count, [](const Entry& a, const Entry& b) { return a.address < b.address; });
    void* last = nullptr;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_entries[i].address != last) {
            releaseEntry(m_entries[i]);
        }
        last = m_entries[i].address;
    }
    m_count = 0;
    m_totalBytes = 0;
}

void MemProtectScope::deferFree(void* address, FixedMalloc* slice) {
    if (m_count >= m_capacity || m_totalBytes >= kSweepBytes) {
        // Reported to the telemetry of the collector this thread owns.
        GC* gc = GCThreadScope::current();
        TelemetrySpan span(gc != nullptr && gc->ownedByCurrentThread() ? gc->telemetry() : nullptr,
                           ".memprotect.Sweep");
        sweep();
    }
    size_t size = slice->sizeOf(address);
    if (m_count == m_capacity) {
        void* grown = systemAlloc(sizeof(Entry) * m_capacity * 2, kSystemAllocMayFail);
        if (grown == nullptr) {
            GCHeap::instance()->abort();
        }
        std::memcpy(grown, m_entries, sizeof(Entry) * m_capacity);
        systemFree(m_entries);
        m_entries = static_cast<Entry*>(grown);
        m_capacity *= 2;
    }
    m_entries[m_count++] = Entry{address, static_cast<uint32_t>(size), slice, false};
    m_totalBytes += static_cast<uint32_t>(size);
}

ZVM_NO_ASAN ZVM_NO_TSAN void MemProtectScope::scanStack(void* stackTop, void* self) {
    auto* scope = static_cast<MemProtectScope*>(self);
    auto* word = static_cast<uintptr_t*>(stackTop);
    auto* end = static_cast<uintptr_t*>(scope->m_stackBase);
    Entry* first = scope->m_entries;
    Entry* last = scope->m_entries + scope->m_count;
    for (; word < end; ++word) {
        uintptr_t value = *word;
        Entry* after = std::upper_bound(
            first, last, value, [](uintptr_t v, const Entry& e) { return v < reinterpret_cast<uintptr_t>(e.address); });
        if (after == first) {
            continue;
        }
        Entry& candidate = after[-1];
        uintptr_t start = reinterpret_cast<uintptr_t>(candidate.address);
        if (value < start + candidate.size) {
            candidate.mark = true;
        }
    }
}

void MemProtectScope::sweep() {
    std::sort(m_entries, m_entries + m_count, [](const Entry& a, const Entry& b) { return a.address < b.address; });
    uint32_t unique = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (unique == 0 || m_entries[unique - 1].address != m_entries[i].address) {
            m_entries[unique++] = m_entries[i];
        }
    }
    m_count = unique;
    Platform::callWithRegistersSaved(&MemProtectScope::scanStack, this);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_entries[i].mark) {
            m_entries[kept] = m_entries[i];
            m_entries[kept].mark = false;
            ++kept;
        } else {
            releaseEntry(m_entries[i]);
        }
    }
    m_count = kept;
    m_totalBytes = 0;
}

}  // namespace zvm
