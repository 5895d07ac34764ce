#include "vm/regex/RegexStackGuard.h"

namespace {
thread_local RegexStackGuard t_guard;
}  // namespace

RegexStackGuard setRegexStackGuard(RegexStackGuard guard) {
    const RegexStackGuard previous = t_guard;
    t_guard = guard;
    return previous;
}

RegexStackGuard currentRegexStackGuard() { return t_guard; }
