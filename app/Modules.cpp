/*
 * Turns a shared object from the program's own installation into a Display with a keyboard.
 * openModuleDisplay has the loader find the file, hold its segments against its size, dlopen it
 * and check its function table; the table's open function then makes the display, and a
 * ModuleDisplay wraps the handle. Up to that point a failure comes back as nullptr with the reason
 * in whyNot. Afterwards calls go through the table with that handle, and a status other than
 * kGlimmerOk is thrown as a DisplayModuleFailure.
 */
#include "Modules.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/DisplayModuleBuildId.h"
#include "services/ShownText.h"

namespace glimmer {

namespace {

// Room for a module's reason for not opening, its terminating zero included; the module is told
// this size.
constexpr std::size_t kReasonBytes = 512;

// Follows the kernel's link to the running executable, so neither argv[0] nor the working
// directory has a say. An empty path means the link could not be read, and load gives up on it.
std::filesystem::path programDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : program.parent_path();
}

// The loader maps a shared object's segments as its headers say, and a file cut short (a copy
// broken off, a full disk) faults on the first page past its end instead of failing. So the
// segments of a file that is a shared object of this machine's kind are held against its size
// first; anything else is left to the loader to refuse.
constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Returns a description of the damage, or nullopt when the file is whole or not one to judge here.
// A segment at offset 8192 with 1280 bytes in the file reaches to byte 9472, so a file of 9000
// bytes is reported.
std::optional<std::string> cutShort(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    std::ifstream in(file, std::ios::binary);
    ElfW(Ehdr) header{};
    if (error || !in.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kNativeClass ||
        header.e_phentsize != sizeof(ElfW(Phdr))) {
        return std::nullopt;
    }
    // The program header table counts first: if it already ends past the file, no segments are
    // read and this is the reach reported.
    std::uintmax_t reach = header.e_phoff + std::uintmax_t{header.e_phnum} * sizeof(ElfW(Phdr));
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (reach <= size && in.seekg(static_cast<std::streamoff>(header.e_phoff)) &&
        in.read(reinterpret_cast<char*>(segments.data()),
                static_cast<std::streamsize>(segments.size() * sizeof(ElfW(Phdr))))) {
        for (const ElfW(Phdr) & segment : segments) {
            if (segment.p_type == PT_LOAD) {
                // The size in the file counts, not the size in memory: what a segment has beyond
                // it is zero-filled and needs no bytes on disk.
                reach = std::max<std::uintmax_t>(reach, segment.p_offset + segment.p_filesz);
            }
        }
    }
    if (reach <= size) {
        return std::nullopt;
    }
    return "it is cut short (" + std::to_string(size) + " bytes, its contents reach to byte " +
           std::to_string(reach) + ")";
}

// A null entry would crash the program at its first call, so a table lacking one of these
// functions is refused on loading. A function added to the table needs its test here.
bool complete(const GlimmerDisplayModule& table) {
    return table.open != nullptr && table.close != nullptr && table.failure != nullptr &&
           table.attach != nullptr && table.standsForConsole != nullptr && table.canShowMode9 != nullptr &&
           table.screenChanged != nullptr && table.bell != nullptr && table.present != nullptr &&
           table.waitUntil != nullptr && table.showReport != nullptr && table.handBack != nullptr &&
           table.pollKey != nullptr && table.discardTyped != nullptr && table.waitKey != nullptr;
}

// The module's table, checked to be of this program's interface and of this very build.
const GlimmerDisplayModule* tableOf(void* module, const std::filesystem::path& file, std::string& whyNot) {
    void* entry = dlsym(module, kGlimmerDisplayModuleEntry);
    if (entry == nullptr) {
        whyNot = shownSafely(file.string()) + " is no glimmer display module (it has no " +
                 kGlimmerDisplayModuleEntry + ")";
        return nullptr;
    }
    const GlimmerDisplayModule* table = reinterpret_cast<GlimmerDisplayModuleEntry>(entry)();
    // Version and size come first: unless both match, the fields after them may lie elsewhere, so
    // buildId and the functions are looked at only once this holds.
    const bool thisVersion = table != nullptr && table->abiVersion == kGlimmerDisplayAbiVersion &&
                             table->tableSize == sizeof(GlimmerDisplayModule);
    if (thisVersion && (table->buildId == nullptr || std::strcmp(table->buildId, kGlimmerBuildId) != 0)) {
        whyNot = shownSafely(file.string()) + " is a display module of another build of glimmer (build " +
                 (table->buildId == nullptr ? std::string("unknown") : std::string(table->buildId)) +
                 ", this program is build " + kGlimmerBuildId + ")";
        return nullptr;
    }
    if (!thisVersion || !complete(*table)) {
        whyNot = shownSafely(file.string()) +
                 " is a display module for another version of glimmer (interface " +
                 (table == nullptr ? std::string("unknown") : std::to_string(table->abiVersion)) +
                 ", this program needs " + std::to_string(kGlimmerDisplayAbiVersion) + ")";
        return nullptr;
    }
    return table;
}

// The length is capped at the size of the key's byte array, so a larger one from the module cannot
// lead to a read past its end. A state that is neither a key nor ended input counts as nothing
// typed.
KeyPoll pollOf(const GlimmerKey& key) {
    switch (key.state) {
        case kGlimmerKey:
            return KeyPoll::typed(KeyResult(key.bytes, std::min<std::size_t>(key.length, sizeof key.bytes)));
        case kGlimmerInputEnded:
            return KeyPoll::ended();
        default:
            return KeyPoll::nothing();
    }
}

}  // namespace

