#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

// Why an operation failed, on its way back to a Result: `return Failed{why};`
// converts to any Result whose failure type can be made from `why`.
template <typename Failure>
struct Failed {
  Failure why;
};
template <typename Failure>
Failed(Failure) -> Failed<Failure>;
Failed(const char*) -> Failed<std::string>;

// The value of an operation that has none beyond having been done.
struct Done {};

// What an operation that can fail for a reason gives back: its value, or why
// it failed. The one shape for such failures in the links, the image file and
// the options: the reason travels with the result, never beside it in an out
// parameter or a "last failure" getter.
template <typename Value = Done, typename Failure = std::string>
class [[nodiscard]] Result {
 public:
  Result()
    requires std::is_same_v<Value, Done>
      : state_(std::in_place_index<0>) {}
  Result(Value value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <typename Why>
    requires std::is_constructible_v<Failure, Why&&>
  Result(Failed<Why> failed) : state_(std::in_place_index<1>, Failure(std::move(failed.why))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  Value& value() { return std::get<0>(state_); }
  const Value& value() const { return std::get<0>(state_); }
  Value* operator->() { return &value(); }
  const Value* operator->() const { return &value(); }

  // Only when !ok().
  const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<Value, Failure> state_;
};

// An operation with nothing to give back but a reason when it fails.
template <typename Failure = std::string>
using Outcome = Result<Done, Failure>;

}  // namespace corvane
