#include "zsc/lang/Diagnostics.h"

std::string Diagnostic::format() const {
    return file + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.column) +
           ": error: " + message;
}

void Diagnostics::error(SourcePos pos, std::string message) {
    list_.push_back(Diagnostic{file_, pos, std::move(message)});
}

std::string Diagnostics::format() const {
    std::string out;
    for (const Diagnostic& d : list_) {
        out += d.format();
        out += '\n';
    }
    return out;
}
