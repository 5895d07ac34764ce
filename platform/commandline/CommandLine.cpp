#include "commandline/CommandLine.h"

#include <iostream>
#include <utility>

namespace quenth {

namespace {
constexpr std::string_view kHelp = "help";
constexpr std::string_view kVersion = "version";
// The column the options' sentences begin in.
constexpr std::size_t kHelpColumn = 28;

bool isHelpWord(std::string_view word) { return word == "--help" || word == "-h" || word == "-help"; }
}  // namespace

CommandLine::CommandLine(CommandSyntax syntax, std::vector<CommandOption> options)
    : syntax_(syntax), options_(std::move(options)) {}

std::string_view CommandLine::version() { return QUENTH_VERSION; }

const CommandOption* CommandLine::find(std::string_view name) const {
  for (const CommandOption& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

const CommandOption* CommandLine::findShort(char name) const {
  for (const CommandOption& option : options_) {
    if (option.shortName != 0 && option.shortName == name) return &option;
  }
  return nullptr;
}

bool CommandLine::refuse(std::ostream& err, const std::string& sentence) {
  exitStatus_ = refused(sentence, err);
  return false;
}

int CommandLine::refused(const std::string& sentence, std::ostream& err) const {
  err << syntax_.program << ": " << sentence << "\n" << usage();
  err.flush();
  return kUsageStatus;
}

int CommandLine::refused(const std::string& sentence) const { return refused(sentence, std::cerr); }

bool CommandLine::parse(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  given_.clear();
  words_.clear();
  exitStatus_ = 0;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    const bool dashed = !optionsEnded && word.size() > 1 && word[0] == '-';
    if (!dashed) {
      if (!syntax_.takesWords) return refuse(err, "takes options only; argument " + std::to_string(i + 1) + " is none");
      words_.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (isHelpWord(word)) {
      out << usage();
      out.flush();
      exitStatus_ = kHelpStatus;
      return false;
    }
    if (word == "--version") {
      // Among other words it is a mistyped option ("--version 26" for a program's own version
      // option), not a question: printing the version would leave the command undone, status 0.
      if (arguments.size() != 1) return refuse(err, "--version goes alone: it takes no value and no other words");
      out << syntax_.program << " " << version() << "\n";
      out.flush();
      exitStatus_ = kHelpStatus;
      return false;
    }
    const CommandOption* option = nullptr;
    std::string shown;
    std::optional<std::string> attached;
    if (word.rfind("--", 0) == 0) {
      const std::string_view body = std::string_view(word).substr(2);
      const std::size_t equals = body.find('=');
      shown = "--" + std::string(body.substr(0, equals));
      option = find(body.substr(0, equals));
      if (option == nullptr || option->name == kHelp || option->name == kVersion) {
        return refuse(err, "unknown option " + shown);
      }
      if (equals != std::string_view::npos) attached = std::string(body.substr(equals + 1));
    } else {
      option = word.size() == 2 ? findShort(word[1]) : nullptr;
      if (option == nullptr) {
        if (syntax_.singleDash == CommandSyntax::SingleDash::kWords) {
          words_.push_back(word);
          continue;
        }
        return refuse(err, "unknown option " + word.substr(0, word.find('=')));
      }
      shown = word;
    }
    switch (option->kind) {
      case CommandOption::Kind::kFlag:
        if (attached) return refuse(err, shown + " takes no value");
        given_.emplace_back(option->name, std::string());
        break;
      case CommandOption::Kind::kValue:
        if (!attached) {
          if (i + 1 >= arguments.size()) return refuse(err, shown + " needs a value: " + shown + " " +
                                                           std::string(option->valueName.empty() ? "VALUE" : option->valueName));
          attached = arguments[++i];
        }
        given_.emplace_back(option->name, *attached);
        break;
    }
  }
  return true;
}

bool CommandLine::parse(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    if (argv[i] != nullptr) arguments.emplace_back(argv[i]);
  }
  return parse(arguments, std::cout, std::cerr);
}

bool CommandLine::has(std::string_view name) const {
  for (const auto& [given, value] : given_) {
    if (given == name) return true;
  }
  return false;
}

std::optional<std::string> CommandLine::value(std::string_view name) const {
  std::optional<std::string> last;
  for (const auto& [given, value] : given_) {
    if (given == name) last = value;
  }
  return last;
}

std::vector<std::string> CommandLine::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [given, value] : given_) {
    if (given == name) out.push_back(value);
  }
  return out;
}

std::string CommandLine::usage() const {
  std::string text = "usage: " + std::string(syntax_.synopsis);
  if (text.back() != '\n') text += '\n';
  text += "\n";
  auto row = [&text](std::string left, std::string_view help) {
    text += "  " + left;
    const std::size_t used = left.size() + 2;
    text += used + 1 < kHelpColumn ? std::string(kHelpColumn - used, ' ') : "\n" + std::string(kHelpColumn, ' ');
    text += std::string(help) + "\n";
  };
  for (const CommandOption& option : options_) {
    std::string left = "--" + std::string(option.name);
    const std::string valueName = option.valueName.empty() ? "VALUE" : std::string(option.valueName);
    if (option.kind == CommandOption::Kind::kValue) left += "=" + valueName;
    if (option.shortName != 0) {
      left = std::string("-") + option.shortName + (option.kind == CommandOption::Kind::kValue ? " " + valueName : "") +
             ", " + left;
    }
    row(left, option.help);
  }
  row("-h, --help", "print this help and exit (status 0)");
  row("--version", "alone: print the version and exit (status 0)");
  text += "An option's value may also follow it as the next word (--name value).\n";
  if (!syntax_.description.empty()) {
    text += "\n" + std::string(syntax_.description);
    if (text.back() != '\n') text += '\n';
  }
  return text;
}

}  // namespace quenth
