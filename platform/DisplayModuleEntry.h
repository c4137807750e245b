/*
 * Builds one static table of C function pointers around an opener supplied as a template argument.
 * The opening entry moves the display it gets into a heap-allocated GlimmerDisplay, and the later
 * entries take that handle back and forward to the display or its key source. An exception in a
 * forwarded call leaves its message in the handle, while a failed open, having no handle yet,
 * writes its reason into the caller's buffer. The closing entry destroys the handle, so no call
 * may use it afterwards.
 */
#pragma once
// The module's side of the display boundary (DisplayModule.h), included only by a module's entry:
// its C++ display behind the table of C functions, with every exception caught here and turned
// into a status and a message, and the module's options handed over as the text they came in, for
// the module to read against its own rows (DisplayModuleOptions.h).

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DisplayModule.h"
#include "platform/DisplayModuleBuildId.h"
#include "platform/console/ProgramSignals.h"
#include "services/Platform.h"

struct GlimmerDisplay {
    std::unique_ptr<glimmer::Display> display;
    // Not owned: nothing here deletes it, so it must stay valid for as long as the handle is used.
    glimmer::KeySource* keys = nullptr;
    // Written only when a call fails and not cleared by a later success, so it means something
    // only right after kGlimmerFailed. The table lends out its c_str(), which the next failure or
    // the close can invalidate.
    std::string failure;
};

namespace glimmer {

// An opened display with a keyboard of its own.
struct OpenedDisplay {
    std::unique_ptr<Display> display;
    KeySource* keys = nullptr;
};

// Opens the display the options ask for, or returns an empty one with the reason in whyNot (an
// option refused among them).
using OpenHere = OpenedDisplay (*)(std::string_view options, ProgramSignals& signals, std::string& whyNot);

namespace module {

// Runs the call on the dereferenced handle, so opened must not be null. Being noexcept, it lets no
// C++ exception unwind into the C caller.
template <typename Call>
int guarded(GlimmerDisplay* opened, Call&& call) noexcept {
    try {
        call(*opened);
        return kGlimmerOk;
    } catch (const std::exception& error) {
        opened->failure = error.what();
    } catch (...) {
        opened->failure = "the display failed";
    }
    return kGlimmerFailed;
}

inline void copyText(std::string_view text, char* out, size_t outSize) {
    if (outSize == 0) {
        return;
    }
    // One byte is kept for the terminator: with outSize 8, a text of 10 characters is cut to 7 and
    // the zero goes to out[7].
    const size_t length = std::min(text.size(), outSize - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

inline void putKey(const KeyPoll& poll, GlimmerKey* key) {
    // The end of input is tested first, so it wins over whatever state the poll carries.
    key->state = poll.inputEnded() ? kGlimmerInputEnded
                                   : (poll.state() == KeyPoll::State::Key ? kGlimmerKey : kGlimmerNoKey);
    // Keys can contain a zero byte, such as "\0\x03" for Ctrl+2, so the length travels with the
    // bytes; a key longer than the array is cut to fit.
    key->length = static_cast<uint8_t>(std::min(poll.key().size(), sizeof key->bytes));
    std::memcpy(key->bytes, poll.key().data(), key->length);
}

template <OpenHere openHere>
const GlimmerDisplayModule* table() {
    // The initialisers are positional and must follow the field order of GlimmerDisplayModule. The
    // lambdas capture nothing, which lets them convert to plain function pointers; openHere
    // reaches them as a template argument.
    static constexpr GlimmerDisplayModule kTable{
        kGlimmerDisplayAbiVersion,
        sizeof(GlimmerDisplayModule),
        kGlimmerBuildId,
        [](const GlimmerOpenRequest* request, GlimmerSignals* signals, char* whyNot,
           size_t whyNotSize) -> GlimmerDisplay* {
            try {
                std::string reason;
                // The opaque signals pointer must really point to a ProgramSignals, laid out
                // identically on both sides.
                OpenedDisplay opened = openHere(std::string_view(request->options, request->optionsLength),
                                                *reinterpret_cast<ProgramSignals*>(signals), reason);
                if (!opened.display) {
                    copyText(reason, whyNot, whyNotSize);
                    return nullptr;
                }
                return new GlimmerDisplay{std::move(opened.display), opened.keys, {}};
            } catch (const std::exception& error) {
                copyText(error.what(), whyNot, whyNotSize);
            } catch (...) {
                copyText("the display failed to open", whyNot, whyNotSize);
            }
            return nullptr;
        },
        [](GlimmerDisplay* opened) {
            // The status is ignored so that the handle is deleted even if handing back throws.
            // After an explicit hand-back this is a second call on the same display.
            guarded(opened, [](GlimmerDisplay& d) { d.display->handBack(); });
            delete opened;
        },
        [](GlimmerDisplay* opened) -> const char* { return opened->failure.c_str(); },
        [](GlimmerDisplay* opened, GlimmerScreen* screen) {
            return guarded(opened, [screen](GlimmerDisplay& d) {
                d.display->attach(*reinterpret_cast<Screen*>(screen));
            });
        },
        [](GlimmerDisplay* opened, int* stands) {
            // The answer is stored only after the display returns, so a failed call leaves the
            // caller's int untouched.
            return guarded(opened,
                           [stands](GlimmerDisplay& d) { *stands = d.display->standsForConsole() ? 1 : 0; });
        },
        [](GlimmerDisplay* opened, int* can) {
            return guarded(opened, [can](GlimmerDisplay& d) { *can = d.display->canShowMode9() ? 1 : 0; });
        },
        [](GlimmerDisplay* opened) {
            return guarded(opened, [](GlimmerDisplay& d) { d.display->screenChanged(); });
        },
        [](GlimmerDisplay* opened) { return guarded(opened, [](GlimmerDisplay& d) { d.display->bell(); }); },
        [](GlimmerDisplay* opened) {
            return guarded(opened, [](GlimmerDisplay& d) { d.display->present(); });
        },
        [](GlimmerDisplay* opened, int64_t deadlineNs, int* gone) {
            return guarded(opened, [deadlineNs, gone](GlimmerDisplay& d) {
                const Viewer viewer = d.display->waitUntil(Deadline(std::chrono::nanoseconds(deadlineNs)));
                *gone = viewer == Viewer::Gone ? 1 : 0;
            });
        },
        [](GlimmerDisplay* opened, const char* text, size_t length) {
            return guarded(opened, [text, length](GlimmerDisplay& d) {
                d.display->showReport(std::string_view(text, length));
            });
        },
        [](GlimmerDisplay* opened) {
            return guarded(opened, [](GlimmerDisplay& d) { d.display->handBack(); });
        },
        [](GlimmerDisplay* opened, GlimmerKey* key) {
            return guarded(opened, [key](GlimmerDisplay& d) { putKey(d.keys->pollKey(), key); });
        },
        [](GlimmerDisplay* opened) {
            return guarded(opened, [](GlimmerDisplay& d) { d.keys->discardTyped(); });
        },
        [](GlimmerDisplay* opened, GlimmerKey* key) {
            return guarded(opened, [key](GlimmerDisplay& d) {
                // An empty result means that no key will come, and is passed on as ended input
                // through the same conversion that polling uses.
                const std::optional<KeyResult> typed = d.keys->waitKey();
                putKey(typed ? KeyPoll::typed(*typed) : KeyPoll::ended(), key);
            });
        },
    };
    // The table has static storage, so the caller must not free it.
    return &kTable;
}

}  // namespace module
}  // namespace glimmer
