// The instrument's screen as a hardcopy picture ("HCOP:DEV:LANG BMP"): the graticule of
// 10 x 8 divisions, the displayed traces and the cursors, as a Windows bitmap file.
//
// The screen is drawn at 320 x 240 pixels, 32 per division across and 30 per division
// down, with no margin: a black screen, a grey graticule, each channel in its own
// colour, cursors in white. renderScreen gives it whole (colour: 24-bit, 230454 bytes;
// monochrome: 1-bit, 9662 bytes, white paper and black ink). The file a hardcopy stores
// is renderHardcopy's, small enough for one transfer block (see below). Rows are stored
// bottom-up, as the format has it.
#ifndef QVSIM_SCREEN_H
#define QVSIM_SCREEN_H

#include <array>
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

// The hardcopy file the instrument stores for "HCOP:SDUM": small enough to come back in
// one block of at most 10300 bytes. Monochrome is the 1-bit picture of renderScreen
// (9662 bytes); colour is a 4-bit, 16-colour bitmap at half the resolution, 160 x 120
// (9718 bytes), each pixel the most prominent of the 2 x 2 it stands for (a trace or
// cursor before the graticule, the graticule before the background).
std::vector<std::uint8_t> renderHardcopy(const ScreenContent& content, bool colour);
inline constexpr int hardcopyColourWidth = screenWidth / 2;
inline constexpr int hardcopyColourHeight = screenHeight / 2;

// The pixel row of a voltage on a trace (0 is the top row); may lie off the screen.
int screenRow(double volts, double voltsPerDivision, double centreVolts);

}  // namespace qvsim

#endif  // QVSIM_SCREEN_H
