#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"
#include "dwz/ActionAssembler.h"

// Assembles a block, runs it as a frame script of the given version and returns its trace lines.
struct ActionRun {
    std::vector<std::string> lines;
    static void Sink(void* context, const std::string& line) {
        static_cast<ActionRun*>(context)->lines.push_back(line);
    }

    static std::vector<std::string> Lines(int32_t version, const std::string& source, ActionInterpreter* in = nullptr) {
        ActionAssembly a = AssembleActions(source);
        EXPECT_EQ(a.error, "");
        ActionInterpreter own;
        ActionInterpreter* run = in != nullptr ? in : &own;
        ActionRun out;
        run->SetTraceSink(&Sink, &out);
        run->DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()), version);
        run->SetTraceSink(nullptr, nullptr);
        return out.lines;
    }
};

// One row of a table of action programs: what it traces when run at its version.
struct ActionTraceCase {
    const char* name;
    int32_t version;
    std::string source;
    std::vector<std::string> expected;
};

inline void ExpectTraces(const ActionTraceCase& c) {
    EXPECT_EQ(ActionRun::Lines(c.version, c.source), c.expected) << c.name;
}
