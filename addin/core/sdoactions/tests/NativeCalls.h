#pragma once
// Assembler text for the calls the native tests make: values of dotted paths, function and method
// calls with their arguments given as push operands, and constructions.
#include <initializer_list>
#include <string>

namespace NativeCalls {

// The value of a dotted path of variables and members.
inline std::string Get(const std::string& path) {
    std::string code;
    size_t at = 0;
    bool first = true;
    while (at <= path.size()) {
        size_t dot = path.find('.', at);
        if (dot == std::string::npos) dot = path.size();
        code += "push \"" + path.substr(at, dot - at) + "\"\n" + (first ? "getVariable\n" : "getMember\n");
        first = false;
        at = dot + 1;
    }
    return code;
}

// Arguments as push operands ("\"text\"", "7", "double:2.5", "undefined"), or as code when they
// start with '@' ("@" + Get("x")).
inline std::string Args(std::initializer_list<std::string> args) {
    std::string code;
    for (auto it = args.end(); it != args.begin();) {
        --it;
        code += it->rfind('@', 0) == 0 ? it->substr(1) : "push " + *it + "\n";
    }
    return code + "push " + std::to_string(args.size()) + "\n";
}

// A global function's call; its value stays on the stack.
inline std::string Call(const std::string& function, std::initializer_list<std::string> args) {
    return Args(args) + "push \"" + function + "\"\ncallFunction\n";
}

inline std::string Method(const std::string& object, const std::string& method,
                          std::initializer_list<std::string> args) {
    return Args(args) + Get(object) + "push \"" + method + "\"\ncallMethod\n";
}

inline std::string New(const std::string& klass, std::initializer_list<std::string> args) {
    return Args(args) + "push \"" + klass + "\"\nnewObject\n";
}

// new of a constructor found at a dotted path.
inline std::string NewAt(const std::string& path, std::initializer_list<std::string> args) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return New(path, args);
    return Args(args) + Get(path.substr(0, dot)) + "push \"" + path.substr(dot + 1) + "\"\nnewMethod\n";
}

inline std::string Set(const std::string& name, const std::string& value) {
    return "push \"" + name + "\"\n" + value + "setVariable\n";
}

inline std::string SetMember(const std::string& object, const std::string& member, const std::string& value) {
    return Get(object) + "push \"" + member + "\"\n" + value + "setMember\n";
}

inline std::string Trace(const std::string& value) { return value + "trace\n"; }

}  // namespace NativeCalls
