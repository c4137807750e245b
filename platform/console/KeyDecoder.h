#pragma once
// Terminal input bytes to key results, incrementally.
//
// A key source reads whatever bytes the terminal has sent and feeds them in; nextKey() then hands
// out the keys in the order typed. An escape sequence may arrive split across reads, so the decoder
// holds an incomplete one (awaitingMore()) until the rest comes. A lone ESC is the Esc key only
// when no further byte follows in time: after a short wait with nothing read, the reader calls
// flushEscape(), which turns a held ESC into 27 (and ESC plus one byte into that Alt key) and
// drops any other unfinished sequence.
//
// Cursor, editing and function keys in their xterm, VT220, linux console and rxvt forms become
// "\0" + PC/AT scan code, modifiers included (see ScanCodes.h); ESC + letter or digit is Alt+key.
// xterm's modified F3, CSI 1;m R, cannot be told from a cursor position report and counts as one.
// Replies of the terminal (device attributes, size and cursor reports, focus, paste markers, OSC,
// DCS and APC strings such as graphics answers) never become keys: they are kept, raw, for
// takeReply(). A string begun is held to its terminator however long the rest takes (flushEscape
// does not end it), and dropped whole at its bound. Other complete sequences are dropped. Every other byte,
// 0x80 to 0xFF and the parts of UTF-8 characters included, is a one-byte key; NUL (Ctrl+Space) is Ctrl+2,
// "\0\x03", as on a PC.
//
// Keys wait in the one KeyBuffer of the terminal (fifteen at most, beyond that dropped, as on a
// PC). While the terminal is answering questions (expectAnswers), whatever is no well-formed reply
// is a garbled one and is dropped too: nothing the terminal sends in answer ever counts as typed.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "services/KeyBuffer.h"
#include "services/Platform.h"

namespace glimmer {

class KeyDecoder {
public:
    // A control sequence or string longer than this is garbage and is dropped unfinished.
    static constexpr std::size_t kMaxSequenceBytes = 64;
    static constexpr std::size_t kMaxStringBytes = 1024;
    // Replies nobody takes are forgotten oldest first beyond this many; all the answers to a
    // terminal display's questions, its 16 colours among them, fit.
    static constexpr std::size_t kMaxHeldReplies = 32;

    // Whether more bytes may still complete a held sequence.
    enum class InputEnd : unsigned char { MayContinue, Reached };

    void feed(std::string_view bytes);
    // The oldest decoded key, nullopt when none is ready.
    std::optional<KeyResult> nextKey();
    [[nodiscard]] bool keyWaiting() const { return !m_keys.empty(); }
    // Throws away the keys decoded so far.
    void discardKeys() { m_keys.clear(); }
    // From now on, until called with false, the bytes fed are the terminal's answers.
    void expectAnswers(bool answering) { m_answering = answering; }
    // True while an incomplete sequence is held that the Escape key's wait settles (not a string
    // begun, which only its terminator ends).
    [[nodiscard]] bool awaitingMore() const;
    // No further byte came in time: resolves or drops what is held; afterwards nothing is held.
    void flushEscape();
    // The oldest terminal reply, with all its bytes, nullopt when none is held.
    std::optional<std::string> takeReply();
    [[nodiscard]] bool replyWaiting() const { return !m_replies.empty(); }

private:
    void decodeHeld(InputEnd end);

    std::string m_held;
    KeyBuffer m_keys;
    std::deque<std::string> m_replies;
    bool m_answering = false;
};

}  // namespace glimmer
