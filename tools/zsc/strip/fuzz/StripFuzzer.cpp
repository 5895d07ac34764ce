// Arbitrary text through the parser and, when it parses, the printer. What is printed without
// complaint must parse again to the same tree, less its annotations, or the printer changed the
// program (a lost parenthesis, a statement taken into another).
#include "zsc/lang/Parser.h"
#include "zsc/strip/JsPrinter.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Drops annotations; false where the printer rewrites the tree on purpose (a typed variable
// given its start value, class fields split or made plain, the class-named constructor).
bool normalise(Node& n) {
    n.type.reset();
    // Interfaces and implements lists are dropped.
    if (n.kind == NodeKind::kInterface) return false;
    if (n.kind == NodeKind::kClass && !n.kids[1]->kids.empty()) return false;
    if (n.kind == NodeKind::kClass) {
        for (size_t i = 2; i < n.kids.size(); ++i) {
            const Node& m = *n.kids[i];
            if (m.kind == NodeKind::kVarDecl && (m.text != "var" || m.kids.size() != 1)) return false;
            if (m.kind == NodeKind::kFunction && m.text == n.text) return false;
        }
    }
    for (NodePtr& k : n.kids)
        if (k && !normalise(*k)) return false;
    return true;
}

// The printer braces the branches of an if with an else, so that no nested if takes the else;
// a branch block of one statement is that statement.
void unbraceBranches(Node& n) {
    if (n.kind == NodeKind::kIf && n.kids[2]) {
        for (size_t i = 1; i <= 2; ++i) {
            NodePtr& branch = n.kids[i];
            if (branch->kind == NodeKind::kBlock && branch->kids.size() == 1) branch = std::move(branch->kids[0]);
        }
    }
    for (NodePtr& k : n.kids)
        if (k) unbraceBranches(*k);
}

bool typedWithoutValue(const Node& n) {
    if (n.kind == NodeKind::kBinding && n.type && !n.kids[0]) return true;
    for (const NodePtr& k : n.kids)
        if (k && typedWithoutValue(*k)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Diagnostics diags("fuzz.zs");
    NodePtr program = parseProgram(std::string_view(reinterpret_cast<const char*>(data), size), diags);
    if (!diags.empty()) return 0;
    // The ES5 form has no tree to compare with, but must parse.
    Diagnostics es5Diags("fuzz.zs");
    const std::string es5 = stripToJavaScript(*program, es5Diags, JsDialect::kEs5);
    if (es5Diags.empty()) {
        Diagnostics es5Again("fuzz.js");
        (void)parseProgram(es5, es5Again);
        if (!es5Again.empty()) __builtin_trap();
    }
    std::string js = stripToJavaScript(*program, diags);
    if (!diags.empty()) return 0;
    Diagnostics again("fuzz.js");
    NodePtr reparsed = parseProgram(js, again);
    if (!again.empty()) __builtin_trap();
    if (typedWithoutValue(*program) || !normalise(*program)) return 0;
    unbraceBranches(*program);
    unbraceBranches(*reparsed);
    if (dumpTree(*program) != dumpTree(*reparsed)) __builtin_trap();
    return 0;
}
