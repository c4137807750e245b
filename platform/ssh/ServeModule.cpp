// The SSH service as a module the program loads only for --serve: libssh comes in with it only
// then, and the terminal's code that shows each viewer the picture with it.

#include "platform/DisplayModuleEntry.h"
#include "platform/ssh/ServeRequest.h"
#include "platform/ssh/SshService.h"

namespace {

glimmer::OpenedDisplay openService(std::string_view optionText, glimmer::ProgramSignals& signals,
                                   std::string& whyNot) {
    const std::optional<glimmer::ServeRequest> request = glimmer::readServeModuleOptions(optionText, whyNot);
    if (!request) {
        return {};
    }
    try {
        auto service = std::make_unique<glimmer::SshService>(*request, signals);
        glimmer::KeySource* keys = service.get();
        return glimmer::OpenedDisplay{std::move(service), keys};
    } catch (const glimmer::ServiceUnavailable& error) {
        whyNot = error.what();
    }
    return {};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const GlimmerDisplayModule* glimmerDisplayModule() {
    return glimmer::module::table<&openService>();
}
