#include "zsc/codegen/ScriptCompiler.h"

#include "zsc/abc/AbcBuilder.h"
#include "zsc/codegen/CodeGenerator.h"
#include "zsc/lang/Parser.h"
#include "zsc/sema/Sema.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The top-level definitions of a program, as "package.Name".
void CollectDefinitions(const Node& n, const std::string& package, std::set<std::string>* out) {
    const auto add = [&](const std::string& name) {
        if (!name.empty()) out->insert(package.empty() ? name : package + "." + name);
    };
    for (const NodePtr& k : n.kids) {
        if (!k) continue;
        switch (k->kind) {
        case NodeKind::kPackage:
            CollectDefinitions(*k, k->text, out);
            break;
        case NodeKind::kClass:
        case NodeKind::kInterface:
        case NodeKind::kFunction:
        case NodeKind::kNamespaceDecl:
            add(k->text);
            break;
        case NodeKind::kVarDecl:
            for (const NodePtr& binding : k->kids)
                if (binding) add(binding->text);
            break;
        default:
            break;
        }
    }
}

bool DefinesPackage(const std::set<std::string>& definitions, const std::string& package) {
    for (auto it = definitions.lower_bound(package + "."); it != definitions.end(); ++it) {
        if (it->compare(0, package.size() + 1, package + ".") != 0) break;
        if (it->find('.', package.size() + 1) == std::string::npos) return true;
    }
    return false;
}

// Every import names a definition the sources or the libraries have.
void CheckImports(const Node& n, const std::set<std::string>& sources, const std::set<std::string>& libraries,
                  Diagnostics& diags) {
    for (const NodePtr& k : n.kids) {
        if (!k) continue;
        if (k->kind == NodeKind::kImport) {
            const std::string& text = k->text;
            const size_t dot = text.rfind('.');
            if (dot != std::string::npos && text.compare(dot, 2, ".*") == 0 && dot + 2 == text.size()) {
                const std::string package = text.substr(0, dot);
                if (!DefinesPackage(sources, package) && !DefinesPackage(libraries, package))
                    diags.error(k->pos, "import of unknown package '" + package + "'");
            } else if (sources.count(text) == 0 && libraries.count(text) == 0) {
                diags.error(k->pos, "import of unknown definition '" + text + "'");
            }
            continue;
        }
        if (k->kind == NodeKind::kPackage) CheckImports(*k, sources, libraries, diags);
    }
}

}  // namespace

std::string CompileResult::errorText() const {
    std::string out;
    for (const Diagnostic& d : diagnostics) out += d.format() + "\n";
    return out;
}

CompileResult compileSources(const std::vector<SourceFile>& files, const CompileOptions& options) {
    CompileResult result;
    AbcBuilder abc;
    std::vector<NativeRow> natives;
    // What the sources define, for the imports' check: a file may import another's definitions.
    std::set<std::string> defined;
    if (options.knownDefinitions != nullptr) {
        for (const SourceFile& file : files) {
            Diagnostics ignored(file.name);
            NodePtr program = parseProgram(file.text, ignored);
            if (program) CollectDefinitions(*program, "", &defined);
        }
    }
    for (const SourceFile& file : files) {
        Diagnostics diags(file.name);
        NodePtr program = parseProgram(file.text, diags);
        if (diags.empty() && options.knownDefinitions != nullptr)
            CheckImports(*program, defined, *options.knownDefinitions, diags);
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
