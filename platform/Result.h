// Outcome of a routine that can fail: its value, or why it failed (kind, text, system code).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// What went wrong, for callers that act on it; the message is for people.
enum class TErrorKind {
    None,      // no error
    NotFound,  // the file or folder is not there
    Exists,    // the name is taken
    Denied,    // no permission, or a read-only file or file system
    Changed,   // the file changed while it was used; a later try may succeed
    Invalid,   // cannot be done as asked (a folder as target, a link as source, a file onto itself)
    Failed,    // any other failure (input/output, space, resources)
};

struct TError {
    TErrorKind Kind = TErrorKind::None;
    std::string Message;  // readable reason, as it goes to traces and logs
    int Code = 0;         // errno value of the system call that failed, 0 when none
};

// The error of a failed system call: what + " " + subject + ": " + the system's text for code.
[[nodiscard]] TError SystemError(std::string_view what, std::string_view subject, int code);

// A value, or the error that kept the routine from making one. Test it before Value().
template <class T = void>
class [[nodiscard]] TResult {
  public:
    TResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    TResult(TError error) : state_(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool Ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return Ok(); }
    // The value of a successful result (throws std::bad_variant_access on a failed one).
    [[nodiscard]] T& Value() & { return std::get<0>(state_); }
    [[nodiscard]] const T& Value() const& { return std::get<0>(state_); }
    [[nodiscard]] T&& Value() && { return std::get<0>(std::move(state_)); }
    // The error of a failed result; a successful one gives an empty error (kind None).
    [[nodiscard]] const TError& Error() const noexcept {
        static const TError kNoError;
        return Ok() ? kNoError : std::get<1>(state_);
    }

  private:
    std::variant<T, TError> state_;
};

// Success without a value, or an error.
template <>
class [[nodiscard]] TResult<void> {
  public:
    TResult() = default;
    TResult(TError error) : error_(std::move(error)) {}

    [[nodiscard]] bool Ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return Ok(); }
    [[nodiscard]] const TError& Error() const noexcept {
        static const TError kNoError;
        return error_ ? *error_ : kNoError;
    }

  private:
    std::optional<TError> error_;
};
