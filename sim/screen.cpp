#include "screen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace qvsim {
namespace {

constexpr std::size_t fileHeaderSize = 14;
constexpr std::size_t infoHeaderSize = 40;
constexpr std::uint32_t pixelsPerMetre = 2835;  // 72 dots per inch
constexpr int centreRow = screenHeight / 2;
constexpr int ticksPerDivision = 5;

class Canvas {
public:
    Canvas() : pixels_(static_cast<std::size_t>(screenWidth * screenHeight), backgroundColour) {}

    void plot(int x, int y, Rgb colour) {
        if (x < 0 || x >= screenWidth || y < 0 || y >= screenHeight) return;
        pixels_[pixelIndex(x, y)] = colour;
    }
    void column(int x, int top, int bottom, Rgb colour) {
        if (top > bottom) std::swap(top, bottom);
        top = std::max(top, 0);
        bottom = std::min(bottom, screenHeight - 1);
        for (int y = top; y <= bottom; ++y) plot(x, y, colour);
    }
    Rgb at(int x, int y) const { return pixels_[pixelIndex(x, y)]; }

private:
    static std::size_t pixelIndex(int x, int y) {
        const int index = y * screenWidth + x;  // x and y lie on the screen
        return static_cast<std::size_t>(index);
    }
    std::vector<Rgb> pixels_;  // row 0 at the top
};

void drawGraticule(Canvas& c) {
    // Dotted division lines, a solid border, and ticks along the two centre axes.
    for (int d = 0; d <= divisionsAcross; ++d) {
        // The last division line falls at 10 * 32 = 320, one past the last column, so it is pulled
        // back to 319.
        const int x = std::min(d * pixelsPerDivisionX, screenWidth - 1);
        for (int y = 0; y < screenHeight; ++y)
            if (d == 0 || d == divisionsAcross || y % 3 == 0) c.plot(x, y, graticuleColour);
    }
    for (int d = 0; d <= divisionsDown; ++d) {
        const int y = std::min(d * pixelsPerDivisionY, screenHeight - 1);
        for (int x = 0; x < screenWidth; ++x)
            if (d == 0 || d == divisionsDown || x % 4 == 0) c.plot(x, y, graticuleColour);
    }
    const int centreColumn = screenWidth / 2;
    for (int i = 0; i <= divisionsAcross * ticksPerDivision; ++i) {
        // Multiplying before dividing puts each fifth tick on a division line although 32 does not
        // divide by 5: 0, 6, 12, 19, 25, 32. The last, at 320, is clipped by plot.
        const int x = i * pixelsPerDivisionX / ticksPerDivision;
        c.column(x, centreRow - 2, centreRow + 2, graticuleColour);
    }
    for (int i = 0; i <= divisionsDown * ticksPerDivision; ++i) {
        const int y = i * pixelsPerDivisionY / ticksPerDivision;
        for (int x = centreColumn - 2; x <= centreColumn + 2; ++x) c.plot(x, y, graticuleColour);
    }
}

Rgb traceColour(const ScreenTrace& t) {
    const Rgb base = channelColours[static_cast<std::size_t>(std::clamp(t.channel, 1, 4) - 1)];
    if (!t.reference) return base;
    // Halving rounds down, 255 to 127. renderHardcopy builds its palette with the same arithmetic
    // and matches by equality, so the two must change together.
    return Rgb{static_cast<std::uint8_t>(base.red / 2), static_cast<std::uint8_t>(base.green / 2),
               static_cast<std::uint8_t>(base.blue / 2)};
}

// Each pixel column shows the span of the samples that fall into it, joined to the
// previous column, so that steep edges stay connected.
void drawTrace(Canvas& c, const ScreenTrace& t) {
    const std::size_t n = t.volts.size();
    // The negated comparison turns away a NaN scale along with zero and negative ones.
    if (n == 0 || !(t.voltsPerDivision > 0.0)) return;
    const Rgb colour = traceColour(t);
    std::size_t i = 0;
    bool havePrevious = false;
    int previous = 0;
    for (int x = 0; x < screenWidth && i < n; ++x) {
        // End of this column's samples, rounded down: of 1000 samples, column 0 takes 0 to 2 and
        // column 7 takes 21 to 24. For the last column it equals n, so no sample is left over.
        const std::size_t end = (static_cast<std::size_t>(x) + 1) * n / screenWidth;
        if (end <= i) {
            // Fewer samples than columns: hold the last level across this column.
            if (havePrevious && previous >= 0 && previous < screenHeight)
                c.plot(x, previous, colour);
            continue;
        }
        // Starting from the previous column's last row joins the two: after row 100, samples on
        // rows 90 and 95 fill 90 to 100, and 95 carries over to the next column.
        int top =
            havePrevious ? previous : screenRow(t.volts[i], t.voltsPerDivision, t.centreVolts);
        int bottom = top;
        for (; i < end; ++i) {
            if (std::isnan(t.volts[i])) continue;
            previous = screenRow(t.volts[i], t.voltsPerDivision, t.centreVolts);
            top = std::min(top, previous);
            bottom = std::max(bottom, previous);
        }
        havePrevious = true;
        if (bottom >= 0 && top < screenHeight) c.column(x, top, bottom, colour);
    }
}

void drawCursors(Canvas& c, const ScreenCursors& cursors) {
    const int count = cursors.mode == CursorMode::Time    ? 2
                      : cursors.mode == CursorMode::Phase ? 3
                                                          : 0;
    if (!(cursors.secondsPerDivision > 0.0)) return;
    for (int k = 0; k < count; ++k) {
        const double x = cursors.seconds[static_cast<std::size_t>(k)] / cursors.secondsPerDivision *
                         pixelsPerDivisionX;
        if (!(x >= 0.0 && x < screenWidth)) continue;
        // Positions above 319.5 would round to 320 and be clipped, so they are held at 319 first.
        // A cursor at 5 ms with 1 ms per division lands on column 5 * 32 = 160.
        const int column = static_cast<int>(std::lround(std::min(x, screenWidth - 1.0)));
        for (int y = 0; y < screenHeight; ++y)
            if (y % 4 < 2) c.plot(column, y, cursorColour);  // dashed
    }
}

// Low byte first, as the format requires. Higher bits of v are dropped, which put32 relies on:
// 230454 (0x00038436) is stored as 36 84 03 00.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    put16(out, at, v);
    put16(out, at + 2, v >> 16);
}

