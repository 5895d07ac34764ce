// Methods whose headers declare wide frames (a thousand locals and more) over a few bytes of
// code: any local can be named by one short instruction, so the frame verifies and runs, on the
// first load and on every later one, and on every later verification of the same method. Only a
// frame beyond the format's limit or the verifier's budget for its states is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/core/MethodInfo.h"
#include "vm/exec/CodeWriter.h"
#include "vm/exec/ToplevelVerifyEnvironment.h"
#include "vm/exec/Verifier.h"
#include "vm/exec/testing/InterpreterWorld.h"
#include "vm/exec/testing/WideFrameFile.h"

namespace {

// main calls f(7); f is the method under test.
std::string program(const std::string& limits, const std::string& body) {
    return wideFrameFile("(int) : int", {7}, limits, body);
}

const std::vector<WideFrameRow>& rows() {
    static const std::vector<WideFrameRow> table = {
        // The last local of a 998-local frame, named by three-byte instructions.
        {"last_of_998_locals", "locals=998", "getlocal_1\nsetlocal 997\ngetlocal 997\nreturnvalue", "int 7"},
        // Locals no instruction names hold undefined and cost nothing more.
        {"998_locals_never_named", "locals=998", "getlocal_1\nreturnvalue", "int 7"},
        // A wide frame (in the collector's scanned segments) whose handler reads a high local.
        {"handler_reads_a_high_local", "locals=998",
         "getlocal_1\nsetlocal 997\na:\npushbyte 3\nthrow\nb:\nreturnvoid\nc:\npop\ngetlocal 997\nreturnvalue\n.try a "
         "b c",
         "int 7"},
        {"a_hundred_thousand_locals", "locals=100000", "getlocal_1\nsetlocal 99999\ngetlocal 99999\nreturnvalue",
         "int 7"},
        // Refused before any state is made: beyond the states' budget (2^24 values) and beyond
        // the format's frame limit (2^27 - 1).
        {"beyond_the_states_budget", "locals=0x1000001", "getlocal_1\nreturnvalue", "VerifyError 1107"},
        {"beyond_the_frame_limit", "locals=0x8000000", "getlocal_1\nreturnvalue", "VerifyError 1107"},
    };
    return table;
}

class LargeFrameVerifyTest : public InterpreterWorld {
protected:
    // f verified once more outside the manager: "" when accepted, else the error.
    std::string verifyAgain(MethodInfo* f) {
        f->resolveSignature(toplevel);
        auto* env = new ToplevelVerifyEnvironment(core(), toplevel, nullptr);
        auto* verifier = new Verifier(f, f->getMethodSignature(), env);
        auto* writer = new NullCodeWriter();
        bool accepted = runVerify(verifier, writer);
        delete writer;
        delete verifier;
        delete env;
        return accepted ? "" : describeThrown(keepAtom(core()->pendingException()->value()));
    }
    [[gnu::noinline]] bool runVerify(Verifier* verifier, NullCodeWriter* writer) {
        return runInFrame(core(), [&] { verifier->verify(writer); });
    }
};

TEST_F(LargeFrameVerifyTest, WideFramesRunOnTheFirstLoadAndEveryLaterOne) {
    for (const WideFrameRow& row : rows()) {
        const std::string text = program(row.limits, row.body);
        // Two loads of the same file in one process: each is a first verification of its method.
        EXPECT_EQ(runTyped(text), row.expected) << row.name << ", first load";
        EXPECT_EQ(runTyped(text), row.expected) << row.name << ", second load";
    }
}

TEST_F(LargeFrameVerifyTest, AMethodVerifiesAgainAsItDidTheFirstTime) {
    for (const WideFrameRow& row : rows()) {
        AbcPool* pool = load(program(row.limits, row.body));
        ASSERT_NE(pool, nullptr) << row.name;
        // The script's run verifies f through the manager and records its declaring scope.
        const std::string first = runLoaded(pool, [this](Atom a) { return typed(a); });
        EXPECT_EQ(first, row.expected) << row.name;
        MethodInfo* f = pool->methods().get(1);
        const std::string expected = first == "VerifyError 1107" ? first : "";
        EXPECT_EQ(verifyAgain(f), expected) << row.name << ", second verification";
        EXPECT_EQ(verifyAgain(f), expected) << row.name << ", third verification";
    }
}

}  // namespace
