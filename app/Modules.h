#pragma once
// Loads a display module from beside the program (the build tree) or from its installed place,
// never from a path the environment or the working directory could choose, only one of this very
// build, and shows what it opens as a Display with its own keyboard.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/DisplayModule.h"
#include "platform/console/ProgramSignals.h"
#include "services/Platform.h"

namespace glimmer {

// A call into a module failed: the text is the module's reason.
class DisplayModuleFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DisplayModuleLoader {
public:
    // The module's table, or nullptr with the reason in whyNot, naming the file: not there, not
    // loadable, no display module at all, one built for another version of the interface, or one of
    // another build of glimmer (whose core it would call with other layouts). A
    // module once loaded stays for the rest of the run: the displays it made live that long.
    static const GlimmerDisplayModule* load(const char* moduleFile, std::string& whyNot);
};

// A display a module opened, with its keyboard.
class ModuleDisplay final : public Display, public KeySource {
public:
    ModuleDisplay(const GlimmerDisplayModule& module, GlimmerDisplay* opened);
    ~ModuleDisplay() override;
    ModuleDisplay(const ModuleDisplay&) = delete;
    ModuleDisplay& operator=(const ModuleDisplay&) = delete;

    void attach(Screen& screen) override;
    [[nodiscard]] bool standsForConsole() const override { return m_standsForConsole; }
    bool canShowMode9() override;
    void screenChanged() override;
    void bell() override;
    void present() override;
    Viewer waitUntil(Deadline deadline) override;
    void showReport(std::string_view reportText) override;
    void handBack() override;

    KeyPoll pollKey() override;
    void discardTyped() override;
    std::optional<KeyResult> waitKey() override;

private:
    // Throws DisplayModuleFailure when the call failed.
    void check(int status) const;

    const GlimmerDisplayModule& m_module;
    GlimmerDisplay* m_opened;
    bool m_standsForConsole = false;
};

// Opens the display of the module in moduleFile with its options (`name=value` lines, written by
// the display's own header: terminalModuleOptions, windowModuleOptions), or returns nullptr with the
// reason in whyNot.
std::unique_ptr<ModuleDisplay> openModuleDisplay(const char* moduleFile, std::string_view options,
                                                 ProgramSignals& signals, std::string& whyNot);

}  // namespace glimmer