// An empty bitmap file: headers and palette written, pixels all index 0. The palette
// area holds `paletteRoom` entries, of which the palette's are used. Rows are padded to
// a multiple of 4 bytes and stored bottom-up.
struct BitmapFile {
    std::vector<std::uint8_t> bytes;
    std::size_t pixelOffset;
    std::size_t rowBytes;
    // Where row y (counted from the top) starts.
    std::size_t row(int y, int height) const {
        // With 240 rows of 960 bytes after 54 bytes of headers, row 0 starts at 54 + 239 * 960 =
        // 229494 and row 239 at 54.
        return pixelOffset + static_cast<std::size_t>(height - 1 - y) * rowBytes;
    }
};

// The palette must not have more than `paletteRoom` entries, or the surplus would be written into
// the pixel area. `resolution` is in pixels per metre, for both axes.
BitmapFile bitmapFile(int width, int height, int bits, const std::vector<Rgb>& palette,
                      std::size_t paletteRoom, std::uint32_t resolution) {
    BitmapFile f;
    // Bits are rounded up to whole 32-bit words: 320 pixels take 40 bytes at 1 bit, 160 at 4 bits
    // and 960 at 24.
    f.rowBytes = ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32) * 4;
    f.pixelOffset = fileHeaderSize + infoHeaderSize + paletteRoom * 4;
    const std::size_t imageSize = f.rowBytes * static_cast<std::size_t>(height);
    // The zero fill also supplies the header fields not written below and the unused palette
    // entries, and lets the encoders set packed pixels with OR.
    f.bytes.assign(f.pixelOffset + imageSize, 0);
    std::vector<std::uint8_t>& out = f.bytes;
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<std::uint32_t>(out.size()));
    put32(out, 10, static_cast<std::uint32_t>(f.pixelOffset));
    put32(out, 14, infoHeaderSize);
    put32(out, 18, static_cast<std::uint32_t>(width));
    put32(out, 22, static_cast<std::uint32_t>(height));  // positive: bottom-up rows
    put16(out, 26, 1);                                   // planes
    put16(out, 28, static_cast<std::uint32_t>(bits));
    put32(out, 30, 0);  // no compression
    put32(out, 34, static_cast<std::uint32_t>(imageSize));
    put32(out, 38, resolution);
    put32(out, 42, resolution);
    put32(out, 46, static_cast<std::uint32_t>(palette.size()));  // colours used
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::size_t p = fileHeaderSize + infoHeaderSize + i * 4;  // blue, green, red, 0
        out[p] = palette[i].blue;
        out[p + 1] = palette[i].green;
        out[p + 2] = palette[i].red;
    }
    return f;
}

