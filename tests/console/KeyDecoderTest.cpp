/*
 * Feeds terminal input to the key decoder and checks which bytes become keys, which are kept as
 * the terminal's replies and which are dropped; the last two tests check the scan codes
 * themselves. The tables of cases go through decode, which feeds a fresh decoder, flushes it and
 * drains both its keys and its replies. Tests about waiting, late input and limits drive a decoder
 * step by step, since the order of feed, flushEscape and nextKey is their subject.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/KeyDecoder.h"
#include "services/ScanCodes.h"

namespace glimmer {
namespace {

using namespace std::string_literals;

// A key without a character is two bytes, a zero and the scan code, so scan(72) is a zero followed
// by 'H'. The braces build both bytes; a plain C string would end at the zero. Codes above 127,
// such as 133, keep their bit pattern in the cast.
std::string scan(int code) {
    return std::string{'\0', static_cast<char>(code)};
}

std::vector<KeyResult> drainKeys(KeyDecoder& decoder) {
    std::vector<KeyResult> keys;
    // The loop ends on the missing value, not on the content, so a key that contains a zero byte
    // does not stop it.
    while (auto key = decoder.nextKey()) {
        keys.push_back(*key);
    }
    return keys;
}

std::vector<std::string> drainReplies(KeyDecoder& decoder) {
    std::vector<std::string> replies;
    while (auto reply = decoder.takeReply()) {
        replies.push_back(*reply);
    }
    return replies;
}

struct Decoded {
    std::vector<KeyResult> keys;
    std::vector<std::string> replies;
};

// Whether the input arrives in one read or is torn apart at every byte.
enum class Feeding { Whole, ByteByByte };

// Feeds the input, then tells the decoder that nothing more came in time.
Decoded decode(std::string_view input, Feeding feeding) {
    // A new decoder for each input, so nothing half read in one case can leak into the next.
    KeyDecoder decoder;
    if (feeding == Feeding::Whole) {
        decoder.feed(input);
    } else {
        for (char byte : input) {
            // The length is given, so a zero byte is fed like any other; the Ctrl+Space case
            // depends on it.
            decoder.feed(std::string_view(&byte, 1));
        }
    }
    // Settles what is still open, such as a lone Esc or Alt+[. Without it those cases would never
    // deliver their key, and the next check would find the decoder waiting.
    decoder.flushEscape();
    EXPECT_FALSE(decoder.awaitingMore());
    return {drainKeys(decoder), drainReplies(decoder)};
}

struct KeyCase {
    const char* name;
    // A std::string, because the input may contain a zero byte. In the table "\x1b" "1" is written
    // in two pieces, since a hexadecimal escape would otherwise swallow the digit behind it.
    std::string input;
    std::vector<KeyResult> keys;
};

// clang-format off
const KeyCase kKeyCases[] = {
    {"F1 xterm", "\x1bOP", {scan(59)}},
    {"F1 VT220", "\x1b[11~", {scan(59)}},
    {"F1 linux console", "\x1b[[A", {scan(59)}},
    {"F1 CSI form", "\x1b[P", {scan(59)}},
    {"F3 xterm", "\x1bOR", {scan(61)}},
    {"F5 linux console", "\x1b[[E", {scan(63)}},
    {"F5", "\x1b[15~", {scan(63)}},
    {"F10", "\x1b[21~", {scan(68)}},
    {"F11", "\x1b[23~", {scan(133)}},
    {"F12", "\x1b[24~", {scan(134)}},
    {"Shift+F1", "\x1b[1;2P", {scan(84)}},
    {"Shift+F1 old xterm", "\x1bO2P", {scan(84)}},
    {"Ctrl+F1", "\x1b[1;5P", {scan(94)}},
    {"Alt+F1", "\x1b[1;3P", {scan(104)}},
    {"Ctrl+F10", "\x1b[21;5~", {scan(103)}},
    {"Alt+F10", "\x1b[21;3~", {scan(113)}},
    {"Shift+F3 linux console", "\x1b[25~", {scan(86)}},
    {"Shift+F10 linux console", "\x1b[34~", {scan(93)}},
    {"Shift+F11", "\x1b[23;2~", {scan(135)}},
    {"Shift+F12 rxvt", "\x1b[24$", {scan(136)}},
    {"Ctrl+F11", "\x1b[23;5~", {scan(137)}},
    {"Ctrl+F12 rxvt", "\x1b[24^", {scan(138)}},
    {"Alt+F12", "\x1b[24;3~", {scan(140)}},
    {"Up", "\x1b[A", {scan(72)}},
    {"Up application mode", "\x1bOA", {scan(72)}},
    {"Down Right Left", "\x1b[B\x1b[C\x1b[D", {scan(80), scan(77), scan(75)}},
    {"Shift+Up stays Up", "\x1b[1;2A", {scan(72)}},
    {"Shift+Left rxvt", "\x1b[d", {scan(75)}},
    {"Ctrl+Up", "\x1b[1;5A", {scan(141)}},
    {"Ctrl+Shift+Up", "\x1b[1;6A", {scan(141)}},
    {"Ctrl+Up with event type", "\x1b[1;5:1A", {scan(141)}},
    {"Ctrl+Down", "\x1b[1;5B", {scan(145)}},
    {"Ctrl+Left", "\x1b[1;5D", {scan(115)}},
    {"Ctrl+Left rxvt", "\x1bOd", {scan(115)}},
    {"Ctrl+Right", "\x1b[1;5C", {scan(116)}},
    {"Alt+Up", "\x1b[1;3A", {scan(152)}},
    {"Alt+Ctrl+Up", "\x1b[1;7A", {scan(152)}},
    {"Home forms", "\x1b[H\x1bOH\x1b[1~\x1b[7~", {scan(71), scan(71), scan(71), scan(71)}},
    {"End forms", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {scan(79), scan(79), scan(79), scan(79)}},
    {"Ctrl+Home", "\x1b[1;5H", {scan(119)}},
    {"Ctrl+End", "\x1b[1;5F", {scan(117)}},
    {"Alt+End", "\x1b[1;3F", {scan(159)}},
    {"Insert Delete", "\x1b[2~\x1b[3~", {scan(82), scan(83)}},
    {"Ctrl+Insert rxvt", "\x1b[2^", {scan(146)}},
    {"Ctrl+Delete", "\x1b[3;5~", {scan(147)}},
    {"Alt+Delete", "\x1b[3;3~", {scan(163)}},
    {"Shift+Delete rxvt", "\x1b[3$", {scan(83)}},
    {"PgUp PgDn", "\x1b[5~\x1b[6~", {scan(73), scan(81)}},
    {"Ctrl+PgUp", "\x1b[5;5~", {scan(132)}},
    {"Ctrl+PgDn", "\x1b[6;5~", {scan(118)}},
    {"Alt+PgDn", "\x1b[6;3~", {scan(161)}},
    {"Shift+Tab", "\x1b[Z", {scan(15)}},
    {"keypad Enter and 7 in application mode", "\x1bOM\x1bOw", {"\r", "7"}},
    {"Alt+x", "\x1bx", {scan(45)}},
    {"Alt+Q", "\x1bQ", {scan(16)}},
    {"Alt+1", "\x1b" "1", {scan(120)}},
    {"Alt+Enter", "\x1b\r", {scan(28)}},
    {"Esc then a control byte", "\x1b\x01", {"\x1b", "\x01"}},
    {"lone Esc", "\x1b", {"\x1b"}},
    {"Esc Esc", "\x1b\x1b", {"\x1b", "\x1b"}},
    {"Esc then Up", "\x1b\x1b[A", {"\x1b", scan(72)}},
    {"Alt+[ given up on", "\x1b[", {scan(26)}},
    {"Alt+O given up on", "\x1bO", {scan(24)}},
    {"Alt+P given up on", "\x1bP", {scan(25)}},
    {"unfinished sequence given up on", "\x1b[1;", {}},
    {"Ctrl+C", "\x03", {"\x03"}},
    {"letters and space", "ab ", {"a", "b", " "}},
    {"Ctrl+Space", "\0"s, {scan(3)}},
    {"high byte", "\xE9", {"\xE9"}},
    {"UTF-8 bytes one by one", "\xC3\xA9", {"\xC3", "\xA9"}},
    {"unknown numbered key", "a\x1b[99~b", {"a", "b"}},
    {"unknown final", "\x1b[1;2x\x1b[E", {}},
    {"sequence cut by a control byte", "\x1b[1\x03", {"\x03"}},
    {"linux prefix with an unknown final", "\x1b[[Zq", {"q"}},
};
// clang-format on

TEST(KeyDecoder, SequencesBecomeKeyResults) {
    // The number after the semicolon in a sequence is 1 plus 1 for Shift, 2 for Alt and 4 for
    // Ctrl. So 1;5A is Ctrl+Up, code 141; 1;6A adds Shift and stays 141; 1;7A is Alt with Ctrl,
    // and Alt wins with 152.
    for (const auto& c : kKeyCases) {
        const auto whole = decode(c.input, Feeding::Whole);
        EXPECT_EQ(whole.keys, c.keys) << c.name;
        // Holds for the unknown sequences too: they are dropped, neither passed on as keys nor
        // kept as replies.
        EXPECT_TRUE(whole.replies.empty()) << c.name;
        // Reads may split anywhere; as long as the bytes keep coming the keys are the same.
        EXPECT_EQ(decode(c.input, Feeding::ByteByByte).keys, c.keys) << c.name << ", byte by byte";
    }
}

TEST(KeyDecoder, HoldsAnEscapeUntilTheNextReadOrTheFlush) {
    KeyDecoder decoder;
    // An escape byte may be the Escape key or the start of a sequence, so no key is given out yet.
    decoder.feed("\x1b");
    EXPECT_TRUE(decoder.awaitingMore());
    EXPECT_FALSE(decoder.nextKey());
    // Still undecided, because the same two bytes are also Alt+[; only the A completes the Up key.
    decoder.feed("[");
    EXPECT_TRUE(decoder.awaitingMore());
    decoder.feed("A");
    EXPECT_FALSE(decoder.awaitingMore());
    EXPECT_EQ(decoder.nextKey(), scan(72));

    decoder.feed("\x1b");
    // With the wait over, the held byte is the Escape key itself, delivered once and with nothing
    // left pending.
    decoder.flushEscape();
    EXPECT_FALSE(decoder.awaitingMore());
    EXPECT_EQ(decoder.nextKey(), "\x1b");
    EXPECT_FALSE(decoder.nextKey());
}

// A reply the terminal sends on its own input line, which must never be taken for typing.
struct ReplyCase {
    const char* name;
    std::string reply;
};

const ReplyCase kReplyCases[] = {
    {"primary device attributes", "\x1b[?62;4;22c"},
    {"secondary device attributes", "\x1b[>1;4000;0c"},
    {"cell size in pixels", "\x1b[6;14;8t"},
    {"text area in characters", "\x1b[8;24;80t"},
    {"cursor position", "\x1b[12;40R"},
    {"status", "\x1b[0n"},
    {"graphics answer", "\x1b_Gi=31;OK\x1b\\"},
    {"graphics error", "\x1b_Gi=31;ENOENT:file not found\x1b\\"},
    {"colour answer ended by BEL", "\x1b]11;rgb:0000/0000/0000\a"},
    {"colour answer ended by ST", "\x1b]4;1;rgb:aaaa/0000/0000\x1b\\"},
    // urxvt's; an answer or a key's sequence follows (here the Up key of every case)
    {"colour answer ended by a lone ESC", "\x1b]4;1;rgb:aaaa/0000/0000\x1b"},
    {"capability answer", "\x1bP1+r544e=323536\x1b\\"},
    {"focus in", "\x1b[I"},
    {"focus out", "\x1b[O"},
    {"private mode report", "\x1b[?2026;2$y"},
    {"mode report", "\x1b[4;1$y"},
    {"keyboard flags", "\x1b[?0u"},
};

TEST(KeyDecoder, RepliesAreSwallowedAndKeptWithKeysAroundThemIntact) {
    for (const auto& c : kReplyCases) {
        for (auto feeding : {Feeding::Whole, Feeding::ByteByByte}) {
            // A key on each side shows that the reply takes neither too little nor too much. For
            // the reply ended by a lone ESC two escapes stand in a row: the first closes the
            // reply, the second begins the Up key.
            const auto decoded = decode("a" + c.reply + "\x1b[A", feeding);
            const std::vector<KeyResult> keys = {"a", scan(72)};
            EXPECT_EQ(decoded.keys, keys) << c.name;
            // The reply is kept whole, with its introducer and its terminator.
            EXPECT_EQ(decoded.replies, std::vector<std::string>{c.reply}) << c.name;
        }
    }
}

TEST(KeyDecoder, PastedTextIsKeysBetweenSwallowedMarkers) {
    const auto decoded = decode("\x1b[200~hi\x1b[201~", Feeding::Whole);
    EXPECT_EQ(decoded.keys, (std::vector<KeyResult>{"h", "i"}));
    // The markers are handed over as replies, so a reader of the replies can tell where a paste
    // begins and ends, while the text between them arrives as ordinary keys.
    EXPECT_EQ(decoded.replies, (std::vector<std::string>{"\x1b[200~", "\x1b[201~"}));
}

TEST(KeyDecoder, RepliesAreTakenInArrivalOrder) {
    const auto decoded = decode(
        "\x1b[?62;4c"
        "x"
        "\x1b[6;14;8t"
        "\x1b_Gi=31;OK\x1b\\",
        Feeding::Whole);
    EXPECT_EQ(decoded.keys, std::vector<KeyResult>{"x"});
    // The key between the replies does not disturb their order, and keys and replies are drained
    // separately.
    const std::vector<std::string> replies = {"\x1b[?62;4c", "\x1b[6;14;8t", "\x1b_Gi=31;OK\x1b\\"};
    EXPECT_EQ(decoded.replies, replies);
}

TEST(KeyDecoder, AnEscapeInsideAStringCancelsIt) {
    // The ESC is followed by [ here, so it starts a sequence instead of ending the string. The
    // unfinished colour answer is discarded, and the Down key and the z behind it survive.
    const auto decoded = decode("\x1b]11;rgb\x1b[Bz", Feeding::Whole);
    EXPECT_EQ(decoded.keys, (std::vector<KeyResult>{scan(80), "z"}));
    EXPECT_TRUE(decoded.replies.empty());
}

// A late answer over a slow link, its pieces further apart than the Escape key's wait: nothing
// of it is a key (a space in it would end the program), whichever kind of string it is.
TEST(KeyDecoder, AStringWhoseRestComesAfterTheEscapeWaitIsNoKey) {
    // The five introducers of control strings: OSC, DCS, APC, PM and SOS. With nothing behind it,
    // ESC P would be given up on as Alt+P; the bytes that follow make it a string.
    for (const std::string introducer : {"]", "P", "_", "^", "X"}) {
        KeyDecoder decoder;
        decoder.feed("\x1b" + introducer + "4;1;rgb:aa");
        // The flush must leave a string that has begun alone, unlike a lone Esc or a cut sequence,
        // which it settles.
        decoder.flushEscape();
        EXPECT_FALSE(decoder.awaitingMore()) << "no wait settles a string begun: " << introducer;
        EXPECT_FALSE(decoder.nextKey()) << introducer;
        // Begins with a space on purpose: if the string had been abandoned, this would come out as
        // a key.
        decoder.feed(" aa/bb/cc");
        decoder.flushEscape();
        // ESC and backslash end the string, and the x behind them is the first real key. The reply
        // then holds both pieces joined, as if they had arrived together.
        decoder.feed("\x1b\\x");
        EXPECT_EQ(drainKeys(decoder), std::vector<KeyResult>{"x"}) << introducer;
        EXPECT_EQ(drainReplies(decoder),
                  std::vector<std::string>{"\x1b" + introducer + "4;1;rgb:aa aa/bb/cc\x1b\\"})
            << introducer;
    }
}

TEST(KeyDecoder, OverlongInputIsDroppedAndDecodingResumes) {
    KeyDecoder decoder;
    // The limit's worth of text comes on top of the introducer, so the string grows past what is
    // held and is dropped.
    decoder.feed("\x1b]" + std::string(KeyDecoder::kMaxStringBytes, 'x'));
    EXPECT_FALSE(decoder.awaitingMore());
    // An unfinished sequence normally keeps the decoder waiting, so the check below shows that
    // this one was thrown away and not merely held.
    decoder.feed("\x1b[" + std::string(KeyDecoder::kMaxSequenceBytes, '1'));
    EXPECT_FALSE(decoder.awaitingMore());
    // Inside a sequence the q would be its final byte and vanish; as a key it shows that decoding
    // started afresh.
    decoder.feed("q");
    EXPECT_EQ(drainKeys(decoder), std::vector<KeyResult>{"q"});
    EXPECT_FALSE(decoder.takeReply());
}

TEST(KeyDecoder, KeepsOnlyTheNewestReplies) {
    KeyDecoder decoder;
    // Sends four replies more than are held, each numbered by its place. Numbers 0 to 3 are pushed
    // out, so the oldest one left is number 4.
    for (std::size_t i = 0; i < KeyDecoder::kMaxHeldReplies + 4; ++i) {
        decoder.feed("\x1b[" + std::to_string(i) + ";1R");
    }
    const auto replies = drainReplies(decoder);
    ASSERT_EQ(replies.size(), KeyDecoder::kMaxHeldReplies);
    EXPECT_EQ(replies.front(), "\x1b[4;1R");
}

TEST(ScanCodes, AltLettersFollowTheKeyboardRows) {
    struct Row {
        const char* letters;
        int firstCode;
    };
    // Codes run on without a gap along a row, each row from its own start. P is the tenth letter
    // from 16 and so 25, the code the decoder's table expects for Alt+P.
    for (const Row row : {Row{"QWERTYUIOP", 16}, Row{"ASDFGHJKL", 30}, Row{"ZXCVBNM", 44}}) {
        int code = row.firstCode;
        for (const char* letter = row.letters; *letter != '\0'; ++letter, ++code) {
            const auto key = keyOfCharacter(static_cast<unsigned char>(*letter));
            ASSERT_TRUE(key) << *letter;
            EXPECT_EQ(scanCode(*key, Modifiers::Alt), code) << *letter;
            // Only Alt gives a letter a scan code. Plain letters and Ctrl with a letter arrive as
            // characters, as Ctrl+C does with its byte 3.
            EXPECT_FALSE(scanCode(*key, Modifiers::None)) << *letter;
            EXPECT_FALSE(scanCode(*key, Modifiers::Ctrl)) << *letter;
        }
    }
}

TEST(ScanCodes, FunctionKeysInEveryModifier) {
    // Stops at F10, because F11 and F12 do not continue the row: F10 is 59 + 9 = 68, but F11 is
    // 133.
    for (int i = 0; i < 10; ++i) {
        // Relies on F1 to F10 standing one after another in Key; a key inserted between them would
        // shift the later ones.
        const auto key = static_cast<Key>(static_cast<int>(Key::F1) + i);
        EXPECT_EQ(scanCode(key, Modifiers::None), 59 + i);
        EXPECT_EQ(scanCode(key, Modifiers::Shift), 84 + i);
        EXPECT_EQ(scanCode(key, Modifiers::Ctrl), 94 + i);
        EXPECT_EQ(scanCode(key, Modifiers::Alt), 104 + i);
        // Alt wins over Ctrl, Ctrl over Shift.
        EXPECT_EQ(scanCode(key, Modifiers::Ctrl | Modifiers::Shift), 94 + i);
        EXPECT_EQ(scanCode(key, Modifiers::Alt | Modifiers::Ctrl), 104 + i);
    }
    // The digit 0 comes after 9 as on the keyboard: Alt+1 is 120, so the tenth key of the row is
    // 129.
    EXPECT_EQ(scanCode(Key::Digit0, Modifiers::Alt), 129);
    EXPECT_EQ(scanCode(Key::Equals, Modifiers::Alt), 131);
    // Tab alone is a character, so it has no scan code; with Shift it has one, 15 in the table
    // above.
    EXPECT_FALSE(scanCode(Key::Tab, Modifiers::None));
}

}  // namespace
}  // namespace glimmer
