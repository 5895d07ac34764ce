#pragma once
// Small builders of legacy action text for the assembler: values, variables, calls and functions,
// so that tests read as the script they run.
#include <initializer_list>
#include <string>
#include <vector>

namespace legacycode {

inline std::string Str(const std::string& text) { return "push \"" + text + "\"\n"; }
inline std::string Num(double value) {
    const int32_t whole = static_cast<int32_t>(value);
    return whole == value ? "push " + std::to_string(whole) + "\n" : "push double:" + std::to_string(value) + "\n";
}
inline std::string Bool(bool value) { return value ? "push true\n" : "push false\n"; }
// The value of a dotted path of variables and members.
inline std::string Get(const std::string& path) {
    std::string code;
    size_t at = 0;
    for (bool first = true; at <= path.size(); first = false) {
        size_t dot = path.find('.', at);
        if (dot == std::string::npos) dot = path.size();
        code += Str(path.substr(at, dot - at)) + (first ? "getVariable\n" : "getMember\n");
        at = dot + 1;
    }
    return code;
}
// The value of a variable's members read in turn: Members("d", {"firstChild", "nodeName"}).
inline std::string Members(const std::string& variable, const std::vector<std::string>& members) {
    std::string code = Str(variable) + "getVariable\n";
    for (const std::string& m : members) code += Str(m) + "getMember\n";
    return code;
}
inline std::string TraceMembers(const std::string& variable, const std::vector<std::string>& members) {
    return Members(variable, members) + "trace\n";
}
inline std::string Args(std::initializer_list<std::string> args) {
    std::string code;
    for (auto it = args.end(); it != args.begin();) code += *--it;
    return code + Num(static_cast<double>(args.size()));
}
inline std::string Var(const std::string& name, const std::string& value) {
    return Str(name) + value + "setVariable\n";
}
inline std::string SetMember(const std::string& object, const std::string& name, const std::string& value) {
    return Get(object) + Str(name) + value + "setMember\n";
}
inline std::string Call(const std::string& function, std::initializer_list<std::string> args) {
    return Args(args) + Str(function) + "callFunction\n";
}
inline std::string CallMethod(const std::string& object, const std::string& method,
                              std::initializer_list<std::string> args) {
    return Args(args) + Get(object) + Str(method) + "callMethod\n";
}
inline std::string New(const std::string& klass, std::initializer_list<std::string> args = {}) {
    return Args(args) + Str(klass) + "newObject\n";
}
// Parts of a text joined with add2.
inline std::string Join(std::initializer_list<std::string> parts) {
    std::string code;
    bool first = true;
    for (const std::string& part : parts) {
        code += part + (first ? "" : "add2\n");
        first = false;
    }
    return code;
}
inline std::string Trace(const std::string& value) { return value + "trace\n"; }
// Traces the prefix and the value joined.
inline std::string TraceJoined(const std::string& prefix, const std::string& value) {
    return Trace(Str(prefix) + value + "add2\n");
}
// An anonymous function of the named parameters; its body ends at the label.
inline std::string Function(const std::string& label, std::initializer_list<std::string> params,
                            const std::string& body) {
    std::string head = "defineFunction \"\"";
    for (const std::string& p : params) head += " \"" + p + "\"";
    return head + " " + label + "\n" + body + label + ":\n";
}

}  // namespace legacycode
