// Owning handles for GLib, GObject and GError values, and the one place where
// a C callback turns a C++ failure into a logged one.
#pragma once

#include <glib-object.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace sw::fw::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const noexcept {
    if (p) g_object_unref(p);
  }
};
struct GErrorFree {
  void operator()(GError* e) const noexcept {
    if (e) g_error_free(e);
  }
};
struct GFree {
  void operator()(gpointer p) const noexcept { g_free(p); }
};

// A reference to a GObject; adopt() takes over a reference the caller owns.
template <class T>
class g_ptr {
 public:
  g_ptr() = default;
  static g_ptr adopt(T* p) { return g_ptr(p); }
  T* get() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { p_.reset(); }

 private:
  explicit g_ptr(T* p) : p_(p) {}
  std::unique_ptr<T, GObjectUnref> p_;
};

using g_error = std::unique_ptr<GError, GErrorFree>;
using g_string = std::unique_ptr<gchar, GFree>;

inline std::string message_of(const GError* e) { return e && e->message ? e->message : "unknown error"; }

// Reports a failure that escaped to a C boundary; never throws.
void report_failure(const char* where, const char* what) noexcept;

// Runs body at a C boundary: an exception becomes a log line and the fallback.
template <class R, class F>
R guard(const char* where, R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    report_failure(where, e.what());
  } catch (...) {
    report_failure(where, "unknown exception");
  }
  return fallback;
}

template <class F>
void guard(const char* where, F&& body) noexcept {
  guard<int>(where, 0, [&] {
    std::forward<F>(body)();
    return 0;
  });
}

// Runs fn on the main loop (the default main context); safe from any thread.
void post_main(std::function<void()> fn);

// True on the thread that runs the main loop (the one that called set_main_thread).
bool on_main_thread();
void set_main_thread();

}  // namespace sw::fw::gtk
