#pragma once
// Assembler text of a file whose script calls the method f with int arguments and returns what
// f returns; f's signature, header limits and body are the test's. The file names one multiname,
// so that f may have handlers. Rows of such files, for the tests of wide frames.
#include <string>
#include <vector>

struct WideFrameRow {
    const char* name;
    const char* limits;
    const char* body;
    const char* expected;  // the script's result, or the error it threw
};

inline std::string wideFrameFile(const std::string& signature, const std::vector<int>& args, const std::string& limits,
                                 const std::string& body) {
    std::string push;
    for (int a : args) push += "pushint " + std::to_string(a) + "\n";
    return ".multiname unused\n.method main ()\n.method f " + signature +
           "\n.script main\n.body main\ngetlocal_0\npushscope\nnewfunction f\npushnull\n" + push + "call " +
           std::to_string(args.size()) + "\nreturnvalue\n.end\n.body f " + limits + "\n" + body + "\n.end\n";
}
