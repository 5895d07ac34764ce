/* Configuration of the Duktape build of the engine layer: the configuration of Debian's
 * package, and three options that the package's library leaves out. The build copies the
 * package's duktape.c, duktape.h and duk_config.h (as duk_config_packaged.h) beside this file.
 *  - The interrupt counter and the execution time-out check, so that a script that never
 *    returns is stopped (quenth_duktape_timed_out, src/script_heap.cc).
 *  - C++ exceptions in place of longjmp for script errors, so that C++ destructors run when an
 *    error unwinds through the layer's native functions.
 */
#if !defined(QUENTH_DUK_CONFIG_H_INCLUDED)
#define QUENTH_DUK_CONFIG_H_INCLUDED

#include "duk_config_packaged.h"

#if !defined(__cplusplus)
#error The engine layer builds Duktape as C++ (C++ exceptions for script errors).
#endif

#include <exception>
#include <stdexcept>

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_CPP_EXCEPTIONS

extern "C" int quenth_duktape_timed_out(void* heap_udata);
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) quenth_duktape_timed_out(udata)

#endif
