// The screen hardcopy: the bitmap file's headers, and pixels read back from it the way
// a viewer does (bottom-up rows, blue-green-red or palette bits).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "screen.h"

namespace qvsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Colour of pixel (x, y), y counted from the top, from a 24-bit file.
Rgb pixel(const Bytes& bmp, int x, int y) {
    const std::size_t rowBytes = ((le32(bmp, 18) * 24 + 31) / 32) * 4;
    const std::size_t row =
        le32(bmp, 10) + (le32(bmp, 22) - 1 - static_cast<std::size_t>(y)) * rowBytes;
    const std::size_t at = row + static_cast<std::size_t>(x) * 3;
    return Rgb{bmp[at + 2], bmp[at + 1], bmp[at]};
}

// Palette index of pixel (x, y) from a 1-bit file.
int ink(const Bytes& bmp, int x, int y) {
    const std::size_t rowBytes = ((le32(bmp, 18) + 31) / 32) * 4;
    const std::size_t row =
        le32(bmp, 10) + (le32(bmp, 22) - 1 - static_cast<std::size_t>(y)) * rowBytes;
    return (bmp[row + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

int countColour(const Bytes& bmp, Rgb colour) {
    int n = 0;
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) n += pixel(bmp, x, y) == colour;
    return n;
}

struct HeaderCase {
    bool colour;
    std::uint32_t fileSize, pixelOffset, bits, imageSize, coloursUsed;
};

TEST(Screen, BitmapHeaders) {
    const HeaderCase cases[] = {
        {true, 230454, 54, 24, 230400, 0},
        {false, 9662, 62, 1, 9600, 2},
    };
    for (const auto& c : cases) {
        const Bytes b = renderScreen(ScreenContent{}, c.colour);
        ASSERT_EQ(b.size(), c.fileSize) << c.colour;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le32(b, 2), c.fileSize);
        EXPECT_EQ(le32(b, 6), 0u);  // reserved
        EXPECT_EQ(le32(b, 10), c.pixelOffset);
        EXPECT_EQ(le32(b, 14), 40u);  // info header size
        EXPECT_EQ(le32(b, 18), 320u);
        EXPECT_EQ(le32(b, 22), 240u);  // positive: rows bottom-up
        EXPECT_EQ(le16(b, 26), 1);     // planes
        EXPECT_EQ(le16(b, 28), c.bits);
        EXPECT_EQ(le32(b, 30), 0u);  // uncompressed
        EXPECT_EQ(le32(b, 34), c.imageSize);
        EXPECT_EQ(le32(b, 38), 2835u);
        EXPECT_EQ(le32(b, 42), 2835u);
        EXPECT_EQ(le32(b, 46), c.coloursUsed);
        EXPECT_EQ(le32(b, 50), 0u);
    }
    const Bytes mono = renderScreen(ScreenContent{}, false);
    EXPECT_EQ(Bytes(mono.begin() + 54, mono.begin() + 62),
              (Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}));  // white, black
}

TEST(Screen, GraticuleOfTenByEightDivisions) {
    const Bytes b = renderScreen(ScreenContent{}, true);
    // Border and the division lines, which are dotted; the space between is black.
    EXPECT_EQ(pixel(b, 0, 0), graticuleColour);
    EXPECT_EQ(pixel(b, 319, 239), graticuleColour);
    EXPECT_EQ(pixel(b, 0, 100), graticuleColour);
    EXPECT_EQ(pixel(b, 32, 3), graticuleColour);   // division line 1 across
    EXPECT_EQ(pixel(b, 32, 4), backgroundColour);  // ... dotted
    EXPECT_EQ(pixel(b, 8, 30), graticuleColour);   // division line 1 down
    EXPECT_EQ(pixel(b, 9, 30), backgroundColour);
    EXPECT_EQ(pixel(b, 16, 16), backgroundColour);
    EXPECT_EQ(pixel(b, 50, 50), backgroundColour);
    // Only graticule and background in an empty screen.
    EXPECT_EQ(countColour(b, graticuleColour) + countColour(b, backgroundColour), 320 * 240);
}

