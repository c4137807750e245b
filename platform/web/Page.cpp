/*
 * Forwards the program's drawing, text, key, clock and motion calls to the JavaScript object
 * glimmerPage and turns its answers into C++ types. The EM_JS functions are the bridge: pointers
 * reach JavaScript as offsets into the program's memory, and yes or no comes back as 1 or 0. The
 * functions of glimmer::page wrap them and keep no state of their own. sleepFor goes to Emscripten
 * instead of the page's script.
 */
#include "Page.h"

#include <emscripten.h>

#include <array>
#include <cstddef>

#include "screen/Screen.h"

// The bodies below only forward to the page's script, which keeps the page's state. They are
// JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(int, glimmer_open_canvas, (int widthPx, int heightPx),
      { return glimmerPage.openCanvas(widthPx, heightPx) ? 1 : 0; });
EM_JS(void, glimmer_draw_pixels, (const void* rgba, int left, int top, int width, int height),
      { glimmerPage.draw(HEAPU8, rgba, left, top, width, height); });
// subarray gives a view of the program's memory, not a copy, so it holds these bytes only until
// the program reuses that memory.
EM_JS(void, glimmer_write_output, (const char* bytes, int length),
      { glimmerPage.write(HEAPU8.subarray(bytes, bytes + length)); });
// The state is read up to its terminating zero, the reason by its length, because a string_view
// need not end in a zero.
EM_JS(void, glimmer_show_state, (const char* state, const char* reason, int length),
      { glimmerPage.showState(UTF8ToString(state), UTF8ToString(reason, length)); });
EM_JS(void, glimmer_listen_to_keys, (int bufferKeys), { glimmerPage.listen(bufferKeys); });
// stringToUTF8 returns the bytes written without the terminating zero, so an empty text gives 0
// and stays distinct from -1, no key waiting.
EM_JS(int, glimmer_take_key, (char* buffer, int size), {
    const key = glimmerPage.takeKey();
    return key === null ? -1 : stringToUTF8(key, buffer, size);
});
EM_JS(void, glimmer_discard_keys, (), { glimmerPage.discardKeys(); });
EM_JS(void, glimmer_stop_listening, (), { glimmerPage.stopListening(); });
EM_JS(int, glimmer_local_time, (), { return glimmerPage.localTime(); });
EM_JS(int, glimmer_prefers_reduced_motion, (), { return glimmerPage.prefersReducedMotion() ? 1 : 0; });
EM_JS(void, glimmer_hold_still, (), { glimmerPage.holdStill(); });
EM_JS(int, glimmer_holding_still, (), { return glimmerPage.holdingStill() ? 1 : 0; });
// clang-format on

namespace glimmer::page {

namespace {
// A queued key is a few dozen bytes at most.
constexpr int kKeyTextBytes = 128;
constexpr int kHundredthsPerSecond = 100;
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;

// The names the page's script knows the states by, in the order of State.
constexpr std::array<const char*, 5> kStateNames{"running", "still", "ended", "refused", "reporting"};
// showState indexes the names by the state's value without a bounds check, so the counts must
// agree. The check relies on Reporting being the last state.
static_assert(kStateNames.size() == static_cast<std::size_t>(State::Reporting) + 1);
}  // namespace

bool openCanvas() {
    return glimmer_open_canvas(kScreenWidthPx, kScreenHeightPx) != 0;
}

void drawPixels(const std::uint32_t* rgba, int left, int top, int width, int height) {
    glimmer_draw_pixels(rgba, left, top, width, height);
}

void writeOutput(std::string_view bytes) {
    glimmer_write_output(bytes.data(), static_cast<int>(bytes.size()));
}

void showState(State state, std::string_view reason) {
    glimmer_show_state(kStateNames[static_cast<std::size_t>(state)], reason.data(),
                       static_cast<int>(reason.size()));
}

void listenToKeys(int bufferKeys) {
    glimmer_listen_to_keys(bufferKeys);
}

std::optional<std::string> takeKey() {
    std::array<char, kKeyTextBytes> buffer{};
    // One of the 128 bytes goes to the terminating zero, so at most 127 bytes of text come
    // through; stringToUTF8 cuts longer text to fit.
    const int length = glimmer_take_key(buffer.data(), static_cast<int>(buffer.size()));
    if (length < 0) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

void discardKeys() {
    glimmer_discard_keys();
}

void stopListening() {
    glimmer_stop_listening();
}

// The script packs the time of day into hundredths since midnight.
LocalTime localTime() {
    // Unpacked from the smallest unit up: 4523456 leaves 56 hundredths and 45234 seconds, these
    // leave 54 seconds and 753 minutes, and these leave 33 minutes and 12 hours.
    int hundredths = glimmer_local_time();
    LocalTime time;
    time.hundredths = hundredths % kHundredthsPerSecond;
    hundredths /= kHundredthsPerSecond;
    time.seconds = hundredths % kSecondsPerMinute;
    hundredths /= kSecondsPerMinute;
    time.minutes = hundredths % kMinutesPerHour;
    time.hours = hundredths / kMinutesPerHour;
    return time;
}

bool prefersReducedMotion() {
    return glimmer_prefers_reduced_motion() != 0;
}

void holdStill() {
    glimmer_hold_still();
}

bool holdingStill() {
    return glimmer_holding_still() != 0;
}

void sleepFor(std::chrono::milliseconds length) {
    // A negative length would become a huge unsigned wait, so it is raised to 0.
    emscripten_sleep(length.count() > 0 ? static_cast<unsigned>(length.count()) : 0U);
}

}  // namespace glimmer::page
