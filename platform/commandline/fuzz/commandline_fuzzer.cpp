// The programs' command-line parser on arbitrary words (the input split at NUL bytes), in both
// single-dash modes: it ends or proceeds, never reads past a word, and a refusal is status 2.
#include "commandline/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  using Kind = quenth::CommandOption::Kind;
  for (auto dash : {quenth::CommandSyntax::SingleDash::kShortOptions, quenth::CommandSyntax::SingleDash::kWords}) {
    quenth::CommandSyntax syntax;
    syntax.program = "fuzz";
    syntax.synopsis = "fuzz [options] words...";
    syntax.singleDash = dash;
    quenth::CommandLine line(syntax, {{"value", Kind::kValue, "V", "a value", 'v'}, {"flag", Kind::kFlag, "", "a flag"}});
    std::ostringstream out, err;
    if (line.parse(words, out, err)) {
      if (line.words().size() > words.size()) std::abort();
    } else if (line.exitStatus() != quenth::CommandLine::kHelpStatus &&
               line.exitStatus() != quenth::CommandLine::kUsageStatus) {
      std::abort();
    }
  }
  return 0;
}