TEST(Screen, TraceAtItsVoltageInItsChannelColour) {
    const std::vector<double> level(2500, 1.5);
    // One division above the centre line with a 0.5 V offset on the 1 V range.
    const ScreenTrace traces[] = {{2, false, level, 1.0, 0.5}};
    const Bytes b = renderScreen(ScreenContent{traces, {}}, true);
    const Rgb cyan = channelColours[1];
    for (int x : {1, 100, 200, 318}) {
        EXPECT_EQ(pixel(b, x, 90), cyan) << x;
        EXPECT_NE(pixel(b, x, 89), cyan) << x;
        EXPECT_NE(pixel(b, x, 91), cyan) << x;
    }
    EXPECT_EQ(countColour(b, cyan), 320);
}

TEST(Screen, RowsOfVoltages) {
    struct {
        double volts, perDivision, centre;
        int row;
    } cases[] = {
        {0, 1, 0, 120},      {1, 1, 0, 90},  {-4, 1, 0, 240},       {4, 1, 0, 0},
        {0.05, 0.1, 0, 105}, {2, 1, 2, 120}, {1e9, 1, 0, -1000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenRow(c.volts, c.perDivision, c.centre), c.row) << c.volts;
}

TEST(Screen, TracesOffTheScreenAreNotDrawnAndEdgesAreJoined) {
    const std::vector<double> high(2500, 5.0);
    std::vector<double> square(2500, -1.0);
    std::fill(square.begin() + 1250, square.end(), 1.0);
    const ScreenTrace traces[] = {{1, false, high, 1.0, 0.0}, {3, false, square, 1.0, 0.0}};
    const Bytes b = renderScreen(ScreenContent{traces, {}}, true);
    EXPECT_EQ(countColour(b, channelColours[0]), 0);
    // The jump at column 160 is one vertical line from +1 division to -1 division.
    const Rgb magenta = channelColours[2];
    for (int y = 90; y <= 150; ++y) EXPECT_EQ(pixel(b, 160, y), magenta) << y;
    EXPECT_EQ(pixel(b, 100, 150), magenta);
    EXPECT_EQ(pixel(b, 200, 90), magenta);
    EXPECT_NE(pixel(b, 100, 120), magenta);
}

TEST(Screen, ReferenceMemoriesAtHalfBrightness) {
    const std::vector<double> zero(100, 0.0);
    const ScreenTrace traces[] = {{4, true, zero, 1.0, 0.0}};
    const Bytes b = renderScreen(ScreenContent{traces, {}}, true);
    const Rgb half{32, 127, 32};
    EXPECT_EQ(pixel(b, 7, 120), half);
    EXPECT_EQ(pixel(b, 300, 120), half);
}

TEST(Screen, CursorsByMode) {
    struct {
        CursorMode mode;
        int columns;
    } cases[] = {{CursorMode::Off, 0}, {CursorMode::Time, 2}, {CursorMode::Phase, 3}};
    for (const auto& c : cases) {
        // 2.5, 5 and 7.5 divisions of 1 ms from the left edge.
        const ScreenCursors cursors{c.mode, {2.5e-3, 5e-3, 7.5e-3}, 1e-3};
        const Bytes b = renderScreen(ScreenContent{{}, cursors}, true);
        int drawn = 0;
        for (int x : {80, 160, 240}) {
            if (pixel(b, x, 0) == cursorColour) {
                ++drawn;
                EXPECT_EQ(pixel(b, x, 1), cursorColour);
                EXPECT_NE(pixel(b, x, 2), cursorColour);  // dashed
            }
        }
        EXPECT_EQ(drawn, c.columns);
        EXPECT_EQ(countColour(b, cursorColour), c.columns * 120);
    }
    const ScreenCursors outside{CursorMode::Time, {-1e-3, 10e-3, 0}, 1e-3};
    EXPECT_EQ(countColour(renderScreen(ScreenContent{{}, outside}, true), cursorColour), 0);
}

TEST(Screen, MonochromeDrawsInkOnPaper) {
    const std::vector<double> level(2500, 1.0);
    const ScreenTrace traces[] = {{1, false, level, 1.0, 0.0}};
    const Bytes b =
        renderScreen(ScreenContent{traces, {CursorMode::Time, {5e-3, 0, 0}, 1e-3}}, false);
    EXPECT_EQ(ink(b, 100, 90), 1);  // trace
    EXPECT_EQ(ink(b, 100, 91), 0);  // paper
    EXPECT_EQ(ink(b, 0, 0), 1);     // border
    EXPECT_EQ(ink(b, 160, 1), 1);   // cursor
    EXPECT_EQ(ink(b, 50, 50), 0);
}

TEST(Screen, SameContentSameBytes) {
    const std::vector<double> level(2500, 0.3);
    const ScreenTrace traces[] = {{1, false, level, 1.0, 0.0}};
    const ScreenContent content{traces, {CursorMode::Phase, {1e-3, 2e-3, 3e-3}, 1e-3}};
    EXPECT_EQ(renderScreen(content, true), renderScreen(content, true));
    EXPECT_NE(renderScreen(content, true), renderScreen(ScreenContent{}, true));
}

// The stored hardcopy has the screen's 320 x 240 pixels in both modes: monochrome the
// 1-bit picture, colour a 16-colour palette bitmap of the same pixels.
TEST(Screen, HardcopyAtTheScreensResolution) {
    const std::vector<double> level(2500, 1.5);
    const ScreenTrace traces[] = {{2, false, level, 1.0, 0.5}};
    const ScreenContent content{traces, {CursorMode::Time, {2e-3, 7e-3, 0.0}, 1e-3}};
    const Bytes colour = renderHardcopy(content, true);
    const Bytes mono = renderHardcopy(content, false);
    EXPECT_EQ(mono, renderScreen(content, false));
    ASSERT_EQ(mono.size(), monochromeHardcopySize);
    ASSERT_EQ(colour.size(), colourHardcopySize);
    EXPECT_EQ(le32(colour, 2), colourHardcopySize);
    EXPECT_EQ(le32(colour, 10), 14u + 40u + 16u * 4u);  // pixels behind a 16-entry palette
    EXPECT_EQ(le32(colour, 18), 320u);
    EXPECT_EQ(le32(colour, 22), 240u);
    EXPECT_EQ(le16(colour, 28), 4);  // bits per pixel
    EXPECT_EQ(le32(colour, 34), 160u * 240u);
    EXPECT_EQ(le32(colour, 46), 11u);  // colours used

    // Every pixel of the palette picture has the colour of the full-colour screen.
    const Bytes full = renderScreen(content, true);
    const std::size_t rowBytes = 160;
    for (int y = 0; y < screenHeight; ++y) {
        for (int x = 0; x < screenWidth; ++x) {
            const std::size_t row =
                le32(colour, 10) + static_cast<std::size_t>(screenHeight - 1 - y) * rowBytes;
            const std::uint8_t pair = colour[row + static_cast<std::size_t>(x / 2)];
            const std::size_t index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
            const std::size_t entry = 14 + 40 + 4 * index;
            ASSERT_EQ((Rgb{colour[entry + 2], colour[entry + 1], colour[entry]}), pixel(full, x, y))
                << x << "," << y;
        }
    }
    // Channel 2's trace lies one division above the centre line (row 90) in cyan, the
    // cursor 2 divisions from the left (column 64) in white.
    EXPECT_EQ(pixel(full, 10, 90), channelColours[1]);
    EXPECT_EQ(pixel(full, 64, 0), cursorColour);
}

}  // namespace
}  // namespace qvsim
