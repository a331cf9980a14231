// The instrument's screen as a hardcopy picture ("HCOP:DEV:LANG BMP"): the graticule of
// 10 x 8 divisions, the displayed traces and the cursors, as a Windows bitmap file.
//
// The screen is drawn at 320 x 240 pixels, 32 per division across and 30 per division
// down, with no margin: a black screen, a grey graticule, each channel in its own
// colour, cursors in white. renderScreen gives it whole (colour: 24-bit, 230454 bytes;
// monochrome: 1-bit, 9662 bytes, white paper and black ink). The file a hardcopy stores
// is renderHardcopy's, at the same resolution with a palette (see below). Rows are
// stored bottom-up, as the format has it.
#ifndef QVSIM_SCREEN_H
#define QVSIM_SCREEN_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qvsim {

inline constexpr int screenWidth = 320;
inline constexpr int screenHeight = 240;
inline constexpr int divisionsAcross = 10;
inline constexpr int divisionsDown = 8;
inline constexpr int pixelsPerDivisionX = 32;
inline constexpr int pixelsPerDivisionY = 30;

struct Rgb {
    std::uint8_t red, green, blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colours of the colour picture.
inline constexpr Rgb backgroundColour{0, 0, 0};
inline constexpr Rgb graticuleColour{96, 96, 96};
inline constexpr Rgb cursorColour{255, 255, 255};
inline constexpr std::array<Rgb, 4> channelColours{{
    {255, 220, 0},   // channel 1, yellow
    {0, 220, 255},   // channel 2, cyan
    {255, 64, 200},  // channel 3, magenta
    {64, 255, 64},   // channel 4, green
}};
// Reference memories TRACE1 to TRACE4 are drawn in the colour of the same channel at
// half brightness.

// One trace on the screen: its samples span the 10 divisions from left to right.
struct ScreenTrace {
    int channel = 1;         // 1 to 4, chooses the colour
    bool reference = false;  // a reference memory rather than a live channel
    std::span<const double> volts;
    double voltsPerDivision = 1.0;
    double centreVolts = 0.0;  // the voltage on the centre line (the vertical offset)
};

enum class CursorMode { Off, Time, Phase };  // "STAT OFF", "STAT ON", "PHASE:STAT ON"

// Time cursors are vertical lines `seconds` after the left edge; 2 are drawn in Time
// mode, 3 in Phase mode. Positions off the screen are not drawn.
struct ScreenCursors {
    CursorMode mode = CursorMode::Off;
    std::array<double, 3> seconds{};
    double secondsPerDivision = 1e-3;
};

struct ScreenContent {
    std::span<const ScreenTrace> traces;
    ScreenCursors cursors;
};

// The picture as the bytes of a .BMP file.
std::vector<std::uint8_t> renderScreen(const ScreenContent& content, bool colour);

// The hardcopy file the instrument stores for "HCOP:SDUM", at the screen's 320 x 240.
// Monochrome is the 1-bit picture of renderScreen (9662 bytes), which comes back in one
// block of the driver's 10300-byte file transfer. Colour is a 4-bit bitmap with a
// 16-entry palette (background, graticule, cursors, the four channels, the four
// reference memories): 38518 bytes, more than that transfer takes, so a client reads it
// as the definite-length block "MMEM:DATA?" answers.
std::vector<std::uint8_t> renderHardcopy(const ScreenContent& content, bool colour);
inline constexpr std::size_t monochromeHardcopySize = 9662;
inline constexpr std::size_t colourHardcopySize = 38518;

// The pixel row of a voltage on a trace (0 is the top row); may lie off the screen.
int screenRow(double volts, double voltsPerDivision, double centreVolts);

}  // namespace qvsim

#endif  // QVSIM_SCREEN_H
