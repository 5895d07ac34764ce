#include "vm/memory/MemProtectScope.h"

#include "vm/memory/AsanPoison.h"
#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/GCHeap.h"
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
    if (current_ == nullptr) {
        void* memory = systemAlloc(sizeof(MemProtectScope), kSystemAllocMayFail);
        void* entries = systemAlloc(sizeof(Entry) * kInitialCapacity, kSystemAllocMayFail);
        if (memory == nullptr || entries == nullptr) {
            GCHeap::instance()->abort();
        }
        auto* scope = new (memory) MemProtectScope();
        scope->stackBase_ = stackBase;
        scope->capacity_ = kInitialCapacity;
        scope->entries_ = static_cast<Entry*>(entries);
        current_ = scope;
    }
    ++current_->nesting_;
}

void MemProtectScope::leave() {
    MemProtectScope* scope = current_;
    if (scope == nullptr) {
        return;
    }
    if (scope->nesting_-- > 1) {
        return;
    }
    current_ = nullptr;
    scope->releaseAll();
    systemFree(scope->entries_);
    scope->~MemProtectScope();
    systemFree(scope);
}

MemProtectScope* MemProtectScope::detach() {
    MemProtectScope* scope = current_;
    current_ = nullptr;
    return scope;
}

void MemProtectScope::attach(MemProtectScope* record) { current_ = record; }

void MemProtectScope::releaseEntry(const Entry& entry) { entry.slice->freeNow(entry.address); }

void MemProtectScope::releaseAll() {
    std::sort(entries_, entries_ + count_, [](const Entry& a, const Entry& b) { return a.address < b.address; });
    void* last = nullptr;
    for (uint32_t i = 0; i < count_; ++i) {
        if (entries_[i].address != last) {
            releaseEntry(entries_[i]);
        }
        last = entries_[i].address;
    }
    count_ = 0;
    totalBytes_ = 0;
}

void MemProtectScope::deferFree(void* address, FixedMalloc* slice) {
    if (count_ >= capacity_ || totalBytes_ >= kSweepBytes) {
        // Reported to the telemetry of the collector this thread owns.
        GC* gc = GCThreadScope::current();
        TelemetrySpan span(gc != nullptr && gc->ownedByCurrentThread() ? gc->telemetry() : nullptr, ".memprotect.Sweep");
        sweep();
    }
    size_t size = slice->sizeOf(address);
    if (count_ == capacity_) {
        void* grown = systemAlloc(sizeof(Entry) * capacity_ * 2, kSystemAllocMayFail);
        if (grown == nullptr) {
            GCHeap::instance()->abort();
        }
        std::memcpy(grown, entries_, sizeof(Entry) * capacity_);
        systemFree(entries_);
        entries_ = static_cast<Entry*>(grown);
        capacity_ *= 2;
    }
    entries_[count_++] = Entry{address, static_cast<uint32_t>(size), slice, false};
    totalBytes_ += static_cast<uint32_t>(size);
}

ZVM_NO_ASAN void MemProtectScope::scanStack(void* stackTop, void* self) {
    auto* scope = static_cast<MemProtectScope*>(self);
    auto* word = static_cast<uintptr_t*>(stackTop);
    auto* end = static_cast<uintptr_t*>(scope->stackBase_);
    Entry* first = scope->entries_;
    Entry* last = scope->entries_ + scope->count_;
    for (; word < end; ++word) {
        uintptr_t value = *word;
        Entry* after = std::upper_bound(first, last, value, [](uintptr_t v, const Entry& e) {
            return v < reinterpret_cast<uintptr_t>(e.address);
        });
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
    std::sort(entries_, entries_ + count_, [](const Entry& a, const Entry& b) { return a.address < b.address; });
    uint32_t unique = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        if (unique == 0 || entries_[unique - 1].address != entries_[i].address) {
            entries_[unique++] = entries_[i];
        }
    }
    count_ = unique;
    Platform::callWithRegistersSaved(&MemProtectScope::scanStack, this);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        if (entries_[i].mark) {
            entries_[kept] = entries_[i];
            entries_[kept].mark = false;
            ++kept;
        } else {
            releaseEntry(entries_[i]);
        }
    }
    count_ = kept;
    totalBytes_ = 0;
}

}  // namespace zvm
