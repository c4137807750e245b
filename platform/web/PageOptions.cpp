#include "PageOptions.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "services/RunSettings.h"

namespace glimmer {

namespace {

PageRefusal refuse(const RunSetting& parameter, std::string_view value) {
    std::string message;
    if (value.empty()) {
        message = "the parameter " + std::string(parameter.name) + " needs a value: ";
    } else {
        message = "bad value '" + std::string(value) + "' for " + std::string(parameter.name) + ": ";
    }
    return PageRefusal{message + "expected " + std::string(parameter.accepted)};
}

// The knobs' names as a sentence lists them: "time, passes and pause".
std::string settingNames() {
    const std::span<const RunSetting> settings = runSettings();
    std::string names;
    for (std::size_t i = 0; i < settings.size(); ++i) {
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
        const std::string_view name = parameter.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : parameter.substr(equals + 1);
        const RunSetting* known = runSettingNamed(name);
        if (known == nullptr) {
            return PageRefusal{"unknown parameter '" + std::string(name) + "': the page takes " +
                               settingNames()};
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
