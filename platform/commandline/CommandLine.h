// The command line of every program of the project: one parser, so that each takes the same
// forms. "--help", "-h" and "-help" print the usage on standard output and end with status 0;
// "--version", given alone, prints the project's version and ends with status 0; "--name=value" and
// "--name value" are one option; an unknown option, a missing or unwanted value, or a word the
// program takes none of ends with status 2, a sentence and the usage on standard error. "--"
// ends the options. Values are never repeated in an error: they may hold a URL's secrets.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenth {

struct CommandOption {
  enum class Kind {
    kFlag,   // no value
    kValue,  // "--name=value" or "--name value"
  };
  std::string_view name;  // without "--"
  Kind kind = Kind::kFlag;
  std::string_view valueName;  // "N", "DIR": shown in the usage
  std::string_view help;       // what the option does, in a sentence
  char shortName = 0;          // "-o VALUE" too, when set
};

struct CommandSyntax {
  // What single-dash words are: short options of the table (and "-h"), or words of their own
  // (the "-key value" pairs of the user defaults' argument domain), which the program reads.
  enum class SingleDash { kShortOptions, kWords };
  std::string_view program;      // the name errors and --version begin with
  std::string_view synopsis;     // what follows "usage: ", one or more lines
  std::string_view description;  // after the options: what the program does, its exit statuses
  SingleDash singleDash = SingleDash::kShortOptions;
  bool takesWords = true;        // plain words (files, documents) are the program's
};

class CommandLine {
 public:
  static constexpr int kHelpStatus = 0;
  static constexpr int kUsageStatus = 2;

  CommandLine(CommandSyntax syntax, std::vector<CommandOption> options);

  // Reads the words after the program's name. False when the program ends at once with
  // exitStatus(): after the usage or the version (0), or after a refusal (2).
  bool parse(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
  bool parse(int argc, char** argv);
  int exitStatus() const { return exitStatus_; }

  bool has(std::string_view name) const;
  // The last value given, or nothing.
  std::optional<std::string> value(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;
  // Plain words and, with SingleDash::kWords, single-dash words, in their order.
  const std::vector<std::string>& words() const { return words_; }

  std::string usage() const;
  // For what the program finds wrong after parsing (a file missing, two of a kind): the sentence
  // and the usage on `err`; returns kUsageStatus.
  int refused(const std::string& sentence, std::ostream& err) const;
  int refused(const std::string& sentence) const;
  // The project's version ("2026.01.39.64").
  static std::string_view version();

 private:
  const CommandOption* find(std::string_view name) const;
  const CommandOption* findShort(char name) const;
  bool refuse(std::ostream& err, const std::string& sentence);

  CommandSyntax syntax_;
  std::vector<CommandOption> options_;
  std::vector<std::pair<std::string, std::string>> given_;  // name, value (flags: "")
  std::vector<std::string> words_;
  int exitStatus_ = 0;
};

}  // namespace quenth
