#include "vm/exec/Interpreter.h"

#include <cstdio>
#include <cstdlib>

// Placeholder until the interpreter's loop lands: a binding installed with this entry cannot
// run yet, and says so instead of running nothing.
Atom interpretAbcMethod(MethodBinding*, int32_t, Atom*)
{
    std::fputs("error: a script method was entered before the interpreter was built\n", stderr);
    std::fflush(stderr);
    std::abort();
}
