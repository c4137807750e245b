#include "PageOptions.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "services/RunSettings.h"

namespace glimmer {

namespace {

using Apply = bool (*)(PageOptions&, std::string_view);

struct Parameter {
    std::string_view name;
    std::string_view accepted;
    Apply apply;  // false when the value is not accepted
};

constexpr std::array<Parameter, 3> kParameters{{
    {"time", "a time of day HH:MM:SS.CC, such as 12:34:56.78",
     [](PageOptions& options, std::string_view value) {
         options.time = parseTimeOfDay(value);
         return options.time.has_value();
     }},
    {"passes", "a whole number of passes, 0 or more",
     [](PageOptions& options, std::string_view value) {
         options.passes = parseWholeNumber(value, 0, kMaxPasses);
         return options.passes.has_value();
     }},
    {"pause", "milliseconds from 0 to 60000",
     [](PageOptions& options, std::string_view value) {
         const auto ms = parseWholeNumber(value, 0, kMaxPauseMs);
         if (ms) {
             options.pause = std::chrono::milliseconds(*ms);
         }
         return ms.has_value();
     }},
}};

const Parameter* parameterNamed(std::string_view name) {
    for (const auto& parameter : kParameters) {
        if (parameter.name == name) {
            return &parameter;
        }
    }
    return nullptr;
}

PageRefusal refuse(const Parameter& parameter, std::string_view value) {
    std::string message;
    if (value.empty()) {
        message = "the parameter " + std::string(parameter.name) + " needs a value: ";
    } else {
        message = "bad value '" + std::string(value) + "' for " + std::string(parameter.name) + ": ";
    }
    return PageRefusal{message + "expected " + std::string(parameter.accepted)};
}

}  // namespace

ParsedPageOptions parsePageOptions(const std::vector<std::string>& parameters) {
    PageOptions options;
    for (const std::string_view parameter : parameters) {
        const std::size_t equals = parameter.find('=');
        const std::string_view name = parameter.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : parameter.substr(equals + 1);
        const Parameter* known = parameterNamed(name);
        if (known == nullptr) {
            return PageRefusal{"unknown parameter '" + std::string(name) +
                               "': the page takes time, passes and pause"};
        }
        if (value.empty() || !known->apply(options, value)) {
            return refuse(*known, value);
        }
    }
    return options;
}

PageOptions withReducedMotion(PageOptions options) {
    options.pause = std::max(options.pause, kReducedMotionPause);
    return options;
}

}  // namespace glimmer
