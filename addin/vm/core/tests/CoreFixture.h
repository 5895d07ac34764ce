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
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"

class CoreFixture : public ::testing::Test {
protected:
    static uint32_t collectorMode() { return TestEngine::collectorMode(); }
    void SetUp() override {
        m_engine = std::make_unique<TestEngine>();
        m_roots = std::make_unique<Roots>(gc());
    }
    void TearDown() override {
        m_roots.reset();
        m_engine.reset();
    }
    zvm::GC* gc() { return m_engine->gc(); }
    TestZvmCore* core() { return m_engine->core(); }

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

    std::unique_ptr<TestEngine> m_engine;
    std::unique_ptr<Roots> m_roots;
};
