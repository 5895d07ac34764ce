#include "include/cef_command_line.h"

#include <mutex>
#include <utility>
#include <vector>

#include "src/engine_state.h"

namespace {

class CommandLineImpl : public CefCommandLine {
 public:
  CommandLineImpl() = default;
  CommandLineImpl(const CommandLineImpl& other)
      : program_(other.program_), switches_(other.switches_), arguments_(other.arguments_) {}

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return read_only_; }
  CefRefPtr<CefCommandLine> Copy() override { return new CommandLineImpl(*this); }

  void InitFromArgv(int argc, const char* const* argv) override {
    if (read_only_) return;
    Clear();
    if (argc <= 0 || !argv) return;
    if (argv[0]) program_ = argv[0];
    bool switches_done = false;
    for (int i = 1; i < argc; ++i) {
      if (!argv[i]) continue;
      const std::string arg = argv[i];
      if (switches_done) {
        arguments_.push_back(arg);
      } else if (arg == "--") {
        switches_done = true;
      } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
        AddParsedSwitch(arg.substr(2));
      } else if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
        AddParsedSwitch(arg.substr(1));
      } else {
        arguments_.push_back(arg);
      }
    }
  }

  void Reset() override {
    if (!read_only_) Clear();
  }

  void GetArgv(std::vector<CefString>& argv) override {
    argv.clear();
    argv.push_back(program_);
    for (const auto& [name, value] : switches_) {
      argv.push_back(value.empty() ? "--" + name.ToString() : "--" + name.ToString() + "=" + value.ToString());
    }
    if (!arguments_.empty()) argv.push_back("--");
    for (const CefString& a : arguments_) argv.push_back(a);
  }

  CefString GetCommandLineString() override {
    std::string text = Quoted(program_.ToString());
    for (const auto& [name, value] : switches_) {
      text += " --" + name.ToString();
      if (!value.empty()) text += "=" + Quoted(value.ToString());
    }
    for (const CefString& a : arguments_) text += " " + Quoted(a.ToString());
    return text;
  }

  CefString GetProgram() override { return program_; }
  void SetProgram(const CefString& program) override {
    if (!read_only_) program_ = program;
  }
  bool HasSwitches() override { return !switches_.empty(); }
  bool HasSwitch(const CefString& name) override { return Find(name) != nullptr; }
  CefString GetSwitchValue(const CefString& name) override {
    const CefString* v = Find(name);
    return v ? *v : CefString();
  }
  void GetSwitches(SwitchMap& switches) override {
    switches.clear();
    for (const auto& [name, value] : switches_) switches[name] = value;
  }
  void AppendSwitch(const CefString& name) override { AppendSwitchWithValue(name, CefString()); }
  void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
    if (read_only_ || name.empty()) return;
    switches_.emplace_back(name, value);
  }
  bool HasArguments() override { return !arguments_.empty(); }
  void GetArguments(ArgumentList& arguments) override { arguments = arguments_; }
  void AppendArgument(const CefString& argument) override {
    if (!read_only_) arguments_.push_back(argument);
  }

  void MakeReadOnly() { read_only_ = true; }

 private:
  void Clear() {
    program_.clear();
    switches_.clear();
    arguments_.clear();
  }
  void AddParsedSwitch(const std::string& body) {
    const auto eq = body.find('=');
    if (eq == 0) return;
    if (eq == std::string::npos) {
      switches_.emplace_back(body, CefString());
    } else {
      switches_.emplace_back(body.substr(0, eq), body.substr(eq + 1));
    }
  }
  // The last occurrence wins, as a later switch overrides an earlier one.
  const CefString* Find(const CefString& name) const {
    for (auto it = switches_.rbegin(); it != switches_.rend(); ++it) {
      if (it->first == name) return &it->second;
    }
    return nullptr;
  }
  static std::string Quoted(const std::string& s) {
    if (s.find_first_of(" \t\"") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  CefString program_;
  std::vector<std::pair<CefString, CefString>> switches_;
  std::vector<CefString> arguments_;
  bool read_only_ = false;
  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl(); }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  return cef_internal::EngineState::Get().GlobalCommandLine();
}

namespace cef_internal {
CefRefPtr<CefCommandLine> MakeReadOnlyCopy(CefRefPtr<CefCommandLine> command_line) {
  // Rebuilt from the argument vector, so that any implementation can be copied.
  std::vector<CefString> argv;
  command_line->GetArgv(argv);
  std::vector<std::string> args;
  for (const CefString& a : argv) args.push_back(a.ToString());
  std::vector<const char*> ptrs;
  for (const std::string& a : args) ptrs.push_back(a.c_str());
  CefRefPtr<CommandLineImpl> copy = new CommandLineImpl();
  copy->InitFromArgv(static_cast<int>(ptrs.size()), ptrs.data());
  copy->MakeReadOnly();
  return copy;
}
}  // namespace cef_internal
