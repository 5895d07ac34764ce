// The build rules: the library made by zsc_builtin_library and embedded by zsc_embed_abc holds
// the bytes the compiler makes in process, and they load in the VM.
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/codegen/testing/VmLoadCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

extern const unsigned char kSampleAbc[];
extern const unsigned long kSampleAbcSize;

namespace {

std::string readSource(const std::string& name) {
    std::ifstream in(std::string(ZSC_PROGRAMS_DIR) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BuildRulesTest, TheEmbeddedLibraryIsWhatTheCompilerMakes) {
    std::vector<uint8_t> embedded(kSampleAbc, kSampleAbc + kSampleAbcSize);
    std::string dir = ZSC_PROGRAMS_DIR;
    CompileResult result = compileSources({{dir + "/closures.zs", readSource("closures.zs")},
                                           {dir + "/classes.zs", readSource("classes.zs")}},
                                          CompileOptions{.lineRecords = false});
    ASSERT_TRUE(result.ok()) << result.errorText();
    EXPECT_EQ(embedded, result.abc);
    EXPECT_TRUE(loadInVm(embedded).ok());
}

}  // namespace
