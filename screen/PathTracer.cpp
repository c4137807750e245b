// The command-string path tracer: colour, straight and diagonal moves, and turned moves whose
// arithmetic (single-precision coefficients, the 187/256 aspect factor, a pen in 1/256 pixel)
// decides every pixel of a turned outline.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "RuntimeError.h"
#include "Screen.h"

namespace glimmer {

namespace {
// Vertical pixels per horizontal pixel of equal length: turn() multiplies by it where x feeds y
// and divides by it where y feeds x.
constexpr double kAspectRatio = 187.0 / 256.0;
// The single nearest to pi/180: turned moves take their angle through this rounded constant.
constexpr float kDegToRad = 0.01745329238474369F;
constexpr int kFullTurn = 360;
constexpr int kMaxDigits = 5;

[[noreturn]] void illegalFunctionCall() {
    raiseError(ErrorNumber::IllegalFunctionCall);
}

// Keeps the low 16 bits and reads them as signed, so 32767 + 1 becomes -32768 and 40000 becomes
// -25536.
std::int16_t wrap16(std::int64_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}
bool isLetter(char ch) {
    return ch >= 'A' && ch <= 'Z';
}
}  // namespace

// Reads a path string once, left to right, carrying out each command as it is read.
class PathTracer {
public:
    PathTracer(Screen& screen, std::string_view path) : m_screen(screen), m_path(path) {}

    void run() {
        while (const std::optional<char> command = next()) {
            runCommand(*command);
        }
    }

private:
    // The defaults let moveBy use value unchecked, so a bare "U" moves one unit, while
    // chooseColour tests given because a colour has no default.
    struct Count {
        int value = 1;
        bool given = false;
    };

    // Rows are numbered downwards, so U subtracts from y. A stray digit or ';' where a command is
    // due lands in the default case and raises the error.
    void runCommand(char command) {
        switch (command) {
            case 'U':
                moveBy(0, -1);
                break;
            case 'D':
                moveBy(0, 1);
                break;
            case 'L':
                moveBy(-1, 0);
                break;
            case 'R':
                moveBy(1, 0);
                break;
            case 'E':
                moveBy(1, -1);
                break;
            case 'F':
                moveBy(1, 1);
                break;
            case 'C':
                chooseColour();
                break;
            case 'T':
                turn();
                break;
            default:
                illegalFunctionCall();
        }
    }

    // Blanks and TABs are skipped and letters read as capitals.
    std::optional<char> next() {
        while (m_position < m_path.size()) {
            const char ch = m_path[m_position++];
            if (ch == ' ' || ch == '\t') {
                continue;
            }
            return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
        }
        return std::nullopt;
    }

    // Valid only straight after next() has returned a character, which is then the last one
    // consumed; blanks skipped before it are not read again.
    void unread() { --m_position; }

    Count readCount() {
        const std::optional<char> ch = next();
        if (!ch) {
            return Count{};
        }
        // Only a letter or the end of the string counts as "no number". Any other character goes
        // to readNumber, so "U;" moves 0 units rather than 1, and that still draws the starting
        // pixel.
        if (isLetter(*ch)) {
            unread();
            return Count{};
        }
        return Count{readNumber(*ch), true};
    }

    // A signed 16-bit number; at most four digits, or five when they end the string.
    int readNumber(char first) {
        if (first == '+' || first == '-') {
            const std::optional<char> after = next();
            if (!after) {
                illegalFunctionCall();
            }
            // Signs may be stacked, since the recursion takes the next one. "-32768" works because
            // 32768 wraps to -32768, whose negation wraps to -32768 again.
            const int magnitude = readNumber(*after);
            return first == '-' ? wrap16(-static_cast<std::int64_t>(magnitude)) : magnitude;
        }
        std::uint32_t value = 0;
        int digits = 0;
        std::optional<char> ch = first;
        while (ch && isDigit(*ch)) {
            // Four digits always fit; a fifth can pass 16 bits and is cut here, so "99999" becomes
            // 34463 and is returned as -31073. Blanks between digits vanish in next(), so "1 2"
            // reads as 12.
            value = (value * 10U + static_cast<std::uint32_t>(*ch - '0')) & 0xFFFFU;
            ++digits;
            ch = next();
            // Checked after reading ahead, so trailing blanks are allowed behind a fifth digit but
            // a ';' is not.
            if (ch && digits == kMaxDigits) {
                illegalFunctionCall();
            }
        }
        // A ';' is swallowed as the end of the number; any other character is put back to be read
        // as the next command.
        if (ch && *ch != ';') {
            unread();
        }
        return wrap16(value);
    }