// Takes the first candidate that exists, beside the program before the installed place. Its
// failure is final: the second place is not tried after it, so a damaged module is reported
// instead of being hidden by another copy.
const GlimmerDisplayModule* DisplayModuleLoader::load(const char* moduleFile, std::string& whyNot) {
    const std::filesystem::path directory = programDirectory();
    if (directory.empty()) {
        whyNot = "cannot find where the program lies, so not its display module " + std::string(moduleFile);
        return nullptr;
    }
    const std::array<std::filesystem::path, 2> candidates{
        directory / moduleFile, directory / GLIMMER_MODULE_RELATIVE_DIR / moduleFile};
    std::string tried;
    for (const std::filesystem::path& candidate : candidates) {
        if (!std::filesystem::exists(candidate)) {
            tried += (tried.empty() ? "" : ", ") + shownSafely(candidate.string());
            continue;
        }
        if (const std::optional<std::string> damage = cutShort(candidate)) {
            whyNot = "cannot load " + shownSafely(candidate.string()) + ": " + *damage;
            return nullptr;
        }
        // RTLD_NOW resolves the module's functions here, so a missing one fails with a message now
        // and not in the middle of a run. RTLD_LOCAL keeps its symbols from serving libraries
        // loaded later.
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            // Copied at once, since the text dlerror returns may be overwritten by the next call
            // of its family.
            const std::string error = dlerror();
            // The loader's message names the file too.
            whyNot = "cannot load " + shownSafely(candidate.string()) + ": " + shownSafely(error);
            // The program exports only the core its own modules call: a module that calls more, or
            // the same under other signatures, was built against another core.
            if (error.find("undefined symbol: _ZN7glimmer") != std::string::npos ||
                error.find("undefined symbol: _ZTVN7glimmer") != std::string::npos) {
                whyNot += " (it calls a core this program does not have: it is of another build of glimmer)";
            }
            return nullptr;
        }
        return tableOf(module, candidate, whyNot);
    }
    whyNot = "display module " + std::string(moduleFile) + " not found (looked for " + tried + ")";
    return nullptr;
}

// Asks once whether the display stands for the console and keeps the answer, so the const getter
// needs no call into the module. The table is held by reference and must outlive this object.
ModuleDisplay::ModuleDisplay(const GlimmerDisplayModule& module, GlimmerDisplay* opened)
    : m_module(module), m_opened(opened) {
    int stands = 0;
    check(m_module.standsForConsole(m_opened, &stands));
    m_standsForConsole = stands != 0;
}

ModuleDisplay::~ModuleDisplay() {
    m_module.close(m_opened);
}

// The reason is asked of the same handle straight after the failed call, and the exception keeps
// its own copy.
void ModuleDisplay::check(int status) const {
    if (status != kGlimmerOk) {
        throw DisplayModuleFailure(m_module.failure(m_opened));
    }
}

// The module receives the screen's address as an opaque pointer, not a copy, so the screen must
// live as long as the module draws from it.
void ModuleDisplay::attach(Screen& screen) {
    Display::attach(screen);
    check(m_module.attach(m_opened, reinterpret_cast<GlimmerScreen*>(&screen)));
}

// The return value of the module's function is its status, so the answer comes through the out
// parameter.
bool ModuleDisplay::canShowMode9() {
    int can = 0;
    check(m_module.canShowMode9(m_opened, &can));
    return can != 0;
}

void ModuleDisplay::screenChanged() {
    check(m_module.screenChanged(m_opened));
}
void ModuleDisplay::bell() {
    check(m_module.bell(m_opened));
}
void ModuleDisplay::present() {
    check(m_module.present(m_opened));
}

// The deadline crosses as nanoseconds since its clock's epoch, so the module must count on the
// same clock: 1.5 seconds past the epoch goes over as 1,500,000,000.
Viewer ModuleDisplay::waitUntil(Deadline deadline) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
    int gone = 0;
    check(m_module.waitUntil(m_opened, static_cast<int64_t>(sinceEpoch.count()), &gone));
    return gone != 0 ? Viewer::Gone : Viewer::Here;
}

// Passed as pointer and length, because a string_view need not end in a zero.
void ModuleDisplay::showReport(std::string_view reportText) {
    check(m_module.showReport(m_opened, reportText.data(), reportText.size()));
}

void ModuleDisplay::handBack() {
    check(m_module.handBack(m_opened));
}

KeyPoll ModuleDisplay::pollKey() {
    GlimmerKey key{};
    check(m_module.pollKey(m_opened, &key));
    return pollOf(key);
}

void ModuleDisplay::discardTyped() {
    check(m_module.discardTyped(m_opened));
}

// Ended input and a wait that brought no key both become nullopt; the caller cannot tell them
// apart.
std::optional<KeyResult> ModuleDisplay::waitKey() {
    GlimmerKey key{};
    check(m_module.waitKey(m_opened, &key));
    KeyPoll poll = pollOf(key);
    if (poll.state() != KeyPoll::State::Key) {
        return std::nullopt;
    }
    return poll.takeKey();
}

std::unique_ptr<ModuleDisplay> openModuleDisplay(const char* moduleFile, std::string_view options,
                                                 ProgramSignals& signals, std::string& whyNot) {
    const GlimmerDisplayModule* module = DisplayModuleLoader::load(moduleFile, whyNot);
    if (module == nullptr) {
        return nullptr;
    }
    // Zeroed, so a module that fails without writing a reason leaves an empty string here and not
    // stray bytes.
    std::array<char, kReasonBytes> reason{};
    const GlimmerOpenRequest asked{options.data(), options.size()};
    GlimmerDisplay* opened =
        module->open(&asked, reinterpret_cast<GlimmerSignals*>(&signals), reason.data(), reason.size());
    if (opened == nullptr) {
        whyNot = reason.data();
        return nullptr;
    }
    return std::make_unique<ModuleDisplay>(*module, opened);
}

}  // namespace glimmer
