// WorkerDomain from compiled script: isSupported without a domain, one current domain, and a
// null movie refused before any worker is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"

TEST(WorkerDomainScript, ANullMovieIsATypeErrorAndCurrentIsOneDomain) {
    const char* program =
        "import zorvel.system.WorkerDomain;\n"
        "trace('supported', WorkerDomain.isSupported);\n"
        "trace('same', WorkerDomain.current == WorkerDomain.current);\n"
        "var before: int = WorkerDomain.current.listWorkers().length;\n"
        "try { WorkerDomain.current.createWorker(null); } catch (e: TypeError) { trace('null', e.errorID); }\n"
        "trace('made none', WorkerDomain.current.listWorkers().length == before);\n";
    ScriptRunOptions options;
    options.mainPlayer = true;
    ScriptRun result = RunPrograms({program}, options);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"supported true", "same true", "null 2007", "made none true"}));
}
