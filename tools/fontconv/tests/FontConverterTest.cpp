/*
 * Runs the built converter as a separate process and judges it by exit code, error text and output
 * file. The BrokenFont cases feed it missing or damaged input, much of it made by altering the
 * bytes of a real font, while the two Converter tests cover a well-formed font that lacks
 * characters and a successful run. Each test works in its own TemporaryDirectory. The converter's
 * path and the fonts come from FONTCONV_ macros that must be defined at compile time.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "Psf1Font.h"
#include "support/TemporaryDirectory.h"

namespace glimmer::fontconv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Written to the output before a run; finding it unchanged afterwards shows that a failed run left
// the file alone.
constexpr const char* kPrevious = "// the previous character set\n";

// An exit status is never negative, so -1 marks a run that did not exit normally, for example one
// ended by a signal.
struct ConverterRun {
    int exitCode = -1;
    std::string errors;
};

// In one read of the file's size: gcc 12 at -O2 takes the stream buffer that istreambuf_iterator
// reads through for a possible null pointer.
std::string readText(const fs::path& path) {
    // With the error code a missing file reads as empty text instead of throwing, so the test
    // fails on its expectations and shows them.
    std::error_code error;
    const auto size = fs::file_size(path, error);
    std::string text(error ? 0 : size, '\0');
    std::ifstream(path, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The string in fonts goes into the shell command as it is, so it can name several files, and the
// caller has to quote each path. Error output is caught in a file beside the output.
ConverterRun runConverter(const fs::path& output, const std::string& fonts) {
    const fs::path errors = output.string() + ".stderr";
    const std::string command =
        "'" FONTCONV_EXECUTABLE "' '" + output.string() + "' " + fonts + " 2> '" + errors.string() + "'";
    const int status = std::system(command.c_str());
    return ConverterRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(errors)};
}

// Gives the unpacked bytes, so tests can change header, glyphs or table by offset. Written back
// without compression they still load, since readFontFile also takes plain data.
Bytes realFont() {
    return readFontFile(FONTCONV_FONT);
}

// keep must not exceed the size, or resize would pad with zeros instead of cutting. The parameter
// is a copy, so the caller's bytes stay whole.
Bytes cut(Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// An empty make means that no font file is written at all, and complaint is a part of the expected
// error text.
struct BrokenCase {
    const char* name;
    std::function<Bytes()> make;
    const char* complaint;
};

// GoogleTest finds this by its name and prints the case name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.name;
}

class BrokenFont : public ::testing::TestWithParam<BrokenCase> {};

// The build stops on a bad font with a sentence naming the file, and the previous output stays.
TEST_P(BrokenFont, FailsWithAMessageAndKeepsThePreviousOutput) {
    const BrokenCase& c = GetParam();
    const test::TemporaryDirectory dir;
    const fs::path font = dir.path() / "font.psf";
    const fs::path output = dir.path() / "Glyphs.cpp";
    if (c.make) {
        writeBytes(font, c.make());
    }
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the converter starts.
    std::ofstream(output, std::ios::trunc) << kPrevious;

    const ConverterRun run = runConverter(output, "'" + font.string() + "'");

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("glimmer-fontconv: error: " + font.string() + ": "), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find(c.complaint), std::string::npos) << run.errors;
    EXPECT_EQ(readText(output), kPrevious);
    // A failed run must not leave a partial file under the .part name either.
    EXPECT_FALSE(fs::exists(output.string() + ".part"));
}

Bytes withHeaderByte(std::size_t at, std::uint8_t value) {
    Bytes bytes = realFont();
    bytes[at] = value;
    return bytes;
}

// Reads the file directly, since readFontFile would unpack it and the cut has to fall inside the
// gzip stream. FONTCONV_FONT must therefore be a compressed font.
Bytes gzipCutInHalf() {
    std::ifstream in(FONTCONV_FONT, std::ios::binary);
    const Bytes packed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return cut(packed, packed.size() / 2);
}

// Each case has to pass the checks ahead of the one it aims at. Keeping 1004 bytes leaves the 4 of
// the header and 1000 of glyph data, hence "1000 of". Cutting 200 bytes keeps the table's length
// even, so the missing entries are reported, while cutting a single byte trips the odd length
// check.
INSTANTIATE_TEST_SUITE_P(
    Converter, BrokenFont,
    ::testing::Values(
        BrokenCase{"Missing", nullptr, "cannot open: No such file or directory"},
        BrokenCase{"Empty", [] { return Bytes{}; }, "only 0 bytes, too short for a PSF1 header"},
        BrokenCase{"ThreeBytes", [] { return cut(realFont(), 3); }, "only 3 bytes"},
        BrokenCase{"Text", [] { return Bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '\n'}; },
                   "not a PSF1 font: bad magic 0x6e 0x6f"},
        BrokenCase{"Psf2", [] { return Bytes{0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0}; }, "a PSF2 font"},
        BrokenCase{"SixteenRows", [] { return withHeaderByte(3, 16); }, "glyphs are 16 rows high"},
        BrokenCase{"NoUnicodeTable", [] { return withHeaderByte(2, 0x01); }, "has no Unicode table"},
        BrokenCase{"GlyphsCut", [] { return cut(realFont(), 1004); }, "glyph data truncated: 1000 of "},
        BrokenCase{"TableCut", [] { return cut(realFont(), realFont().size() - 200); },
                   "broken Unicode table: it ends after the entries of"},
        BrokenCase{"TableOddLength", [] { return cut(realFont(), realFont().size() - 1); },
                   "broken Unicode table: odd length"},
        BrokenCase{"DataAfterTable",
                   [] {
                       Bytes bytes = realFont();
                       // Two bytes form one whole table value, so the length stays even and the
                       // check for data after the last glyph is reached.
                       bytes.insert(bytes.end(), {0x41, 0x00});
                       return bytes;
                   },
                   "broken Unicode table: data after the entry of the last glyph"},
        BrokenCase{"GzipCut", gzipCutInHalf, "broken gzip data"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Converter, AFontLackingCharactersIsRefusedWithTheirCodes) {
    const test::TemporaryDirectory dir;
    const fs::path output = dir.path() / "lacking.cpp";
    const std::string mine = dir.path() / "lacking.psf";
    Bytes bytes = realFont();
    // The table of a font whose only character is the asterisk, on glyph 0.
    bytes[2] = 0x03;
    // Drops the real table by keeping just the header and 512 glyphs of 14 bytes, 7172 bytes in
    // all. Mode 0x03 set above declares both the 512 glyphs and a table.
    bytes.resize(4 + 512 * 14);
    bytes.insert(bytes.end(), {0x2A, 0x00, 0xFF, 0xFF});
    // The other 511 glyphs get empty entries. Without them parse would refuse the table as
    // incomplete, and the search for missing characters would not be reached.
    for (int glyph = 1; glyph < 512; ++glyph) {
        bytes.insert(bytes.end(), {0xFF, 0xFF});
    }
    writeBytes(mine, bytes);
    const ConverterRun run = runConverter(output, "'" + mine + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("no glyph for the codes 1 (U+263A) 2 (U+263B)"), std::string::npos)
        << run.errors;
    // Code 42 is the asterisk, which this font does have, so it must not be listed as missing.
    EXPECT_EQ(run.errors.find(" 42 (U+002A)"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(output));
}

TEST(Converter, TheConsoleFontsGiveAllTwoHundredFiftySixGlyphs) {
    const test::TemporaryDirectory dir;
    const fs::path output = dir.path() / "good.cpp";
    std::ofstream(output, std::ios::trunc) << kPrevious;
    // The macro is passed without added quotes, so its value must already be fit for the shell.
    const ConverterRun run = runConverter(output, FONTCONV_ALL_FONTS);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    const std::string text = readText(output);
    std::size_t glyphs = 0;
    // Counts the lines that open a glyph's initializer. The text written beforehand has no such
    // line, so 256 matches must come from this run.
    for (std::size_t at = text.find("\n    {{"); at != std::string::npos;
         at = text.find("\n    {{", at + 1)) {
        ++glyphs;
    }
    EXPECT_EQ(glyphs, 256U);
    EXPECT_NE(text.find("}},  // 42 U+002A\n"), std::string::npos);
    EXPECT_NE(text.find("const Glyph& glyph(std::uint8_t code)"), std::string::npos);
}

}  // namespace
}  // namespace glimmer::fontconv
