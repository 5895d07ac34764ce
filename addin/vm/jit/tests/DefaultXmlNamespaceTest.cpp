// The default XML namespace set by dxns and dxnslate in compiled code: each method reads the one
// its own frame holds, a throw leaves the caller's as it was, a handler inside the method keeps
// the method's, and a loop entered by OSR keeps what the interpreted part of the call set. Every
// program runs interpreted, compiled in run mode 1, mixed and hardened; all must agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompiledWorld.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"

namespace {

// The script's methods: main, the probes ns and depth (their bodies are the host's), then the
// file's own f, g, t.
constexpr uint32_t kProbe = 1;
constexpr uint32_t kDepthProbe = 2;
constexpr uint32_t kF = 3;

// The probe answers the URI of the default XML namespace the engine finds from its caller, or
// "none".
Atom probeNamespace(MethodBinding* binding, int32_t, Atom*) {
    ZvmCore* core = binding->core();
    Namespace* ns = core->defaultXmlNamespace();
    return ns != nullptr ? ns->uri()->toAtom() : core->newConstantString("none")->toAtom();
}

// The number of method frames on the chain: each running call has one.
Atom probeDepth(MethodBinding*, int32_t, Atom*) {
    int32_t n = 0;
    for (const MethodFrame* f = ZvmCore::getActiveCore()->currentMethodFrame(); f != nullptr; f = f->next) {
        if (f->isEnvironment()) ++n;
    }
    return ZvmCore::intToAtom(n);
}

// Calls the probe: its answer on the stack.
const char* const kRead = "getlocal_0\ncallproperty ns 0\n";

struct Program {
    const char* name;
    const char* signatures;  // of f, g and t, after the main script's and the probe's
    const char* bodies;      // their bodies (g and t, when left out, return at once)
    const char* expected;    // the interpreter's result
};

std::string file(const Program& p) {
    return std::string(".method main ()\n.method ns ()\n.method depth ()\n") + p.signatures +
           ".script main\n  .trait method ns id=1 method=ns\n  .trait method depth id=2 method=depth\n"
           "  .trait method f id=3 method=f\n  .trait method g id=4 method=g\n  .trait method t id=5 method=t\n"
           ".body main\ngetlocal_0\npushscope\nfindpropstrict f\ncallproperty f 0\nreturnvalue\n.end\n"
           ".body ns\nreturnvoid\n.end\n.body depth\nreturnvoid\n.end\n" +
           p.bodies +
           (std::string(p.bodies).find(".body g") == std::string::npos ? ".body g\nreturnvoid\n.end\n" : "") +
           (std::string(p.bodies).find(".body t") == std::string::npos ? ".body t\nreturnvoid\n.end\n" : "");
}

// Replaces each "READ" of text with the probe's call.
std::string withReads(std::string text) {
    for (size_t at = text.find("READ"); at != std::string::npos; at = text.find("READ", at)) {
        text.replace(at, 4, kRead);
    }
    return text;
}

class DefaultXmlNamespaceTest : public CompiledWorld {
protected:
    struct Run {
        std::string result;
        bool compiled = false;  // f ran as machine code
    };
    Run run(RunMode mode, uint16_t jitFlags, const std::string& text) {
        config().runMode = mode;
        config().jitFlags = jitFlags;
        AbcPool* pool = load(text);
        if (pool == nullptr) return {"(not loaded)", false};
        static_cast<TestNativeRegistry*>(manager)->setNative(pool->methods().get(kProbe), &probeNamespace);
        static_cast<TestNativeRegistry*>(manager)->setNative(pool->methods().get(kDepthProbe), &probeDepth);
        Run r{runMain(pool), false};
        r.compiled = (pool->methods().get(kF)->flags() & MethodInfo::kCompiled) != 0;
        // Returns and throws alike gave the chain back as they found it.
        EXPECT_EQ(core()->currentMethodFrame(), nullptr);
        return r;
    }
    // Interpret-only, then mixed with OSR at the given countdown: the results agree, and f ended up
    // compiled.
    void checkOsr(const Program& p, uint32_t threshold) {
        const std::string text = withReads(file(p));
        config().osrThreshold = 0;
        const std::string interpreted = run(kRunInterpretOnly, VmConfig::kJitCse, text).result;
        EXPECT_EQ(interpreted, p.expected) << p.name;
        config().osrEnabled = true;
        config().osrThreshold = threshold;
        Run r = run(kRunMixed, VmConfig::kJitCse, text);
        EXPECT_EQ(r.result, interpreted) << p.name << " with the countdown at " << threshold;
        EXPECT_TRUE(r.compiled) << p.name << " with the countdown at " << threshold;
    }
    void check(const std::vector<Program>& programs) {
        for (const Program& p : programs) {
            const std::string text = withReads(file(p));
            const std::string interpreted = run(kRunInterpretOnly, VmConfig::kJitCse, text).result;
            EXPECT_EQ(interpreted, p.expected) << p.name;
            for (const Policy& policy : kCompiledPolicies) {
                Run r = run(policy.mode, policy.flags, text);
                EXPECT_EQ(r.result, interpreted)
                    << p.name << " in run mode " << policy.mode << ", flags " << policy.flags;
                EXPECT_TRUE(r.compiled) << p.name << " in run mode " << policy.mode << ", flags " << policy.flags;
            }
        }
    }
};

TEST_F(DefaultXmlNamespaceTest, AMethodReadsTheNamespaceItSet) {
    check({
        // Before its dxns the method answers its scope chain's namespace (the public one).
        {"dxns", ".method f () setdxns\n.method g ()\n.method t ()\n",
         ".body f\nREADpushstring \"|\"\nadd\ndxns \"urn:a\"\nREADadd\nreturnvalue\n.end\n"
         ".body g\nreturnvoid\n.end\n",
         "string |urn:a"},
        {"dxns_twice", ".method f () setdxns\n.method g ()\n.method t ()\n",
         ".body f\ndxns \"urn:a\"\nREADdxns \"urn:b\"\nREADadd\nreturnvalue\n.end\n.body g\nreturnvoid\n.end\n",
         "string urn:aurn:b"},
        {"dxnslate_of_a_string", ".method f () setdxns\n.method g ()\n.method t ()\n",
         ".body f\npushstring \"urn:late\"\ndxnslate\nREADreturnvalue\n.end\n.body g\nreturnvoid\n.end\n",
         "string urn:late"},
        // The value's string form: an int, a Number, null, undefined.
        {"dxnslate_of_other_values", ".method f () setdxns\n.method g ()\n.method t ()\n",
         ".body f\npushbyte 5\ndxnslate\nREADpushdouble 2.5\ndxnslate\nREADadd\npushnull\ndxnslate\nREADadd\n"
         "pushundefined\ndxnslate\nREADadd\nreturnvalue\n.end\n.body g\nreturnvoid\n.end\n",
         "string 52.5nullundefined"},
        // In a loop, beside values kept in the frame's cells.
        {"dxns_in_a_loop", ".method f () setdxns\n.method g ()\n.method t ()\n",
         ".body f locals=3\npushstring \"\"\nsetlocal_1\npushbyte 3\nsetlocal_2\njump C\nL:\nlabel\n"
         "getlocal_2\ndxnslate\ngetlocal_1\nREADadd\nsetlocal_1\ndeclocal_i 2\nC:\ngetlocal_2\npushbyte 0\nifgt L\n"
         "getlocal_1\nreturnvalue\n.end\n.body g\nreturnvoid\n.end\n",
         "string 321"},
    });
}

TEST_F(DefaultXmlNamespaceTest, CalleeAndCallerEachSeeTheirOwn) {
    check({
        // g reads before and after its own dxns; f reads after g returned.
        {"both_set_one", ".method f () setdxns\n.method g () setdxns\n.method t ()\n",
         ".body f\ndxns \"urn:f\"\ngetlocal_0\ncallproperty g 0\npushstring \"/\"\nadd\nREADadd\nreturnvalue\n.end\n"
         ".body g\nREADpushstring \"-\"\nadd\ndxns \"urn:g\"\nREADadd\nreturnvalue\n.end\n",
         "string -urn:g/urn:f"},
        // A callee that sets none answers its own scope's namespace (the public one), not its
        // caller's: its frame is on the chain though it holds no namespace.
        {"callee_sets_none", ".method f () setdxns\n.method g ()\n.method t ()\n",
         ".body f\ndxns \"urn:f\"\ngetlocal_0\ncallproperty g 0\nreturnvalue\n.end\n"
         ".body g\nREADreturnvalue\n.end\n",
         "string "},
        // The callee's namespace goes with its frame, on every return path.
        {"callee_returns_void", ".method f () setdxns\n.method g () : void setdxns\n.method t ()\n",
         ".body f\ndxns \"urn:f\"\ngetlocal_0\ncallpropvoid g 0\nREADreturnvalue\n.end\n"
         ".body g\ndxns \"urn:g\"\nreturnvoid\n.end\n",
         "string urn:f"},
    });
}

TEST_F(DefaultXmlNamespaceTest, AThrowLeavesTheCallersNamespaceAndAHandlerKeepsTheMethods) {
    check({
        // t sets its own and throws; f's handler catches, and f reads its own again.
        {"throw_out_of_a_callee", ".method f () setdxns\n.method g ()\n.method t () setdxns\n",
         ".body f\ndxns \"urn:f\"\na:\ngetlocal_0\ncallpropvoid t 0\nb:\njump D\nc:\npop\nD:\nREADreturnvalue\n"
         ".try a b c\n.end\n.body g\nreturnvoid\n.end\n"
         ".body t\ndxns \"urn:t\"\npushbyte 1\nthrow\n.end\n",
         "string urn:f"},
        // The handler inside the method that set the namespace in its try block.
        {"caught_inside", ".method f () setdxns\n.method g ()\n.method t ()\n",
         ".body f\na:\ndxns \"urn:try\"\npushbyte 1\nthrow\nb:\nc:\npop\nREADreturnvalue\n.try a b c\n.end\n"
         ".body g\nreturnvoid\n.end\n",
         "string urn:try"},
        // Set again in the handler, after a throw from a callee that set none.
        {"set_in_the_handler", ".method f () setdxns\n.method g ()\n.method t ()\n",
         ".body f\ndxns \"urn:f\"\na:\ngetlocal_0\ncallpropvoid t 0\nb:\npushnull\nreturnvalue\nc:\npop\n"
         "READdxns \"urn:h\"\nREADadd\nreturnvalue\n.try a b c\n.end\n.body g\nreturnvoid\n.end\n"
         ".body t\npushbyte 1\nthrow\n.end\n",
         "string urn:furn:h"},
        // Uncaught: the script's result is the error, and the chain is empty again.
        {"uncaught", ".method f () setdxns\n.method g ()\n.method t ()\n",
         ".body f\ndxns \"urn:f\"\npushstring \"x\"\nthrow\n.end\n.body g\nreturnvoid\n.end\n", "x"},
        // The conversion's error is the interpreter's.
        {"dxnslate_conversion_throws", ".method f () setdxns\n.method g ()\n.method t ()\n",
         ".body f\npushstring \"toString\"\npushbyte 1\npushstring \"valueOf\"\npushbyte 1\nnewobject 2\ndxnslate\n"
         "READreturnvalue\n.end\n.body g\nreturnvoid\n.end\n",
         "TypeError 1050"},
    });
}

TEST_F(DefaultXmlNamespaceTest, ALoopEnteredByOsrKeepsWhatTheInterpretedPartSet) {
    // Set before the loop, read in every turn (the depth too: the call is on the chain once), set
    // again by dxnslate in the turn where the counter is 3.
    const Program p{
        "osr", ".method f () setdxns\n.method g ()\n.method t ()\n",
        ".body f locals=3\ndxns \"urn:before\"\npushstring \"\"\nsetlocal_1\npushbyte 6\nsetlocal_2\njump C\n"
        "L:\nlabel\ngetlocal_1\nREADadd\ngetlocal_0\ncallproperty depth 0\nadd\nsetlocal_1\n"
        "getlocal_2\npushbyte 3\nifne N\ngetlocal_2\ndxnslate\nN:\ndeclocal_i 2\n"
        "C:\ngetlocal_2\npushbyte 0\nifgt L\ngetlocal_1\nreturnvalue\n.end\n",
        "string urn:before2urn:before2urn:before2urn:before23232"};
    for (uint32_t threshold : {1u, 2u, 4u, 6u}) checkOsr(p, threshold);
}

}  // namespace
