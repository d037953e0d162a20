// What the project's own operations answer when they can fail for more than
// one reason: a value, or why there is none. The one convention for internal
// calls, in place of error out-parameters, a bare bool, or a bool with the
// reason asked for afterwards; std::optional stays for answers whose absence
// says it all (no such cookie, no credentials in the URL).
#pragma once

#include <optional>
#include <utility>

#include "text/text.h"

namespace kivo {

// The failing side: `return Failure{"why"};` from a function answering an
// Outcome.
struct Failure {
    Text reason;
};

// The value of an operation that has nothing to answer but success.
struct Done {};

template <class T = Done>
class Outcome {
  public:
    Outcome(T value) : value_(std::move(value)) {}
    Outcome(Failure failure) : reason_(std::move(failure.reason)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    // Why the operation failed; empty when it did not.
    const Text& reason() const { return reason_; }

  private:
    std::optional<T> value_;
    Text reason_;
};

}  // namespace kivo
