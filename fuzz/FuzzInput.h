#pragma once
// Cutting a fuzzer's bytes into the pieces a parser takes: strings split at a separator byte, and
// whole numbers taken a few bytes at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace glimmer::fuzz {

inline std::vector<std::string> splitAt(const std::uint8_t* data, std::size_t size, char separator) {
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (static_cast<char>(data[i]) == separator) {
            pieces.emplace_back();
        } else {
            pieces.back() += static_cast<char>(data[i]);
        }
    }
    return pieces;
}

// Takes the next `bytes` bytes (fewer at the end, then zeros) as a little-endian number.
class NumberReader {
public:
    NumberReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint32_t next(std::size_t bytes) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const std::uint32_t byte = m_at < m_size ? m_data[m_at++] : 0;
            value |= byte << (8U * i);
        }
        return value;
    }
    [[nodiscard]] std::size_t used() const { return m_at; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

}  // namespace glimmer::fuzz
