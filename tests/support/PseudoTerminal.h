#pragma once
// A pseudo-terminal pair opened in the test process itself: the test types on the master side
// and the code under test reads the slave side as it would read its terminal.

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string_view>

namespace glimmer::test {

class PseudoTerminal {
public:
    PseudoTerminal() {
        if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
            throw std::runtime_error("cannot open a pseudo-terminal");
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() {
        closeMaster();
        close(m_slave);
    }

    [[nodiscard]] int slave() const { return m_slave; }

    void type(std::string_view bytes) const {
        if (::write(m_master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("cannot type on the pseudo-terminal");
        }
    }
    // Waits until typed bytes have reached the slave side, without reading them.
    [[nodiscard]] bool awaitArrival(
        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        pollfd readable{m_slave, POLLIN, 0};
        return ::poll(&readable, 1, static_cast<int>(timeout.count())) == 1;
    }
    // Hangs the terminal up, as closing a terminal window does.
    void closeMaster() {
        if (m_master >= 0) {
            close(m_master);
            m_master = -1;
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
};

}  // namespace glimmer::test
