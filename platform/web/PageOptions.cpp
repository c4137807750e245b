/*
 * Reads the page's name=value parameters into a PageOptions, or stops at the first bad one with a
 * refusal that tells what is accepted. parsePageOptions looks a name up among the run settings and
 * lets the setting's apply put the value into the options. Names and values quoted in a refusal
 * pass through shownValue, which shortens them, spells out invisible characters and isolates their
 * text direction. withReducedMotion adjusts options that are already filled in.
 */
#include "PageOptions.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "services/RunSettings.h"

namespace glimmer {

namespace {

// Characters that change how the text around them reads without being seen: bidirectional
// controls, zero widths, joiners, the soft hyphen and the C1 controls, each range by its first and
// last.
struct Invisible {
    char32_t first;
    char32_t last;
};
constexpr std::array<Invisible, 9> kInvisible{{
    {0x0080, 0x009F},
    {0x00AD, 0x00AD},
    {0x061C, 0x061C},
    {0x180E, 0x180E},
    {0x200B, 0x200F},
    {0x2028, 0x202E},
    {0x2060, 0x206F},
    {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},
}};

bool invisible(char32_t character) {
    return std::any_of(kInvisible.begin(), kInvisible.end(), [character](const Invisible& range) {
        return character >= range.first && character <= range.last;
    });
}

constexpr char32_t kReplacement = 0xFFFD;

// The next character of UTF-8 text, taken off its front; a byte that begins none is U+FFFD.
char32_t takeCharacter(std::string_view& text) {
    // The text must not be empty, as front() does not check; shownValue calls this only while
    // something is left.
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // On bad input just one byte goes, here and in the loop below, so the bytes after it are read
    // afresh: 0xC3 followed by 'a' gives U+FFFD and then 'a'. Taking at least one byte also lets
    // the caller's loop end.
    if (length == 0 || length > text.size()) {
        text.remove_prefix(1);
        return kReplacement;
    }
    // The mask strips the length marker from the lead byte. For 0xC3 0xA9 the length is 2 and the
    // mask 0x1F, which leaves 3; the loop then makes 3 << 6 | 0x29, which is U+00E9.
    char32_t character = length == 1 ? lead : lead & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next >> 6) != 0x2) {
            text.remove_prefix(1);
            return kReplacement;
        }
        character = character << 6 | (next & 0x3FU);
    }
    text.remove_prefix(length);
    return character;
}

// Each byte after the first carries six bits under the marker 0x80: U+2026 becomes E2 80 A6.
// Shifts bind tighter than |, so the marker is joined to bits already shifted.
void appendCharacter(std::string& text, char32_t character) {
    if (character < 0x80) {
        text += static_cast<char>(character);
    } else if (character < 0x800) {
        text += static_cast<char>(0xC0 | character >> 6);
        text += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        text += static_cast<char>(0xE0 | character >> 12);
        text += static_cast<char>(0x80 | (character >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | character >> 18);
        text += static_cast<char>(0x80 | (character >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (character >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (character & 0x3F));
    }
}

// "<U+202E>": what an invisible character shows as.
std::string codePointName(char32_t character) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string digits;
    // Digits come out lowest first and are put in front; the size test pads to four. U+00AD gives
    // D, A, 0, 0 and so "<U+00AD>", while a value above U+FFFF gets a fifth digit.
    for (char32_t rest = character; rest != 0 || digits.size() < 4; rest >>= 4) {
        digits.insert(digits.begin(), kDigits[rest & 0xF]);
    }
    return "<U+" + digits + ">";
}

constexpr char32_t kEllipsis = 0x2026;
constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopDirectionalIsolate = 0x2069;

}  // namespace

std::string shownValue(std::string_view value) {
    std::string shown;
    // The isolate keeps right-to-left text in the value from reordering the sentence around it.
    // The value cannot close it early, because U+2069 lies in kInvisible and is spelled out.
    appendCharacter(shown, kFirstStrongIsolate);
    std::size_t characters = 0;
    while (!value.empty()) {
        // Tested before a character is taken, so a value of exactly kShownValueChars characters
        // gets no ellipsis. A spelled-out character counts once, though it shows as eight or more.
        // The break still leads to the closing isolate mark.
        if (characters == kShownValueChars) {
            appendCharacter(shown, kEllipsis);
            break;
        }
        const char32_t character = takeCharacter(value);
        if (invisible(character)) {
            shown += codePointName(character);
        } else {
            appendCharacter(shown, character);
        }
        ++characters;
    }
    appendCharacter(shown, kPopDirectionalIsolate);
    return shown;
}

namespace {

PageRefusal refuse(const RunSetting& parameter, std::string_view value) {
    std::string message;
    if (value.empty()) {
        message = "the parameter " + std::string(parameter.name) + " needs a value: ";
    } else {
        message = "bad value '" + shownValue(value) + "' for " + std::string(parameter.name) + ": ";
    }
    return PageRefusal{message + "expected " + std::string(parameter.accepted)};
}

// The knobs' names as a sentence lists them: "time, passes and pause".
std::string settingNames() {
    const std::span<const RunSetting> settings = runSettings();
    std::string names;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        // The first test wins for a lone setting, so its name stands without " and ".
        names += i == 0 ? "" : i + 1 == settings.size() ? " and " : ", ";
        names += settings[i].name;
    }
    return names;
}

}  // namespace

ParsedPageOptions parsePageOptions(const std::vector<std::string>& parameters) {
    PageOptions options;
    for (const std::string_view parameter : parameters) {
        const std::size_t equals = parameter.find('=');
        // Without '=', `equals` is npos and the whole parameter is the name. Only the first '='
        // splits, so "a=b=c" has the value "b=c".
        const std::string_view name = parameter.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : parameter.substr(equals + 1);
        const RunSetting* known = runSettingNamed(name);
        if (known == nullptr) {
            return PageRefusal{"unknown parameter '" + shownValue(name) + "': the page takes " +
                               settingNames()};
        }
        // The empty value is ruled out first, so apply is not called with one; "name" and "name="
        // end in the same refusal. A repeated name is applied again, in the order given.
        if (value.empty() || !known->apply(options, value)) {
            return refuse(*known, value);
        }
    }
    return options;
}

PageOptions withReducedMotion(PageOptions options) {
    // Only ever lengthens the pause: a longer one that was asked for stays.
    options.pause = std::max(options.pause, kReducedMotionPause);
    return options;
}

}  // namespace glimmer
