#include "zsc/codegen/ScriptCompiler.h"

#include "zsc/abc/AbcBuilder.h"
#include "zsc/codegen/CodeGenerator.h"
#include "zsc/lang/Parser.h"
#include "zsc/sema/Sema.h"

#include <stdexcept>

std::string CompileResult::errorText() const {
    std::string out;
    for (const Diagnostic& d : diagnostics) out += d.format() + "\n";
    return out;
}

CompileResult compileSources(const std::vector<SourceFile>& files) {
    CompileResult result;
    AbcBuilder abc;
    std::vector<NativeRow> natives;
    for (const SourceFile& file : files) {
        Diagnostics diags(file.name);
        NodePtr program = parseProgram(file.text, diags);
        if (diags.empty()) {
            SemaResult sema = analyze(*program, diags);
            if (diags.empty()) {
                try {
                    CodeGenerator generator(abc, diags);
                    generator.addScript(*program, sema);
                    natives.insert(natives.end(), generator.natives().begin(), generator.natives().end());
                } catch (const std::range_error&) {
                    // A branch beyond the 24 bits an offset holds.
                    diags.error(SourcePos{}, "a function is too large to compile");
                }
            }
        }
        result.diagnostics.insert(result.diagnostics.end(), diags.all().begin(), diags.all().end());
    }
    if (result.ok()) {
        result.abc = abc.bytes();
        result.manifest = formatManifest(natives);
    }
    return result;
}
