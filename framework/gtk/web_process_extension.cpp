// Loaded by WebKit into the web process. It gives the application's page one
// function, `__SELVARO_COLLECT__()`, that runs a full collection of the page's
// JavaScript heap at once.
//
// The page's store hands the page long texts (the stored register) that are
// dead once parsed, but they outlive the engine's quick collections and the
// engine starts its next full one only when the heap has grown again, which an
// idle page never does: at 20,000 cases that kept over 100 MiB for good. The
// engine's public call for this (JSGarbageCollect) only hints, so the
// synchronous collection its own test tools use is taken when the library has
// it, and the hint otherwise.
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>
#include <JavaScriptCore/JavaScript.h>

namespace {

using CollectNow = void (*)(JSContextRef);

CollectNow collect_now = nullptr;

// The function holds its frame weakly: the frame is the page's, not the function's.
void collect(gpointer weak_frame) {
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(static_cast<GWeakRef*>(weak_frame)));
  if (!frame) return;
  if (JSGlobalContextRef context = webkit_frame_get_javascript_global_context(frame)) {
    if (collect_now) collect_now(context);
    else JSGarbageCollect(context);
  }
  g_object_unref(frame);
}

void forget_frame(gpointer weak_frame) {
  g_weak_ref_clear(static_cast<GWeakRef*>(weak_frame));
  delete static_cast<GWeakRef*>(weak_frame);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  auto* weak_frame = new GWeakRef;
  g_weak_ref_init(weak_frame, frame);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, "__SELVARO_COLLECT__", G_CALLBACK(collect), weak_frame,
                                              forget_frame, G_TYPE_NONE, 0);
  jsc_context_set_value(context, "__SELVARO_COLLECT__", function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  collect_now = reinterpret_cast<CollectNow>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
