#pragma once
// What an operation that can fail gives back: ok and its value, or not ok and the reason, worded
// for the user. The one shape of "a result or a reason" in the core and the command line.

#include <string>
#include <utility>

template <class T = void> struct Result {
    bool ok = true;
    std::string reason; // when !ok
    T value{};          // when ok

    static Result Success(T value) { return {true, {}, std::move(value)}; }
    static Result Failure(std::string reason) { return {false, std::move(reason), T{}}; }
};

template <> struct Result<void> {
    bool ok = true;
    std::string reason; // when !ok

    static Result Success() { return {}; }
    static Result Failure(std::string reason) { return {false, std::move(reason)}; }
};
