#include "Modules.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <system_error>

namespace glimmer {

namespace {

std::filesystem::path programDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : program.parent_path();
}

}  // namespace

void* DisplayModuleLoader::entry(const char* moduleFile, const char* entryName, std::string& whyNot) {
    const std::filesystem::path directory = programDirectory();
    if (directory.empty()) {
        whyNot = "cannot find where the program lies, so not its display module " + std::string(moduleFile);
        return nullptr;
    }
    const std::array<std::filesystem::path, 2> candidates{directory / moduleFile,
                                                          directory / GLIMMER_MODULE_RELATIVE_DIR / moduleFile};
    std::string tried;
    for (const std::filesystem::path& candidate : candidates) {
        if (!std::filesystem::exists(candidate)) {
            tried += (tried.empty() ? "" : ", ") + candidate.string();
            continue;
        }
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            whyNot = "cannot load " + candidate.string() + ": " + dlerror();
            return nullptr;
        }
        void* found = dlsym(module, entryName);
        if (found == nullptr) {
            whyNot = candidate.string() + " has no " + entryName;
        }
        return found;
    }
    whyNot = "display module " + std::string(moduleFile) + " not found (looked for " + tried + ")";
    return nullptr;
}

}  // namespace glimmer
