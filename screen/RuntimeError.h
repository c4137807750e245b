#pragma once
// A run-time error is fatal: the operation that meets a value it cannot take raises it, it unwinds
// through the drawing code untouched and reaches the one place that prints the report and ends the
// program. Nothing in the runtime prints or recovers.

#include <cstdint>
#include <exception>

namespace glimmer {

enum class ErrorNumber : std::uint8_t {
    OutOfData = 4,
    IllegalFunctionCall = 5,
    OutOfMemory = 7,
};

class RuntimeError final : public std::exception {
public:
    RuntimeError(int number, std::uintptr_t place) noexcept : m_number(number), m_place(place) {}

    [[nodiscard]] int number() const noexcept { return m_number; }
    // The code address just behind the call that raised; the report prints it as a place.
    [[nodiscard]] std::uintptr_t place() const noexcept { return m_place; }
    [[nodiscard]] const char* what() const noexcept override { return "glimmer run-time error"; }

private:
    int m_number;
    std::uintptr_t m_place;
};

// Does not return. The place recorded is the return address of this call.
[[noreturn]] void raiseError(ErrorNumber number);

}  // namespace glimmer
