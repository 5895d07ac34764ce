#include "zsc/driver/ClassPins.h"

#include "zsc/driver/TableText.h"

#include <set>

namespace {

using namespace tabletext;

constexpr size_t kPinFields = 2;

bool parsePinLine(const std::string& line, uint32_t lineNo, ClassPin& pin, std::string& why) {
    std::vector<std::string> f = split(line, false);
    if (f.size() != kPinFields) {
        why = "expected '<class index> <class name>'";
        return false;
    }
    if (!parseIndex(f[0], pin.index)) {
        why = "bad class index '" + f[0] + "'";
        return false;
    }
    pin.name = f[1];
    if (!isScriptName(pin.name)) {
        why = "bad class name '" + pin.name + "'";
        return false;
    }
    pin.line = lineNo;
    return true;
}

bool matches(const CompiledClass& c, const std::string& pinned) {
    if (pinned.find('.') == std::string::npos) return c.name == pinned;
    return !c.package.empty() && c.package + "." + c.name == pinned;
}

}  // namespace

bool readClassPins(const std::string& text, const std::string& file, std::vector<ClassPin>& out,
                   std::string& error) {
    if (!eachLine<ClassPin>(text, file, out, error, parsePinLine)) return false;
    std::set<uint32_t> indexes;
    std::set<std::string> names;
    for (const ClassPin& p : out) {
        if (!indexes.insert(p.index).second) {
            error = where(file, p.line) + "class index " + std::to_string(p.index) + " pinned twice";
            return false;
        }
        if (!names.insert(p.name).second) {
            error = where(file, p.line) + "class '" + p.name + "' pinned twice";
            return false;
        }
    }
    return true;
}

std::vector<Diagnostic> checkClassPins(const std::vector<CompiledClass>& classes, const std::vector<ClassPin>& pins,
                                       const std::string& pinsFile) {
    std::vector<Diagnostic> out;
    for (const ClassPin& pin : pins) {
        const CompiledClass* found = nullptr;
        for (const CompiledClass& c : classes)
            if (matches(c, pin.name)) found = &c;
        std::string pinned = "class '" + pin.name + "' is pinned at " + std::to_string(pin.index);
        if (!found) {
            out.push_back({pinsFile, {int(pin.line), 1}, pinned + " but the library has no such class"});
            continue;
        }
        if (found->index == pin.index) continue;
        // Said where the class is written, with what holds its index, so the fix is plain.
        std::string holder;
        for (const CompiledClass& c : classes)
            if (c.index == pin.index) holder = "'" + c.name + "'";
        if (holder.empty()) holder = "nothing (the library has " + std::to_string(classes.size()) + " classes)";
        out.push_back({found->file, found->pos,
                       pinned + " by " + pinsFile + ":" + std::to_string(pin.line) + " but the library defines it at " +
                           std::to_string(found->index) + ", and index " + std::to_string(pin.index) + " holds " +
                           holder});
    }
    return out;
}
