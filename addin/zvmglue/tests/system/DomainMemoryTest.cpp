// ApplicationDomain.domainMemory from compiled movies, read and written by the memory
// instructions of interpreted and compiled code while the ByteArray's bytes move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zsc/asm/Assembler.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

// Global functions over the memory instructions, which the script compiler does not write.
// growAndPeek reads the address once, sets the array's length (which moves the bytes) and reads
// it again in the same method.
constexpr const char* kMemoryFunctions = R"(
.method init ()
.method peek "peek" (int) : int
.method poke "poke" (int, int) : *
.method growAndPeek "growAndPeek" (*, int, int) : int
.script init
  .trait method peek method=peek
  .trait method poke method=poke
  .trait method growAndPeek method=growAndPeek
.body init
  getlocal_0
  pushscope
  returnvoid
.body peek
  getlocal_1
  li32
  returnvalue
.body poke
  getlocal_2
  getlocal_1
  si32
  returnvoid
.body growAndPeek
  getlocal_2
  li32
  pop
  getlocal_1
  getlocal_3
  setproperty length
  getlocal_2
  li32
  returnvalue
)";

constexpr const char* kProgram =
    "import zorvel.system.ApplicationDomain;\n"
    "import zorvel.utils.ByteArray;\n"
    "import zorvel.utils.Endian;\n"
    "import zorvel.utils.getDefinitionByName;\n"
    "var read: Function = getDefinitionByName(\"peek\") as Function;\n"
    "var write: Function = getDefinitionByName(\"poke\") as Function;\n"
    "var grow: Function = getDefinitionByName(\"growAndPeek\") as Function;\n"
    "function attempt(f: Function): String {\n"
    "    try { f(); } catch (e) { return String(e.errorID); }\n"
    "    return \"ok\";\n"
    "}\n"
    "var domain: ApplicationDomain = ApplicationDomain.currentDomain;\n"
    "var short: ByteArray = new ByteArray(); short.length = 1023;\n"
    "trace(domain.domainMemory, attempt(function(): void { domain.domainMemory = short; }), domain.domainMemory);\n"
    "var memory: ByteArray = new ByteArray(); memory.endian = Endian.LITTLE_ENDIAN; memory.length = 1024;\n"
    "domain.domainMemory = memory;\n"
    "trace(ApplicationDomain.currentDomain.domainMemory == memory);\n"
    "memory.position = 8; memory.writeInt(12345);\n"
    "write(16, 777); memory.position = 16;\n"
    "trace(read(8), memory.readInt(), attempt(function(): void { read(1021); }));\n"
    "memory.length = 1 << 20;\n"
    "write(1 << 19, 42); memory.position = 1 << 19;\n"
    "trace(read(8), memory.readInt(), read((1 << 20) - 4), attempt(function(): void { read(1 << 20); }));\n"
    "trace(grow(memory, 8, 1 << 22), read((1 << 22) - 4));\n"
    "trace(attempt(function(): void { memory.length = 100; }), memory.length);\n"
    "domain.domainMemory = memory;\n"
    "trace(read(8));\n"
    "var made: ApplicationDomain = new ApplicationDomain();\n"
    "made.domainMemory = short;\n"
    "trace(made.domainMemory, domain.domainMemory == memory);\n"
    "domain.domainMemory = null;\n"
    "trace(domain.domainMemory, read(8), attempt(function(): void { read(1021); }));\n"
    // Left in place for the engine's teardown.
    "domain.domainMemory = memory;\n"
    "trace(read(8));\n";

TEST(DomainMemory, CodeAddressesTheByteArrayWhereverItsBytesMove) {
    const std::vector<uint8_t> functions = assemble(kMemoryFunctions);
    const struct {
        const char* name;
        int32_t jit;
    } modes[] = {{"interpreted", 0}, {"compiled", 2}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        ScriptRunOptions options;
        options.collectBetween = false;
        options.dwzVersion = 13;
        options.jit = mode.jit;
        options.before = [&](PlayerZvmCore* core) {
            core->RunActionBlock(functions.data(), static_cast<int32_t>(functions.size()));
        };
        ScriptRun run = RunPrograms({kProgram}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, (Lines{"null 1504 null", "true", "12345 777 1506", "12345 42 0 1506", "12345 0",
                                    "1506 4194304", "12345", "null true", "null 0 1506", "12345"}));
        EXPECT_EQ(run.uncaught, 0);
    }
}

// Each assignment of domain memory reports the memory's size in KiB while telemetry is active;
// a refused array reports nothing.
TEST(DomainMemory, EachAssignmentReportsTheMemorysSize) {
    struct Metrics final : zvm::PlayerTelemetry {
        Metrics() { active = true; }
        uint64_t GetTime() override { return 0; }
        void WriteStringMetric(const char* name, const char* text) override {
            values.push_back(std::string(name) + "=" + text);
        }
        void WriteSpan(const char*, uint64_t, bool) override {}
        Lines values;
    } metrics;
    ScriptRunOptions options;
    options.collectBetween = false;
    options.dwzVersion = 13;
    options.before = [&](PlayerZvmCore* core) { core->player()->telemetry = &metrics; };
    options.after = [&](PlayerZvmCore* core) { core->player()->telemetry = nullptr; };
    ScriptRun run = RunPrograms({"import zorvel.system.ApplicationDomain;\n"
                                 "import zorvel.utils.ByteArray;\n"
                                 "var domain: ApplicationDomain = ApplicationDomain.currentDomain;\n"
                                 "var memory: ByteArray = new ByteArray(); memory.length = 8192;\n"
                                 "domain.domainMemory = memory;\n"
                                 "domain.domainMemory = memory;\n"
                                 "var short: ByteArray = new ByteArray(); short.length = 10;\n"
                                 "try { domain.domainMemory = short; } catch (e: Error) { trace(e.errorID); }\n"
                                 "domain.domainMemory = null;\n"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"1504"}));
    Lines set;
    for (const std::string& value : metrics.values)
        if (value.rfind(".mem.bytearray.vantrel=", 0) == 0) set.push_back(value);
    EXPECT_EQ(set, (Lines{".mem.bytearray.vantrel=8", ".mem.bytearray.vantrel=8", ".mem.bytearray.vantrel=1"}));
}

}  // namespace
