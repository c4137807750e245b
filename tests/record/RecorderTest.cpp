/*
 * Records a screen's pauses into a GIF, reads the file back with decodeGif and checks what its
 * frames show and for how long. A Recording connects one Pacer to two observers, the Recorder
 * under test and a StateLog that copies the raster and palette. The tests draw, pause and finish;
 * expectFrames then merges logged states that look alike and holds them against the decoded
 * frames. Finishing has to come before decoding, because the file is written only then. The later
 * tests compare snapshots of the directory, to see what a recording leaves there when it succeeds,
 * is cut short or fails.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "DecodedGif.h"
#include "platform/headless/HeadlessDisplay.h"
#include "platform/record/Recorder.h"
#include "scene/Driver.h"
#include "scene/Pacer.h"
#include "scene/Twinkle.h"
#include "screen/RuntimeError.h"
#include "screen/Screen.h"
#include "services/Random.h"
#include "support/CaseName.h"
#include "support/FakeTime.h"
#include "support/LoggingMachine.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::DecodedGif;
using test::TemporaryDirectory;

// The cast comes before the product, so the multiplication is done in std::size_t, the type of the
// loops that run up to it.
constexpr std::size_t kGifPixels = static_cast<std::size_t>(kGifWidthPx) * kGifHeightPx;

// A state the viewer saw stand: the raster and palette, and for how long.
struct SeenState {
    std::vector<Attribute> raster;
    Palette palette;
    milliseconds length;
};

// Beside the recorder: keeps the state that stood at every pause.
class StateLog final : public PauseObserver {
public:
    void stood(const Screen& screen, milliseconds length) override {
        // Both are copied, since the test goes on drawing on the same screen after the pause.
        seen.push_back({screen.raster(), screen.palette(), length});
    }

    std::vector<SeenState> seen;
};

// The raster row on GIF row gifRow, worked out here on its own: the nearest one.
int nearestRasterRow(int gifRow) {
    // Takes the middle of the GIF row, scales it to the raster's 350 rows and rounds down. Rows 1
    // and 2 give 1.09 and 1.82, so both show raster row 1; row 479 gives 349.6, the last raster
    // row.
    return static_cast<int>(std::floor((gifRow + 0.5) * 350.0 / 480.0));
}

// Columns correspond one to one; only the row is scaled. The raster is indexed with its own width,
// kScreenWidthPx.
Attribute shownAttribute(const std::vector<Attribute>& raster, std::size_t gifPixel) {
    const auto gifRow = static_cast<int>(gifPixel / kGifWidthPx);
    const auto x = gifPixel % kGifWidthPx;
    return raster[static_cast<std::size_t>(nearestRasterRow(gifRow)) * kScreenWidthPx + x];
}

// The colours the viewer sees of a state, GIF pixel by GIF pixel.
std::vector<Rgb> shownColours(const SeenState& state) {
    std::vector<Rgb> colours(kGifPixels);
    for (std::size_t i = 0; i < kGifPixels; ++i) {
        // The attribute goes through the state's own palette, so a change of palette alone gives
        // different colours here.
        colours[i] = displayRgb(state.palette[shownAttribute(state.raster, i)]);
    }
    return colours;
}

// Compares one composed frame with the state, reporting the count and the first difference. The
// viewer sees colours: which index stands for a colour is the GIF's own choice.
void expectShows(const test::ComposedFrame& frame, const SeenState& state, std::size_t number) {
    const std::vector<Rgb> expected = shownColours(state);
    std::size_t wrong = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < kGifPixels; ++i) {
        if (frame.colours[i] != expected[i]) {
            // Set at the first mismatch only; later ones just raise the count.
            first = wrong == 0 ? i : first;
            ++wrong;
        }
    }
    // One expectation for the whole frame, so a wrong picture gives a single message instead of
    // one for each pixel.
    EXPECT_EQ(wrong, 0U) << "frame " << number << ": first at GIF (" << first % kGifWidthPx << ", "
                         << first / kGifWidthPx << ")";
}

// Hundredths of a second, rounded half up.
long long roundedCs(milliseconds length) {
    // 333 ms gives 338 / 10 = 33, 335 ms gives 34. The division truncates, so this holds for
    // lengths that are not negative.
    return (length.count() + 5) / 10;
}

// A state that stands on after the one before it looking the same only makes that one last longer.
std::vector<SeenState> mergedStands(const std::vector<SeenState>& states) {
    std::vector<SeenState> merged;
    for (const SeenState& state : states) {
        // Compares what is seen, not raster and palette: a changed palette entry that no shown
        // pixel uses makes no new state.
        if (!merged.empty() && shownColours(merged.back()) == shownColours(state)) {
            merged.back().length += state.length;
        } else {
            merged.push_back(state);
        }
    }
    return merged;
}

// Every frame shows its state through sixteen colours, left in place; the delays add up to the
// lengths rounded on the running total.
void expectFrames(const DecodedGif& gif, const std::vector<SeenState>& seen) {
    const std::vector<SeenState> states = mergedStands(seen);
    EXPECT_EQ(gif.width, kGifWidthPx);
    EXPECT_EQ(gif.height, kGifHeightPx);
    EXPECT_TRUE(gif.loopsForever);
    // The loop below indexes both lists by one counter, so unequal counts must stop here. ASSERT
    // leaves only this function; the calling test runs on and needs its own check before it
    // indexes frames.
    ASSERT_EQ(gif.frames.size(), states.size());
    milliseconds elapsed{0};
    long long delaysCs = 0;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const test::GifImage& image = gif.frames[i].image;
        expectShows(gif.frames[i], states[i], i);
        EXPECT_LE(image.colourCount, kAttributeCount) << "frame " << i;
        EXPECT_EQ(image.disposal, DISPOSE_DO_NOT) << "frame " << i;
        elapsed += states[i].length;
        delaysCs += image.delayCs;
        // Comparing the totals keeps rounding errors from piling up. Three stands of 333 ms total
        // 33, 67 and 100 hundredths, so the delays are 33, 34 and 33; rounding each alone would
        // lose one.
        EXPECT_EQ(delaysCs, roundedCs(elapsed)) << "after frame " << i;
    }
}

// A screen shown on a display in memory, its pauses paced in no time and watched by a StateLog
// and the recorder.
struct Recording {
    // Members are built in the order they are declared, and the order matters: the recorder reads
    // target, the display and the pacer use time, and the pacer and the screen use shown.
    std::filesystem::path target;
    test::FakeTime time;
    HeadlessDisplay shown{time.sleeper()};
    StateLog states;
    Recorder recorder{target};
    Pacer pacer{shown, nullptr, time.clock()};
    Screen screen{shown};

    explicit Recording(const std::filesystem::path& directory) : target(directory / "tree.gif") {
        pacer.observe(states);
        pacer.observe(recorder);
        // The pacer is built before the screen, so it can be given the screen only here.
        pacer.attach(screen);
    }
    // The states of the pauses and, lasting as long as the last pause, the one at the end.
    std::vector<SeenState> finish() {
        recorder.finish(screen);
        std::vector<SeenState> stood = states.seen;
        // The closing state is added to a copy, leaving the log as the observer filled it. Without
        // any pause its length is zero.
        stood.push_back({screen.raster(), screen.palette(), stood.empty() ? 0ms : stood.back().length});
        return stood;
    }
    // Both corners belong to the box: 100 to 102 is three pixels wide.
    void box(int left, int top, int right, int bottom, int colour) {
        screen.fillBox(static_cast<Coord>(left), static_cast<Coord>(top), static_cast<Coord>(right),
                       static_cast<Coord>(bottom), colour);
    }
};

// Only the machine of the fake is used, to start the scene; the pauses go through the inherited
// pacer, so both observers see them.
struct SceneRecording : Recording {
    using Recording::Recording;
    test::LoggingMachine fake;
    RandomGenerator random;
    SceneState scene;

    void run(int passes, milliseconds pause) {
        startScene(screen, fake.machine, random, scene);
        for (int i = 0; i < passes; ++i) {
            runTwinkleCycle(screen, random, scene, pacer, pause);
        }
    }
};

struct PassesCase {
    const char* name;
    int passes;
    milliseconds pause;
};

// GoogleTest finds this by overload and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const PassesCase& passesCase, std::ostream* out) {
    *out << passesCase.name;
}

class RecordedPasses : public testing::TestWithParam<PassesCase> {};

TEST_P(RecordedPasses, EveryStandingStateIsOneFrameOfItsLength) {
    const TemporaryDirectory directory;
    SceneRecording r(directory.path());
    r.run(GetParam().passes, GetParam().pause);
    const std::vector<SeenState> states = r.finish();
    // The closing state is the one added: two passes give 4 * 2 + 1 = 9 states, no pass gives 1.
    ASSERT_EQ(states.size(), static_cast<std::size_t>(4 * GetParam().passes + 1)) << "four pauses a pass";

    const DecodedGif gif = test::decodeGif(r.target);
    expectFrames(gif, states);
    ASSERT_FALSE(gif.frames.empty());
    const test::GifImage& first = gif.frames.front().image;
    EXPECT_EQ(first.width * first.height, kGifWidthPx * kGifHeightPx) << "the first frame is whole";
    for (std::size_t i = 1; i < gif.frames.size(); ++i) {
        const test::GifImage& image = gif.frames[i].image;
        // Frames after the first must be cut down to less than the whole canvas and do with the
        // global colour table.
        EXPECT_LT(image.width * image.height, kGifWidthPx * kGifHeightPx) << "frame " << i;
        EXPECT_FALSE(image.localColours) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Scene, RecordedPasses,
                         testing::Values(PassesCase{"NoPass", 0, 250ms}, PassesCase{"TwoPasses", 2, 250ms},
                                         PassesCase{"OddPausesDoNotDrift", 3, 333ms},
                                         PassesCase{"ZeroPauses", 1, 0ms},
                                         // enough frames for every way of writing unchanged pixels
                                         PassesCase{"TenPasses", 10, 250ms}),
                         test::CaseName{});

TEST(RecordedPasses, TenPassesStayUnderSixtyKilobytes) {
    const TemporaryDirectory directory;
    SceneRecording r(directory.path());
    r.run(10, 250ms);
    r.recorder.finish(r.screen);
    const auto bytes = std::filesystem::file_size(r.target);
    EXPECT_LT(bytes, 60'000U);
    // Puts the size in the test report, so that its growth can be followed below the limit too.
    RecordProperty("bytes", std::to_string(bytes));
}

TEST(Recorder, ALaterFrameIsTheChangedRectangleAndLeavesTheRestInPlace) {
    const TemporaryDirectory directory;
    Recording r(directory.path());
    r.screen.setScreenMode(9);
    r.box(0, 0, 639, 349, 3);
    r.pacer.pause(100ms);
    // Two boxes far apart, changed in one pause, must come out as one rectangle round both:
    // columns 100 to 509, which is 410 wide, and raster rows 50 to 301.
    r.box(100, 50, 102, 52, 12);
    r.box(500, 300, 509, 301, 0);
    r.pacer.pause(100ms);
    const std::vector<SeenState> states = r.finish();
    const DecodedGif gif = test::decodeGif(r.target);

    expectFrames(gif, states);
    ASSERT_EQ(gif.frames.size(), 2U) << "the end changed nothing and lengthened the last frame";
    const test::GifImage& changed = gif.frames[1].image;
    int top = 0;
    // The raster rows are turned into GIF rows by search: 69 is the first to show row 50 and 413
    // the last to show row 301, so the height is 345.
    while (nearestRasterRow(top) < 50) {
        ++top;
    }
    int bottom = kGifHeightPx - 1;
    while (nearestRasterRow(bottom) > 301) {
        --bottom;
    }
    EXPECT_EQ(changed.left, 100);
    EXPECT_EQ(changed.width, 410);
    EXPECT_EQ(changed.top, top);
    EXPECT_EQ(changed.height, bottom - top + 1);
}

TEST(Recorder, AStateThatDidNotChangeLengthensThePreviousFrame) {
    const TemporaryDirectory directory;
    Recording r(directory.path());
    r.screen.setScreenMode(9);
    r.pacer.pause(100ms);
    r.pacer.pause(150ms);
    r.box(10, 10, 20, 20, 14);
    r.pacer.pause(40ms);
    r.recorder.finish(r.screen);
    const DecodedGif gif = test::decodeGif(r.target);

    ASSERT_EQ(gif.frames.size(), 2U);
    // 100 ms and 150 ms of the same picture make 250 ms, or 25 hundredths.
    EXPECT_EQ(gif.frames[0].image.delayCs, 25);
    EXPECT_EQ(gif.frames[1].image.delayCs, 8) << "its pause and the end, as long as the last pause";
}

TEST(Recorder, APaletteChangeRedrawsThePixelsItRecolours) {
    const TemporaryDirectory directory;
    Recording r(directory.path());
    r.screen.setScreenMode(9);
    r.box(200, 100, 299, 199, 5);
    r.pacer.pause(100ms);
    // No box is drawn between these two pauses; only the colours differ.
    r.screen.setColours(std::nullopt, 36);
    r.pacer.pause(100ms);
    r.box(0, 0, 9, 9, 7);
    r.pacer.pause(100ms);
    const std::vector<SeenState> states = r.finish();
    const DecodedGif gif = test::decodeGif(r.target);

    expectFrames(gif, states);
    ASSERT_EQ(gif.frames.size(), 3U);
    // The box lies clear of the edges, so the recoloured pixels reach all four sides and their
    // rectangle is the whole canvas.
    EXPECT_EQ(gif.frames[1].image.width * gif.frames[1].image.height, kGifWidthPx * kGifHeightPx)
        << "every pixel but the box's changed colour";
    EXPECT_EQ(gif.frames[2].image.width, 10);
    for (std::size_t i = 0; i < gif.frames.size(); ++i) {
        EXPECT_FALSE(gif.frames[i].image.localColours)
            << "frame " << i << ": the global table is made from the "
            << "first frames' colours, the new one included";
    }
}

TEST(Recorder, AStandTooLongForOneDelayGoesOnInFramesThatChangeNothing) {
    const TemporaryDirectory directory;
    Recording r(directory.path());
    r.screen.setScreenMode(9);
    r.box(0, 0, 5, 5, 9);
    r.pacer.pause(12min);
    r.box(0, 0, 5, 5, 10);
    r.pacer.pause(1s);
    const std::vector<SeenState> states = r.finish();
    const DecodedGif gif = test::decodeGif(r.target);

    ASSERT_EQ(gif.frames.size(), 3U);
    // A GIF delay is a 16-bit count of hundredths. Twelve minutes are 72000, so 65535 go into the
    // first frame and 6465 into the next. The last picture stands for its second and the equally
    // long end, 200 in all.
    EXPECT_EQ(gif.frames[0].image.delayCs, 65535);
    EXPECT_EQ(gif.frames[1].image.delayCs, 72000 - 65535);
    EXPECT_EQ(gif.frames[2].image.delayCs, 200);
    // expectFrames wants one frame for each merged state, which a split stand breaks, so the
    // pictures are compared one by one: the first two frames both show the first state.
    expectShows(gif.frames[0], states[0], 0);
    expectShows(gif.frames[1], states[0], 1);
    expectShows(gif.frames[2], states[1], 2);
}

TEST(Recorder, LeavesTheDirtyRectangleToTheDisplays) {
    const TemporaryDirectory directory;
    Recorder recorder(directory.path() / "calls.gif");
    HeadlessDisplay shown;
    Screen screen(shown);
    screen.setScreenMode(9);
    // Called directly, without a pacer, so that nothing but the recorder has handled the screen
    // since the mode was set.
    recorder.stood(screen, 5ms);
    EXPECT_FALSE(screen.dirty().empty()) << "the recorder took the rectangle that the display owns";
}

TEST(RecordingFile, NothingIsOnTheDiskUntilFinishAndARunCutShortLeavesTheOldFile) {
    const TemporaryDirectory directory;
    test::writeFileBytes(directory.path() / "tree.gif", "an older recording");
    const auto before = test::snapshot(directory.path());
    {
        // The recorder lives only in this block and is destroyed without finish; the snapshots
        // inside and after it cover both moments.
        SceneRecording r(directory.path());
        r.run(1, 0ms);
        EXPECT_EQ(test::snapshot(directory.path()), before) << "while recording";
    }
    EXPECT_EQ(test::snapshot(directory.path()), before) << "after a run that never finished";
}

TEST(RecordingFile, FinishReplacesAnOlderFileWithTheWholeRecordingOnce) {
    const TemporaryDirectory directory;
    Recording r(directory.path());
    test::writeFileBytes(r.target, "an older recording");
    r.screen.setScreenMode(9);
    r.pacer.pause(10ms);
    r.recorder.finish(r.screen);
    const auto written = test::snapshot(directory.path());
    // The picture is changed before the second finish, so a rewrite would show in the bytes.
    r.box(0, 0, 9, 9, 4);
    r.recorder.finish(r.screen);

    EXPECT_EQ(test::snapshot(directory.path()), written) << "a second finish writes nothing";
    // The recording is the only entry, with no working file left beside it.
    ASSERT_EQ(written.size(), 1U);
    EXPECT_EQ(test::decodeGif(r.target).frames.size(), 1U);
}

struct FailureCase {
    const char* name;
    // Prepares the directory; returns the target.
    std::filesystem::path (*target)(const std::filesystem::path& directory);
    // When false, finish is called without any state having stood.
    bool showPicture;
    const char* cause;
};

void PrintTo(const FailureCase& failureCase, std::ostream* out) {
    *out << failureCase.name;
}

class RecordingFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(RecordingFailure, NamesTheFileAndTheCauseAndChangesNothing) {
    const TemporaryDirectory directory;
    const std::filesystem::path target = GetParam().target(directory.path());
    // Taken after the case has prepared its target, so that the preparation does not count as a
    // change.
    const auto before = test::snapshot(directory.path());
    HeadlessDisplay shown;
    Screen screen(shown);
    try {
        // A place that cannot take the file fails here, before the first picture.
        Recorder recorder(target);
        if (GetParam().showPicture) {
            screen.setScreenMode(9);
            recorder.stood(screen, 10ms);
        }
        recorder.finish(screen);
        ADD_FAILURE() << "recording did not fail";
    } catch (const RecordError& error) {
        // Only RecordError is examined; an exception of another type leaves the test body and
        // GoogleTest reports it as a failure.
        const std::string message = error.what();
        EXPECT_NE(message.find("cannot write \"" + target.string() + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().cause), std::string::npos) << message;
    }
    // The recorder has been destroyed by now, so whatever its destructor does to the directory is
    // compared as well.
    EXPECT_EQ(test::snapshot(directory.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingFailure,
    testing::Values(FailureCase{"MissingDirectory",
                                [](const std::filesystem::path& d) { return d / "absent" / "tree.gif"; },
                                true, "No such file or directory"},
                    FailureCase{"TargetIsADirectory",
                                [](const std::filesystem::path& d) {
                                    std::filesystem::create_directory(d / "tree.gif");
                                    // A file inside makes the loss of the directory's contents
                                    // visible in the snapshot.
                                    test::writeFileBytes(d / "tree.gif" / "inside", "kept");
                                    return d / "tree.gif";
                                },
                                true, "Is a directory"},
                    FailureCase{"Fifo",
                                [](const std::filesystem::path& d) {
                                    // Nothing reads from this FIFO, and an ordinary blocking open
                                    // for writing would wait for a reader and hang the test.
                                    EXPECT_EQ(mkfifo((d / "tree.gif").c_str(), 0600), 0);
                                    return d / "tree.gif";
                                },
                                true, "it is a FIFO, not a regular file"},
                    FailureCase{"LinkToADevice",
                                [](const std::filesystem::path& d) {
                                    // The expected cause speaks of a device, so the target is
                                    // judged by what the link leads to, not as a link.
                                    std::filesystem::create_symlink("/dev/null", d / "tree.gif");
                                    return d / "tree.gif";
                                },
                                true, "it is a device, not a regular file"},
                    FailureCase{"NeverShown", [](const std::filesystem::path& d) { return d / "tree.gif"; },
                                false, "the picture was never shown"}),
    test::CaseName{});

}  // namespace
}  // namespace glimmer
