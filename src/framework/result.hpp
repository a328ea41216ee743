// The one result convention of the shell and its framework: truth means
// success. An operation that can fail gives its value or an Error, whose message
// is the text that reaches the page or the log; one that gives no value gives a
// Status, which is true when it succeeded.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace sw::fw {

struct Error {
  std::string message;
};

// A value, or the error that stands in its place. E may extend Error with what
// a caller needs to tell failures apart (net::Failure does).
template <class T, class E = Error>
class [[nodiscard]] Result;

// Success, or the error. Status() is success.
using Status = Result<void>;

template <class T, class E>
class [[nodiscard]] Result {
  static_assert(std::is_base_of_v<Error, E>, "an error type extends fw::Error");
  static_assert(!std::is_same_v<T, E>, "a value type cannot be the error type");

 public:
  // Never taken for a Result itself, which is no T: copies and moves stay the class's own.
  template <class U = T>
  requires(std::is_convertible_v<U&&, T> && !std::is_base_of_v<Error, std::remove_cvref_t<U>> &&
           !std::is_same_v<std::remove_cvref_t<U>, Result>)
      Result(U&& value)  // NOLINT(bugprone-forwarding-reference-overload): the requires clause above
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(state_); }
  // Only whether it failed, and why.
  Status status() const;

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
  static_assert(std::is_base_of_v<Error, E>, "an error type extends fw::Error");

 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }

  const E& error() const { return *error_; }
  Status status() const { return ok() ? Status() : Status(static_cast<const Error&>(error())); }

 private:
  std::optional<E> error_;
};

template <class T, class E>
Status Result<T, E>::status() const {
  return ok() ? Status() : Status(static_cast<const Error&>(error()));
}

}  // namespace sw::fw
