// A value or the one plain text that explains why there is none. Every host
// operation answers this way: the text reaches the user unchanged.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmora {

struct Failure {
    std::string text;
    int code = 0; // the library's own error code where one matters to a caller (SQLite's)
};

struct Done {};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &value() { return std::get<0>(state_); }
    const T &value() const { return std::get<0>(state_); }
    T &operator*() { return value(); }
    T *operator->() { return &value(); }
    const std::string &error() const { return std::get<1>(state_).text; }
    Failure failure() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

using Status = Result<Done>;

inline Status success() { return Done{}; }

} // namespace velmora
