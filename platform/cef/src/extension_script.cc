#include "src/extension_script.h"

#include "duktape.h"
#include "include/internal/cef_string.h"
#include "src/script_heap.h"
#include "src/script_value.h"
#include "src/v8_context.h"

namespace cef_internal {
namespace {

// Defines object[name] = stack top, enumerable, neither writable nor configurable.
void DefineReadOnly(duk_context* ctx, duk_idx_t object, const std::string& name) {
  duk_push_lstring(ctx, name.data(), name.size());
  duk_insert(ctx, -2);
  duk_def_prop(ctx, object, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WEC | DUK_DEFPROP_ENUMERABLE);
}

}  // namespace

bool InstallExtension(V8ContextImpl& context, const std::string& name, const std::string& code,
                      const std::vector<std::string>& natives, CefRefPtr<CefV8Handler> handler) {
  ScriptHeap* heap = context.heap();
  if (!heap) return false;
  std::optional<ScriptError> error = heap->Call(
      [&](duk_context* ctx) {
        duk_push_global_object(ctx);
        const duk_idx_t global = duk_get_top_index(ctx);
        duk_get_prop_string(ctx, global, kAppObject);
        if (!duk_is_object(ctx, -1)) {
          duk_pop(ctx);
          duk_push_object(ctx);
          duk_dup_top(ctx);
          DefineReadOnly(ctx, global, kAppObject);
        }
        const duk_idx_t app = duk_get_top_index(ctx);
        duk_push_object(ctx);
        const duk_idx_t extension = duk_get_top_index(ctx);
        for (const std::string& native : natives) {
          PushNativeFunction(*heap, ctx, native, handler);
          DefineReadOnly(ctx, extension, native);
        }
        DefineReadOnly(ctx, app, name);
      },
      /*report=*/true, name);
  if (error) return true;  // reported; the page goes on without this extension
  context.Evaluate(CefString(RewriteNativeDeclarations(code, name)).ToString16(), name, 1);
  return true;
}

}  // namespace cef_internal
