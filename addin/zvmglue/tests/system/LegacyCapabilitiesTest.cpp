// The legacy System.capabilities object as the library movie fills it: the same values the script
// VM's Capabilities reads, the player's server string among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"
#include "dwz/ActionAssembler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/system/CapabilitiesGlue.h"

namespace {

using Lines = std::vector<std::string>;

void Sink(void* context, const std::string& line) { static_cast<Lines*>(context)->push_back(line); }

Lines RunLegacy(ActionInterpreter& in, const std::string& source) {
    ActionAssembly code = AssembleActions(source);
    EXPECT_EQ(code.error, "");
    Lines lines;
    in.SetTraceSink(&Sink, &lines);
    in.DoActions(code.bytes.data(), static_cast<int32_t>(code.bytes.size()), 8);
    in.SetTraceSink(nullptr, nullptr);
    return lines;
}

std::string Expected(const CapabilityValue& v) {
    switch (v.kind) {
    case CapabilityValue::kBoolean: return v.boolean ? "true" : "false";
    case CapabilityValue::kString: return v.text;
    case CapabilityValue::kNumber: return std::to_string(static_cast<int64_t>(v.number));
    default: return "undefined";
    }
}

TEST(LegacyCapabilities, TheLibraryFillsSystemCapabilitiesAsTheScriptVmReadsThem) {
    const char* names[] = {"version",  "hasAudio",     "hasMP3",    "isDebugger",  "playerType",
                           "hasTLS",   "maxLevelIDC",  "screenDPI", "os",          "cpuArchitecture",
                           "language", "manufacturer", "hasIME",    "serverString"};
    InstallScriptHostHooks();  // what the code that makes the player does first
    ActionInterpreter in;
    std::string source;
    Lines expected;
    for (const char* name : names) {
        source += std::string("push \"System\"\ngetVariable\npush \"capabilities\"\ngetMember\npush \"") + name +
                  "\"\ngetMember\ntrace\n";
        expected.push_back(Expected(LookupCapability(nullptr, 8, name)));
    }
    EXPECT_EQ(RunLegacy(in, source), expected);
    EXPECT_EQ(expected[0], "MAC 2020,10,3,64");
    EXPECT_EQ(expected.back().rfind("A=t&SA=t", 0), 0u);
    // Member 1 answers the runtime's setting; the object is hidden from for-in loops over System.
    EXPECT_EQ(RunLegacy(in, "push 1 11 2\npush \"ASnative\"\ncallFunction\npush 0\nstackSwap\npush \"\"\ncallMethod\n"
                            "trace\n"),
              Lines{"4"});
    const Lines listed = RunLegacy(in, "push \"System\"\ngetVariable\nenumerate2\nloop:\npushDuplicate\npush null\n"
                                       "equals2\nif done\ntrace\njump loop\ndone:\npop\n");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "capabilities"), 0) << listed.size();
}

}  // namespace
