#pragma once

#include "zsc/lang/Parser.h"
#include "zsc/strip/JsPrinter.h"

#include <string>
#include <string_view>

// Parses and strips; parse and strip errors alike end up in the returned diagnostics text.
struct Stripped {
    std::string js;
    std::string errors;
};

inline Stripped strip(std::string_view src, JsDialect dialect = JsDialect::kEs2015) {
    Diagnostics diags("p.zs");
    NodePtr program = parseProgram(src, diags);
    Stripped out;
    if (diags.empty()) out.js = stripToJavaScript(*program, diags, dialect);
    for (const Diagnostic& d : diags.all())
        out.errors += std::to_string(d.pos.line) + ":" + std::to_string(d.pos.column) + ": " + d.message + "\n";
    return out;
}
