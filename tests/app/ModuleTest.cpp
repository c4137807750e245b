// The program refuses a display module that is not one of its own, saying which file it is.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/CaseName.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

struct ModuleCase {
    const char* name;
    const char* module;          // the file put beside the program as its terminal module; empty: text
    std::size_t keptBytes = 0;   // the module cut short to this many bytes; 0: whole
    const char* says = ": ";     // what the refusal says after the module's path
};

class RefusedModule : public testing::TestWithParam<ModuleCase> {};

TEST_P(RefusedModule, IsNamedAndNothingIsShown) {
    const ModuleCase& c = GetParam();
    test::TemporaryDirectory scratch;
    const std::filesystem::path program = scratch.path() / "glimmer";
    std::filesystem::copy_file(GLIMMER_BINARY, program);
    const std::filesystem::path module = scratch.path() / "glimmer-terminal.so";
    if (std::string(c.module).empty()) {
        test::writeFileBytes(module, "glimmer terminal display, version 0\n");
    } else if (c.keptBytes != 0) {
        test::writeFileBytes(module, test::fileBytes(c.module).substr(0, c.keptBytes));
    } else {
        std::filesystem::copy_file(c.module, module);
    }
    const std::filesystem::path errors = scratch.path() / "errors";
    const std::string command =
        "setsid -w " + program.string() + " --display=terminal < /dev/null > /dev/null 2> " + errors.string();
    const int status = std::system(command.c_str());

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no display: the report and the end";
    const std::string said = test::fileBytes(errors);
    EXPECT_NE(said.find(module.string() + c.says), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, RefusedModule,
    ::testing::Values(ModuleCase{"NoModuleAtAll", ""},
                      // A copy broken off while it was written, or a disk that filled up.
                      ModuleCase{"CutShort", GLIMMER_TERMINAL_MODULE, 4096, ": it is cut short (4096 bytes"},
                      ModuleCase{"HeaderOnly", GLIMMER_TERMINAL_MODULE, 100, ": it is cut short (100 bytes"},
                      ModuleCase{"NoEntry", GLIMMER_MODULE_WITHOUT_ENTRY, 0,
                                 " is no glimmer display module (it has no glimmerDisplayModule)"},
                      ModuleCase{"AnotherVersion", GLIMMER_MODULE_OF_ANOTHER_VERSION, 0,
                                 " is a display module for another version of glimmer (interface 999, this "
                                 "program needs "}),
    test::CaseName{});

}  // namespace
}  // namespace glimmer
