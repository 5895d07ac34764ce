#pragma once
// Each test gets a page heap, a collector it has entered and an engine object. With
// QUENTH_ADDIN_GC=greedy the collector runs a full collection at every allocation, so a value that
// only a missed root, reference or barrier keeps is swept at once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCThreadScope.h"

class CoreFixture : public ::testing::Test {
protected:
    static uint32_t collectorMode() {
        const char* mode = std::getenv("QUENTH_ADDIN_GC");
        return mode != nullptr && std::string_view(mode) == "greedy" ? zvm::GCConfig::kGreedy
                                                                      : zvm::GCConfig::kIncremental;
    }
    void SetUp() override {
        zvm::GCHeapConfig heapConfig;
        heapConfig.initialSize = 0;
        zvm::GCHeap::init(heapConfig);
        zvm::GCConfig config;
        config.mode = collectorMode();
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), config);
        m_scope = std::make_unique<zvm::GCThreadScope>(m_gc.get());
        m_core = std::make_unique<TestZvmCore>(m_gc.get());
        m_roots = std::make_unique<Roots>(m_gc.get());
    }
    void TearDown() override {
        m_roots.reset();
        m_core.reset();
        m_scope.reset();
        m_gc.reset();
        zvm::GCHeap::destroy();
    }
    zvm::GC* gc() { return m_gc.get(); }
    TestZvmCore* core() { return m_core.get(); }

    // Strings kept in system memory across collections: each holds a reference and is marked.
    String* keep(String* s) {
        if (s != nullptr) {
            s->incrementRef();
            m_roots->strings.push_back(s);
        }
        return s;
    }
    String* latin1(std::string_view text) {
        return String::createLatin1(core(), text.data(), static_cast<int32_t>(text.size()));
    }
    String* utf16(std::u16string_view units, int32_t width = String::k16) {
        return String::createUTF16(core(), units.data(), static_cast<int32_t>(units.size()), width);
    }
    static std::u16string units(const String* s) {
        std::u16string out;
        for (int32_t i = 0; i < s->length(); ++i) out.push_back(s->charAt(i));
        return out;
    }

private:
    struct Roots : zvm::GCRoot {
        explicit Roots(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
        ~Roots() override {
            for (String* s : strings) s->decrementRef();
        }
        bool trace(zvm::GC* gc, size_t) override {
            for (String* s : strings) gc->markItem(s);
            return false;
        }
        std::vector<String*> strings;
    };

    std::unique_ptr<zvm::GC> m_gc;
    std::unique_ptr<zvm::GCThreadScope> m_scope;
    std::unique_ptr<TestZvmCore> m_core;
    std::unique_ptr<Roots> m_roots;
};