    void chooseColour() {
        const Count colour = readCount();
        if (!colour.given) {
            illegalFunctionCall();
        }
        m_screen.m_drawing = clampAttribute(colour.value);
    }

    void turn() {
        const std::optional<char> a = next();
        if (!a || *a != 'A') {
            illegalFunctionCall();
        }
        const std::optional<char> first = next();
        if (!first) {
            illegalFunctionCall();
        }
        int angle = readNumber(*first);
        // Accepts -360..360: -90 becomes 270, while -361 becomes -1 and is refused below.
        if (angle < 0) {
            angle += kFullTurn;
        }
        if (angle < 0 || angle > kFullTurn) {
            illegalFunctionCall();
        }
        const double radians = angle * static_cast<double>(kDegToRad);
        const double cosine = std::cos(radians);
        const double sine = std::sin(radians);
        // The coefficients are replaced, not combined with the earlier ones, so an angle is
        // absolute. The turn is anticlockwise on the screen: at 90, R goes up and U goes left.
        // Angle 0 also leaves rotationOn set, so later moves still take the subpixel route.
        PathState& state = m_screen.m_pathState;
        state.rotCos = static_cast<float>(cosine);
        state.rotYFromX = static_cast<float>(-(sine * kAspectRatio));
        state.rotXFromY = static_cast<float>(sine / kAspectRatio);
        state.rotationOn = true;
    }

    // A move of n units along (unitX, unitY), n read from the string.
    void moveBy(int unitX, int unitY) {
        const int units = readCount().value;
        const int x = unitX * units;
        const int y = unitY * units;
        const LastPoint from = m_screen.m_lastPoint;
        // Starting from a copy carries the fractions through an unturned move unchanged.
        LastPoint to = from;
        const PathState& state = m_screen.m_pathState;
        if (!state.rotationOn) {
            to.x = wrap16(std::int64_t{from.x} + x);
            to.y = wrap16(std::int64_t{from.y} + y);
        } else {
            const double turnedX =
                x * static_cast<double>(state.rotCos) + y * static_cast<double>(state.rotXFromY);
            const double turnedY =
                y * static_cast<double>(state.rotCos) + x * static_cast<double>(state.rotYFromX);
            // At angle 90, "U100" from x 320 with fraction 128 adds -100 * 256/187 pixels, or
            // -35046 subpixels, to 82048. The pen stands at 47002, which is x 183 with fraction
            // 154.
            penMove(from.x, from.fracX, toSubpixels(turnedX), to.x, to.fracX);
            penMove(from.y, from.fracY, toSubpixels(turnedY), to.y, to.fracY);
        }
        // Only whole pixels are drawn; the fractions go into the last point, so rounding does not
        // pile up over a chain of turned moves. The last point advances even when the segment is
        // clipped away.
        m_screen.rasteriseSegment(from.x, from.y, to.x, to.y);
        m_screen.m_lastPoint = to;
    }

    // The move in 1/256 pixel, to nearest with ties to even.
    static std::int32_t toSubpixels(double pixels) {
        return static_cast<std::int32_t>(std::nearbyint(256.0 * pixels));
    }

    static void penMove(Coord coordinate, std::uint8_t fraction, std::int32_t delta, Coord& newCoordinate,
                        std::uint8_t& newFraction) {
        // The shift rounds down and the mask keeps 0..255, so the two parts agree for negative
        // pens too: -1 gives coordinate -1 with fraction 255.
        const std::int64_t pen = std::int64_t{coordinate} * 256 + fraction + delta;
        newCoordinate = wrap16(pen >> 8);
        newFraction = static_cast<std::uint8_t>(pen & 0xFF);
    }

    Screen& m_screen;
    std::string_view m_path;
    std::size_t m_position = 0;
};

void Screen::tracePath(std::string_view path) {
    requireGraphicsMode();
    // Segments drawn before an error stay in the raster, and rasteriseSegment does not notify the
    // display, so both ways out must call finishOperation.
    try {
        PathTracer(*this, path).run();
    } catch (...) {
        finishOperation();
        throw;
    }
    finishOperation();
}

}  // namespace glimmer
