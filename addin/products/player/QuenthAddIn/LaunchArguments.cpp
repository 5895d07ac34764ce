#include "products/player/QuenthAddIn/LaunchArguments.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

constexpr const char kSchemePrefix[] = "quenthpro:";

bool IsKeyCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool ParseSeconds(const std::string& text, double* seconds) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != 0 || !std::isfinite(value) || value <= 0 || value > kMaxCaptureSeconds) return false;
    *seconds = value;
    return true;
}

}  // namespace

quenth::CommandLine LaunchCommandLine() {
    using Kind = quenth::CommandOption::Kind;
    quenth::CommandSyntax syntax;
    syntax.program = "velnorquenthaddin";
    syntax.synopsis =
        "velnorquenthaddin [-dwzUrlRedirectfromCef URL] [-donotlaunch 1] [-key value ...]\n"
        "                         [--frames DIR] [--seconds N] [--verbose] [MOVIE | URL | quenthpro:LINK]";
    syntax.description =
        "Plays a movie on this computer (a path or a file: URL), or the meeting a quenthpro: link names, in the\n"
        "player's window; without one it plays the bundle's own movie when it has one.\n"
        "  -dwzUrlRedirectfromCef URL   the movie the browser shell hands over\n"
        "  -donotlaunch 1               remove the add-in's login tokens and end (the uninstaller's call)\n"
        "  -key value                   any other user default, for this run\n"
        "Exit statuses: 0 the movie played, 1 it could not be opened or played (cut short, damaged, its script\n"
        "failing verification), 2 wrong options or no movie named, 128 it ran out of memory as it started.\n";
    syntax.singleDash = quenth::CommandSyntax::SingleDash::kWords;
    return quenth::CommandLine(
        syntax, {
                    {"frames", Kind::kValue, "DIR",
                     "play without a window and write the stage's captures into DIR (with --seconds)"},
                    {"seconds", Kind::kValue, "N", "end after N seconds (a windowed run too)"},
                    {"verbose", Kind::kFlag, "", "the runtime's trace on standard error too (else in its log only)"},
                });
}

std::vector<std::string> LaunchWords(const quenth::CommandLine& line) {
    std::vector<std::string> words = line.words();
    for (const char* name : {"frames", "seconds"}) {
        if (const auto value = line.value(name)) {
            words.push_back(std::string("--") + name);
            words.push_back(*value);
        }
    }
    if (line.has("verbose")) words.push_back("--verbose");
    return words;
}

const char* LaunchUsage() {
    static const std::string usage = LaunchCommandLine().usage();
    return usage.c_str();
}

bool ParseLaunchArguments(const std::vector<std::string>& arguments, LaunchArguments* out, std::string* error) {
    *out = LaunchArguments{};
    if (arguments.size() > kMaxLaunchArguments) {
        *error = "too many arguments";
        return false;
    }
    for (const std::string& argument : arguments) {
        if (argument.size() > kMaxLaunchValueLength) {
            *error = "an argument is longer than " + std::to_string(kMaxLaunchValueLength) + " bytes";
            return false;
        }
    }
    bool haveSeconds = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const bool hasNext = i + 1 < arguments.size();
        if (word == "--verbose") {
            out->verbose = true;
            continue;
        }
        if (word == "--frames" || word == "--seconds") {
            if (!hasNext || arguments[i + 1].empty()) {
                *error = word + " needs a value";
                return false;
            }
            const std::string& value = arguments[++i];
            if (word == "--frames") {
                out->framesFolder = value;
            } else if (!ParseSeconds(value, &out->seconds)) {
                *error = "--seconds needs a positive number of seconds, not \"" + value + "\"";
                return false;
            } else {
                haveSeconds = true;
            }
            continue;
        }
        if (word.size() > 1 && word[0] == '-' && word[1] != '-') {
            const std::string key = word.substr(1);
            bool valid = key.size() <= kMaxLaunchKeyLength;
            for (char c : key) valid = valid && IsKeyCharacter(c);
            if (!valid) {
                *error = "\"" + word + "\" is no option";
                return false;
            }
            // A key without a value at the end is no default (the detector starts the add-in with
            // the redirect switch alone when a link names no movie).
            if (!hasNext) break;
            // The last of a repeated key holds, as in the defaults' argument domain.
            out->argumentDomain[key] = arguments[++i];
            continue;
        }
        if (word.empty() || word[0] == '-') {
            *error = "\"" + word + "\" is no option";
            return false;
        }
        std::string& slot = StartsWith(word, kSchemePrefix) ? out->schemeLink : out->document;
        if (!out->document.empty() || !out->schemeLink.empty()) {
            *error = "only one movie, URL or link may be named";
            return false;
        }
        slot = word;
    }
    if (!out->framesFolder.empty() && !haveSeconds) {
        *error = "--frames needs --seconds: a run without a window ends after its time";
        return false;
    }
    return true;
}