std::vector<std::uint8_t> bitmap(const Canvas& c, bool colour) {
    // Colour: 24-bit, no palette. Monochrome: entry 0 white paper, entry 1 black ink.
    const std::vector<Rgb> palette =
        colour ? std::vector<Rgb>{} : std::vector<Rgb>{{255, 255, 255}, {0, 0, 0}};
    BitmapFile f = bitmapFile(screenWidth, screenHeight, colour ? 24 : 1, palette, palette.size(),
                              pixelsPerMetre);
    std::vector<std::uint8_t>& out = f.bytes;
    for (int y = 0; y < screenHeight; ++y) {
        const std::size_t row = f.row(y, screenHeight);
        for (int x = 0; x < screenWidth; ++x) {
            const Rgb p = c.at(x, y);
            if (colour) {
                const std::size_t at = row + static_cast<std::size_t>(x) * 3;
                out[at] = p.blue;
                out[at + 1] = p.green;
                out[at + 2] = p.red;
            } else if (!(p == backgroundColour)) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Background
                // pixels keep their zero bit and stay paper.
                out[row + static_cast<std::size_t>(x / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return std::move(f.bytes);
}

}  // namespace

// Rows grow downwards, so a higher voltage gives a smaller row: 1 V at 0.5 V per division, centred
// on 0 V, is 120 - 2 * 30 = 60.
int screenRow(double volts, double voltsPerDivision, double centreVolts) {
    const double divisions = (volts - centreVolts) / voltsPerDivision;
    const double row = centreRow - divisions * pixelsPerDivisionY;
    // NaN would pass through the clamp and has no integer value, so it is caught first. The clamp
    // keeps infinities and huge values within int.
    if (std::isnan(row)) return centreRow;
    return static_cast<int>(std::lround(std::clamp(row, -1e6, 1e6)));
}

namespace {
// Later drawing overwrites earlier: traces cover the graticule, a later trace covers an earlier
// one, and cursors lie on top.
Canvas paint(const ScreenContent& content) {
    Canvas canvas;
    drawGraticule(canvas);
    for (const ScreenTrace& t : content.traces) drawTrace(canvas, t);
    drawCursors(canvas, content.cursors);
    return canvas;
}
}  // namespace

std::vector<std::uint8_t> renderScreen(const ScreenContent& content, bool colour) {
    return bitmap(paint(content), colour);
}

std::vector<std::uint8_t> renderHardcopy(const ScreenContent& content, bool colour) {
    const Canvas canvas = paint(content);
    if (!colour) return bitmap(canvas, false);

    // The palette: background, graticule, cursors, the four channels and the four
    // reference memories (channels at half brightness).
    std::vector<Rgb> palette{backgroundColour, graticuleColour, cursorColour};
    // The order fixes the indices: channels take 3 to 6 and reference memories 7 to 10, so 11 of
    // the 16 entries are used.
    for (const Rgb& c : channelColours) palette.push_back(c);
    for (const Rgb& c : channelColours) {
        palette.push_back(Rgb{static_cast<std::uint8_t>(c.red / 2),
                              static_cast<std::uint8_t>(c.green / 2),
                              static_cast<std::uint8_t>(c.blue / 2)});
    }
    const auto index = [&](Rgb p) {
        for (std::size_t i = 0; i < palette.size(); ++i) {
            if (palette[i] == p) return static_cast<std::uint8_t>(i);
        }
        return std::uint8_t{2};  // anything else is drawn as a cursor would be
    };

    BitmapFile f = bitmapFile(screenWidth, screenHeight, 4, palette, 16, pixelsPerMetre);
    std::vector<std::uint8_t>& out = f.bytes;
    for (int y = 0; y < screenHeight; ++y) {
        const std::size_t row = f.row(y, screenHeight);
        for (int x = 0; x < screenWidth; ++x) {
            const std::uint8_t i = index(canvas.at(x, y));
            // Two pixels share a byte, the left one in the high half: indices 3 and 0 at x = 6 and
            // 7 make byte 3 of the row 0x30.
            out[row + static_cast<std::size_t>(x / 2)] |=
                static_cast<std::uint8_t>(x % 2 == 0 ? i << 4 : i);
        }
    }
    return std::move(f.bytes);
}

}  // namespace qvsim
