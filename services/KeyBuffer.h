#pragma once
// The keyboard buffer every key source keeps its typed keys in, the PC's own: fifteen keys wait at
// most, and a key typed while fifteen wait is dropped (the PC beeped). So a pasted text or a held
// key never leaves hundreds of keys between the user and the answer to Space, and a flood of
// input costs nothing.

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "services/Platform.h"

namespace glimmer {

class KeyBuffer {
public:
    static constexpr std::size_t kCapacity = 15;

    // Keeps the key behind those waiting; false when the buffer is full and the key is dropped.
    bool put(KeyResult key) {
        if (m_count == kCapacity) {
            return false;
        }
        m_keys[(m_first + m_count) % kCapacity] = std::move(key);
        ++m_count;
        return true;
    }
    // The oldest waiting key, nullopt when none waits.
    std::optional<KeyResult> take() {
        if (m_count == 0) {
            return std::nullopt;
        }
        KeyResult key = std::move(m_keys[m_first]);
        m_first = (m_first + 1) % kCapacity;
        --m_count;
        return key;
    }
    void clear() {
        m_first = 0;
        m_count = 0;
    }
    [[nodiscard]] bool empty() const { return m_count == 0; }
    [[nodiscard]] std::size_t size() const { return m_count; }

private:
    std::array<KeyResult, kCapacity> m_keys{};
    std::size_t m_first = 0;
    std::size_t m_count = 0;
};

}  // namespace glimmer
