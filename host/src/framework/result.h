#pragma once
// The outcome of a step that can fail: a value, or the text of why there is none.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ambrel {

// The failing side of a Result, spelt out so that Result<std::string> stays unambiguous.
struct Failure final {
  std::string text;
};

template <class T>
class [[nodiscard]] Result final {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.text)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Both throw std::bad_variant_access when asked for the side that is not there.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> final {
 public:
  Result() = default;
  Result(Failure failure) : error_(std::move(failure.text)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.value(); }

 private:
  std::optional<std::string> error_;
};

}  // namespace ambrel
