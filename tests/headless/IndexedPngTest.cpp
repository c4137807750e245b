/*
 * Writes screens as palette PNG files, reads them back, and checks what is left on disk when
 * either direction fails. Write failures go through expectFailsCleanly, which compares the
 * directory before and after the attempt, so a stray temporary file or a damaged old picture shows
 * up as a difference. A full disk is imitated by a process-wide file size limit, which has to be
 * set after the old picture is written. Read failures start from a valid PNG that each case
 * damages in its own way.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "Pictures.h"
#include "platform/headless/IndexedPng.h"
#include "support/CaseName.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

using test::HeadlessScreen;
using test::TemporaryDirectory;

// Byte offsets in a PNG file: 8 bytes of signature, then the IHDR chunk's length and type, width
// and height, bit depth and colour type.
constexpr std::size_t kChunkTypeAt = 12;
// Signature 8, chunk length 4, chunk type 4, width 4 and height 4 add up to 24.
constexpr std::size_t kBitDepthAt = 24;
constexpr std::size_t kColourTypeAt = 25;
constexpr int kPaletteColourType = 3;

// Goes through a real file to get the bytes, then removes it, so the caller's directory holds no
// extra picture.
std::string pngOf(const Screen& screen, const TemporaryDirectory& directory) {
    const auto path = directory.path() / "picture.png";
    writeIndexedPng(screen, path);
    std::string bytes = test::fileBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

TEST(IndexedPng, RoundTripKeepsEveryAttributeAndTheDisplayColours) {
    HeadlessScreen s;
    test::drawAttributeBoxes(s.screen);
    const TemporaryDirectory directory;
    const auto path = directory.path() / "boxes.png";

    writeIndexedPng(s.screen, path);
    const IndexedImage image = readIndexedPng(path);

    EXPECT_EQ(image.width, kScreenWidthPx);
    EXPECT_EQ(image.height, kScreenHeightPx);
    EXPECT_EQ(image.indices, s.screen.raster());
    ASSERT_EQ(image.palette.size(), std::size_t{kAttributeCount});
    for (std::size_t attribute = 0; attribute < image.palette.size(); ++attribute) {
        EXPECT_EQ(image.palette[attribute], displayRgb(s.screen.palette()[attribute])) << attribute;
    }
    EXPECT_EQ(image.palette[0], (Rgb{0, 170, 0})) << "the background set by setColours";

    const std::string bytes = test::fileBytes(path);
    // Fatal, because the reads below index up to this offset and would run past the end of a
    // shorter file.
    ASSERT_GT(bytes.size(), kColourTypeAt);
    EXPECT_EQ(bytes.substr(kChunkTypeAt, 4), "IHDR");
    EXPECT_EQ(bytes[kBitDepthAt], 8);
    EXPECT_EQ(bytes[kColourTypeAt], kPaletteColourType);
    EXPECT_EQ(test::snapshot(directory.path()).size(), 1U) << "only the picture is left";
}

TEST(IndexedPng, WritingReplacesAnExistingPicture) {
    HeadlessScreen s;
    test::drawAttributeBoxes(s.screen);
    const TemporaryDirectory directory;
    const auto path = directory.path() / "picture.png";
    // These bytes are no PNG, so the read below can succeed only if the old contents are gone.
    test::writeFileBytes(path, "an older file");

    writeIndexedPng(s.screen, path);

    EXPECT_EQ(readIndexedPng(path).indices, s.screen.raster());
}

// The message names the target and the cause, and the directory looks as it did before.
void expectFailsCleanly(const IndexedImage& image, const std::filesystem::path& target,
                        const std::filesystem::path& watched, const std::string& cause) {
    // The watched directory may lie above the target: the snapshot goes into subdirectories, so
    // anything made on the way to the target is seen too.
    const auto before = test::snapshot(watched);
    try {
        writeIndexedPng(image, target);
        ADD_FAILURE() << "writing " << target << " did not fail";
    } catch (const PngError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("\"" + target.string() + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(cause), std::string::npos) << message;
    }
    EXPECT_EQ(test::snapshot(watched), before);
}

// A valid picture, so that a failure comes from the target or from what a test changes afterwards.
IndexedImage boxesImage() {
    HeadlessScreen s;
    test::drawAttributeBoxes(s.screen);
    return indexedImageOf(s.screen);
}

// Four bits of noise per pixel: the compressed picture is far larger than a stdio buffer, so a
// failing write reaches libpng in the middle of the rows.
IndexedImage noiseImage() {
    IndexedImage image = boxesImage();
    // The fixed seed gives the same noise on each run, so the compressed size does not vary.
    std::minstd_rand generator(20231224U);
    for (auto& index : image.indices) {
        // The remainder stays below kAttributeCount, so the picture passes the palette check and
        // the failure comes from the write itself.
        index = static_cast<std::uint8_t>(generator() % kAttributeCount);
    }
    return image;
}

TEST(IndexedPngFailure, MissingDirectoryCreatesNothing) {
    const TemporaryDirectory directory;
    // The parent is watched because "absent" does not exist; a writer that created it would change
    // the snapshot.
    expectFailsCleanly(boxesImage(), directory.path() / "absent" / "picture.png", directory.path(),
                       "No such file or directory");
}

TEST(IndexedPngFailure, TargetThatIsADirectoryIsLeftAlone) {
    const TemporaryDirectory directory;
    const auto target = directory.path() / "picture.png";
    std::filesystem::create_directory(target);
    // Something inside the directory lets the snapshot show whether it was emptied or replaced.
    test::writeFileBytes(target / "inside", "kept");
    expectFailsCleanly(boxesImage(), target, directory.path(), "Is a directory");
}

TEST(IndexedPngFailure, UnwritableDirectoryCreatesNothing) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "the superuser may write into any directory";
    }
    const TemporaryDirectory directory;
    const auto locked = directory.path() / "locked";
    std::filesystem::create_directory(locked);
    // Reading and searching stay allowed because the snapshot has to list this directory; only the
    // right to write is missing.
    std::filesystem::permissions(locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    expectFailsCleanly(boxesImage(), locked / "picture.png", directory.path(), "Permission denied");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST(IndexedPngFailure, IndexBeyondThePaletteWritesNothing) {
    const TemporaryDirectory directory;
    IndexedImage image = boxesImage();
    // Valid indices end at kAttributeCount - 1, so this is the smallest bad one, set on a single
    // pixel in the middle of the data.
    image.indices[1234] = kAttributeCount;
    expectFailsCleanly(image, directory.path() / "picture.png", directory.path(), "beyond the palette");
}

// Stands in for a full disk: writes past the limit fail with "File too large".
class FileSizeLimit {
public:
    // Passing the limit raises SIGXFSZ, which by default ends the process; with the signal
    // ignored, the write returns an error instead. Only the soft limit is lowered: an ordinary
    // process cannot raise a hard limit again, and the destructor could not restore it.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the old handler returns, so the signal stays ignored for as long
    // as the small limit is in force.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    // A copy would restore the limit and the handler a second time, perhaps while another limit is
    // active.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

struct FullDiskCase {
    const char* name;
    // A function rather than a picture, so the image is built when the test runs and not while the
    // cases are registered.
    IndexedImage (*image)();
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const FullDiskCase& fullDiskCase, std::ostream* out) {
    *out << fullDiskCase.name;
}

class IndexedPngFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(IndexedPngFullDisk, KeepsTheOldPictureAndLeavesNoTemporaryFile) {
    const TemporaryDirectory directory;
    const auto target = directory.path() / "picture.png";
    HeadlessScreen old;
    old.screen.setScreenMode(9);
    // Written before the limit is set, since the limit would make this write fail too.
    writeIndexedPng(old.screen, target);
    const IndexedImage image = GetParam().image();

    // Less than any picture here needs: signature and IHDR take 33 bytes and a palette of 16
    // entries another 60, before any pixel data.
    const FileSizeLimit limit(64);
    expectFailsCleanly(image, target, directory.path(), "File too large");
}

// The boxes compress so well that the error appears when the stdio buffer is flushed; the noise
// overflows the buffer while rows are still being encoded. The two failures reach the writer by
// different paths.
INSTANTIATE_TEST_SUITE_P(Cases, IndexedPngFullDisk,
                         testing::Values(FullDiskCase{"FailsWhenFlushed", boxesImage},
                                         FullDiskCase{"FailsInsideTheEncoder", noiseImage}),
                         test::CaseName{});

struct ReadCase {
    const char* name;
    // Receives a valid PNG to damage; no value means that no file is written at all.
    std::optional<std::string> (*contents)(const std::string& validPng);
    const char* cause;
};

std::optional<std::string> missingFile(const std::string& /*validPng*/) {
    return std::nullopt;
}
std::optional<std::string> otherFormat(const std::string& /*validPng*/) {
    return "GIF89a not a picture of ours";
}
std::optional<std::string> truncated(const std::string& validPng) {
    // The signature survives the cut, so the file is still taken for a PNG and fails for its
    // length, not its format.
    return validPng.substr(0, 100);
}
std::optional<std::string> corruptData(const std::string& validPng) {
    std::string bytes = validPng;
    // The position found is the chunk's type, 4 bytes long, so +10 is the seventh byte of its
    // data. The XOR is sure to change that byte, and the chunk's checksum no longer matches.
    bytes[bytes.find("IDAT") + 10] ^= 0x55;
    return bytes;
}

void PrintTo(const ReadCase& readCase, std::ostream* out) {
    *out << readCase.name;
}

class IndexedPngRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IndexedPngRead, BadFileIsRejectedWithItsPathAndCause) {
    const TemporaryDirectory directory;
    HeadlessScreen s;
    test::drawAttributeBoxes(s.screen);
    const auto path = directory.path() / "input.png";
    // The valid PNG is made under another name and removed again, so in the missing-file case
    // nothing exists at the path to be read.
    if (const auto contents = GetParam().contents(pngOf(s.screen, directory))) {
        test::writeFileBytes(path, *contents);
    }
    try {
        (void)readIndexedPng(path);
        ADD_FAILURE() << "reading did not fail";
    } catch (const PngError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("cannot read \"" + path.string() + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().cause), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexedPngRead,
                         testing::Values(ReadCase{"Missing", missingFile, "No such file or directory"},
                                         ReadCase{"OtherFormat", otherFormat, "not a PNG file"},
                                         ReadCase{"Truncated", truncated, "ends early"},
                                         ReadCase{"CorruptData", corruptData, "IDAT"}),
                         test::CaseName{});

}  // namespace
}  // namespace glimmer
