// The command line parser on arbitrary arguments (the bytes split at NUL, as the system hands
// them over): what it accepts lies in the ranges the run can take, and what it refuses is said in
// a message that holds no byte that could drive the terminal it is shown on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "app/Options.h"
#include "services/RunSettings.h"

namespace {

void checkShowable(const std::string& message) {
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto byte = static_cast<unsigned char>(message[i]);
        const bool control = byte < 0x20 || byte == 0x7F;
        const bool c1 = byte == 0xC2 && i + 1 < message.size() &&
                        static_cast<unsigned char>(message[i + 1]) < 0xA0 &&
                        static_cast<unsigned char>(message[i + 1]) >= 0x80;
        if (control || c1) {
            std::abort();
        }
    }
}

void checkOptions(const glimmer::Options& options) {
    const bool passesInRange =
        !options.passes || (*options.passes >= 0 && *options.passes <= glimmer::kMaxPasses);
    const bool pauseInRange = options.pause.count() >= 0 && options.pause.count() <= glimmer::kMaxPauseMs;
    const bool timeInRange =
        !options.time ||
        (options.time->hours >= 0 && options.time->hours <= 23 && options.time->minutes >= 0 &&
         options.time->minutes <= 59 && options.time->seconds >= 0 && options.time->seconds <= 59 &&
         options.time->hundredths >= 0 && options.time->hundredths <= 99);
    if (!passesInRange || !pauseInRange || !timeInRange) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const glimmer::ParsedCommandLine parsed = glimmer::parseCommandLine(
        size == 0 ? std::vector<std::string>{} : glimmer::fuzz::splitAt(data, size, '\0'));
    if (const auto* error = std::get_if<glimmer::UsageError>(&parsed)) {
        checkShowable(error->message);
    } else if (const auto* options = std::get_if<glimmer::Options>(&parsed)) {
        checkOptions(*options);
    }
    return 0;
}
