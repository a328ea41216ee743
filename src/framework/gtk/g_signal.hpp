// Signal connections whose handler types the compiler checks. GLib calls a
// handler through a cast of its pointer, so a handler written for another
// instance or another data pointer would compile and then read the wrong
// object; here the first parameter must be the instance's type, the last the
// data's, and the handler noexcept, since no exception may cross into GLib.
#pragma once

#include <glib-object.h>

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace sw::fw::gtk {

template <class Handler, class Instance, class Data>
struct handler_fits : std::false_type {};

template <class R, class... Params, class Instance, class Data>
struct handler_fits<R (*)(Params...) noexcept, Instance, Data> {
  static constexpr bool value = [] {
    if constexpr (sizeof...(Params) < 2) {
      return false;
    } else {
      using P = std::tuple<Params...>;
      return std::is_same_v<std::tuple_element_t<0, P>, Instance*> &&
             std::is_same_v<std::tuple_element_t<sizeof...(Params) - 1, P>, Data*>;
    }
  }();
};

template <class Handler, class Instance, class Data>
inline constexpr bool handler_fits_v = handler_fits<Handler, Instance, Data>::value;

// destroy, when given, receives data once the connection ends.
template <class Instance, class Data, class Handler>
gulong connect(Instance* instance, const char* signal, Handler handler, Data* data, GClosureNotify destroy = nullptr) {
  static_assert(handler_fits_v<Handler, Instance, Data>,
                "a signal handler is noexcept and takes the instance first and the data pointer last");
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler),
                               const_cast<std::remove_const_t<Data>*>(data), destroy, GConnectFlags(0));
}

// A handler that needs no data takes a gpointer last and gets nullptr.
template <class Instance, class Handler>
gulong connect(Instance* instance, const char* signal, Handler handler, std::nullptr_t) {
  return connect(instance, signal, handler, static_cast<void*>(nullptr));
}

// Ends the connections of handler with data on instance.
template <class Instance, class Data, class Handler>
void disconnect(Instance* instance, Handler handler, Data* data) {
  static_assert(handler_fits_v<Handler, Instance, Data>,
                "a signal handler is noexcept and takes the instance first and the data pointer last");
  g_signal_handlers_disconnect_by_func(instance, reinterpret_cast<gpointer>(handler),
                                       const_cast<std::remove_const_t<Data>*>(data));
}

// What connect refuses, so that a looser check fails the build here.
namespace signal_checks {
struct Source;
struct Other;
struct Target;
static_assert(handler_fits_v<void (*)(Source*, int, Target*) noexcept, Source, Target>);
static_assert(handler_fits_v<gboolean (*)(Source*, gpointer) noexcept, Source, void>);
static_assert(!handler_fits_v<void (*)(Other*, int, Target*) noexcept, Source, Target>, "another instance");
static_assert(!handler_fits_v<void (*)(Source*, int, Other*) noexcept, Source, Target>, "another data pointer");
static_assert(!handler_fits_v<void (*)(Source*, Target*, int) noexcept, Source, Target>, "data not last");
static_assert(!handler_fits_v<void (*)(Source*, gpointer) noexcept, Source, Target>, "an untyped data pointer");
static_assert(!handler_fits_v<void (*)(Source*, Target*), Source, Target>, "may throw");
static_assert(!handler_fits_v<void (*)(Target*) noexcept, Target, Target>, "no data parameter");
}  // namespace signal_checks

}  // namespace sw::fw::gtk
