#pragma once
// A terminal the test plays in its own process: a pseudo-terminal whose slave side a terminal
// display is given as its channel, a model of what the glass shows, and the answers the terminal
// gives to the display's questions (in the order asked, each question answered once). play()
// reads and answers on a thread of its own while the display asks (opening blocks on the
// answers); readAvailable() reads in the calling thread, for a test that looks at each present.

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TerminalModel.h"

namespace glimmer::test {

struct PlayedTerminal {
    int columns;
    int rows;
    std::string deviceAttributes;
    std::string kittyReply;  // to the kitty graphics query; empty: none
    int master = -1;
    int slave = -1;
    std::unique_ptr<TerminalModel> model{};
    std::string output{};
    std::size_t answeredUpTo = 0;

    static constexpr int kCellWidthPx = 10;
    static constexpr int kCellHeightPx = 20;

    void open() {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_xpixel = static_cast<unsigned short>(columns * kCellWidthPx);
        size.ws_ypixel = static_cast<unsigned short>(rows * kCellHeightPx);
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        model = std::make_unique<TerminalModel>(columns, rows, kCellWidthPx, kCellHeightPx);
    }
    // The window's new size, told to the pseudo-terminal only: the model keeps its glass, which
    // is at least as large.
    void resize(int newColumns, int newRows) const {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(newColumns);
        size.ws_row = static_cast<unsigned short>(newRows);
        size.ws_xpixel = static_cast<unsigned short>(newColumns * kCellWidthPx);
        size.ws_ypixel = static_cast<unsigned short>(newRows * kCellHeightPx);
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    }
    void close() {
        if (master >= 0) {
            ::close(master);
            ::close(slave);
            master = -1;
            slave = -1;
        }
    }

    // What the display wrote: into the model, and answered where it asked.
    void take(std::string_view bytes) {
        output.append(bytes);
        model->feed(bytes);
        const std::array<std::pair<std::string_view, std::string_view>, 4> answers{
            {{"\x1b_Gi=31,s=1,v=1,a=q", kittyReply},
             {"\x1b[16t", "\x1b[6;20;10t"},
             {"\x1b[c", deviceAttributes},
             {"\x1b[5n", "\x1b[0n"}}};
        for (;;) {
            std::size_t first = std::string::npos;
            std::size_t length = 0;
            std::string_view answer;
            for (const auto& [asked, answered] : answers) {
                const std::size_t at = output.find(asked, answeredUpTo);
                if (at < first) {
                    first = at;
                    length = asked.size();
                    answer = answered;
                }
            }
            if (first == std::string::npos) {
                return;
            }
            [[maybe_unused]] const ssize_t written = ::write(master, answer.data(), answer.size());
            answeredUpTo = first + length;
        }
    }

    // Reads whatever the display writes until nothing more has come for `quiet` (the kernel
    // passes a pty's bytes on a moment after the write); the count of bytes read.
    std::size_t readAvailable(std::chrono::milliseconds quiet = std::chrono::milliseconds(50)) {
        std::size_t total = 0;
        for (;;) {
            pollfd readable{master, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(quiet.count())) <= 0 ||
                (readable.revents & POLLIN) == 0) {
                return total;
            }
            std::array<char, 65536> bytes{};
            const ssize_t got = ::read(master, bytes.data(), bytes.size());
            if (got <= 0) {
                return total;
            }
            take(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
            total += static_cast<std::size_t>(got);
        }
    }

    // Types on the keyboard and returns once every byte has reached the slave side, none read.
    void type(std::string_view bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int waiting = 0;
        while (ioctl(slave, FIONREAD, &waiting) == 0 && waiting < static_cast<int>(bytes.size()) &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(waiting, static_cast<int>(bytes.size())) << "typed bytes that never arrived";
    }
};

// Reads the terminals and answers them until told to stop, then takes what is left.
inline void play(const std::vector<PlayedTerminal*>& terminals, const std::atomic<bool>& stop) {
    for (;;) {
        const bool last = stop.load();
        std::vector<pollfd> watched;
        for (const PlayedTerminal* terminal : terminals) {
            watched.push_back({terminal->master, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), last ? 0 : 20) <= 0 && last) {
            return;
        }
        for (std::size_t index = 0; index < terminals.size(); ++index) {
            if ((watched[index].revents & POLLIN) != 0) {
                std::array<char, 65536> bytes{};
                const ssize_t got = ::read(terminals[index]->master, bytes.data(), bytes.size());
                if (got > 0) {
                    terminals[index]->take(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
                }
            }
        }
    }
}

// Plays the terminals on a thread for as long as it lives.
class Player {
public:
    explicit Player(std::vector<PlayedTerminal*> terminals)
        : m_thread(play, std::move(terminals), std::cref(m_stop)) {}
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace glimmer::test
