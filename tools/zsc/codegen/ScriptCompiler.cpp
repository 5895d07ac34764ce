#include "zsc/codegen/ScriptCompiler.h"

#include "zsc/abc/AbcBuilder.h"
#include "zsc/codegen/CodeGenerator.h"
#include "zsc/lang/Parser.h"
#include "zsc/sema/Sema.h"

#include <algorithm>
#include <stdexcept>

std::string CompileResult::errorText() const {
    std::string out;
    for (const Diagnostic& d : diagnostics) out += d.format() + "\n";
    return out;
}

CompileResult compileSources(const std::vector<SourceFile>& files, const CompileOptions& options) {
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
                    generator.setLineRecords(options.lineRecords);
                    generator.addScript(*program, sema);
                    natives.insert(natives.end(), generator.natives().begin(), generator.natives().end());
                    for (const CodeGenerator::AddedClass& c : generator.added())
                        result.classes.push_back({c.node->text, c.package, c.index, file.name, c.node->pos});
                } catch (const std::range_error&) {
                    // A branch beyond the 24 bits an offset holds.
                    diags.error(SourcePos{}, "a function is too large to compile");
                }
            }
        }
        // The generator meets classes before the top level: messages go back into source order.
        std::vector<Diagnostic> fileDiags = diags.all();
        std::stable_sort(fileDiags.begin(), fileDiags.end(), [](const Diagnostic& a, const Diagnostic& b) {
            return a.pos.line != b.pos.line ? a.pos.line < b.pos.line : a.pos.column < b.pos.column;
        });
        result.diagnostics.insert(result.diagnostics.end(), fileDiags.begin(), fileDiags.end());
    }
    if (result.ok()) {
        result.abc = abc.bytes();
        result.manifest = formatManifest(natives);
    }
    return result;
}
