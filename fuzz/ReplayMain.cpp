// Runs stored fuzz inputs through a target's entry point, so that a build without libFuzzer replays
// the corpus in ctest. Arguments are files or folders of files.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "FuzzTarget.h"

namespace {

namespace fs = std::filesystem;

// Expands each argument into a list of files with inputsOf, loads each file with bytesOf and hands
// its bytes to the linked target, in the order of the arguments. The targets report a fault by
// aborting, so the closing count is printed only if no input did that.
std::vector<fs::path> inputsOf(const fs::path& argument) {
    std::vector<fs::path> inputs;
    if (fs::is_directory(argument)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(argument)) {
            if (entry.is_regular_file()) {
                inputs.push_back(entry.path());
            }
        }
        // Directory iteration has no specified order; sorting makes a folder replay in the same
        // order each time.
        std::sort(inputs.begin(), inputs.end());
    } else if (fs::is_regular_file(argument)) {
        inputs.push_back(argument);
    }
    return inputs;
}

std::vector<std::uint8_t> bytesOf(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    // Stream buffer iterators pass on whitespace bytes, which istream_iterator would skip.
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<char*> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::cerr << "usage: " << argv[0] << " <input file or folder>...\n";
        return 2;
    }
    std::size_t replayed = 0;
    for (const char* argument : arguments) {
        const std::vector<fs::path> inputs = inputsOf(argument);
        // Stops at a mistyped path or an empty folder, though the inputs of earlier arguments have
        // already run.
        if (inputs.empty()) {
            std::cerr << argument << ": no input files (expected a file or a folder of files)\n";
            return 1;
        }
        for (const fs::path& input : inputs) {
            const std::vector<std::uint8_t> bytes = bytesOf(input);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::cout << "replayed " << replayed << " inputs\n";
    return 0;
}
