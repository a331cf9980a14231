/*
 * Draws traces as an oscilloscope screen into a picture file with PLplot, and returns problems as
 * text instead of throwing. plotTraces checks its input, picks one time scale and a vertical scale
 * per trace, then draws the grid, the frame and the traces with their legends. PLplot keeps the
 * current colour, line style and window as global state, so the order of its calls matters.
 */
#include "plot.h"

#include <plplot.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "scales.h"

namespace qv4200 {
namespace {

// Trace colours as on the instrument's screen: yellow, cyan, magenta, green.
constexpr std::array<std::array<int, 3>, 4> channelColours{
    {{{255, 220, 0}}, {{0, 220, 255}}, {{255, 60, 200}}, {{60, 230, 60}}}};
// Indices into PLplot's colour map 0, whose entry 0 is the page background; the four channel
// colours take 3 to 6.
constexpr int background = 0, frame = 1, grid = 2, firstTrace = 3;

// PLplot calls this for each axis number while plbox draws. Rounding can leave a tick at something
// like 1e-17 instead of zero, so tiny values are shown as a plain 0.
void labelEngineering(PLINT axis, PLFLT value, char* label, PLINT length, PLPointer unitPtr) {
    const auto* units = static_cast<const std::array<const char*, 2>*>(unitPtr);
    const char* unit = (*units)[axis == PL_X_AXIS ? 0 : 1];
    std::snprintf(label, static_cast<std::size_t>(length), "%s",
                  std::fabs(value) < 1e-15 ? "0" : engineering(value, unit, 3).c_str());
}

bool endsWith(const std::string& s, const char* suffix) {
    const std::string t(suffix);
    if (s.size() < t.size()) return false;
    // Compares backwards from both ends and lowers only the characters of s, so the suffix must be
    // given in lower case: "A.PNG" matches ".png".
    return std::equal(t.rbegin(), t.rend(), s.rbegin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

// Fits the largest distance from 0 V into four divisions, rounded up to a 1-2-5 step. A peak of 7
// V gives raw 1.75 and 2 V/div; 30 V gives raw 7.5, above 5, so 10 V/div. The floor of 1e-3 keeps
// a flat zero or empty trace away from log10(0).
double fittedScale(const std::vector<double>& volts) {
    double extent = 0.0;
    for (double v : volts) extent = std::max(extent, std::fabs(v));
    const double raw = std::max(extent / 4.0, 1e-3);
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (double step : {1.0, 2.0, 5.0}) {
        if (raw <= step * decade) return step * decade;
    }
    return 10.0 * decade;
}

}  // namespace

std::string plotTraces(const std::string& fileName, std::span<const Trace> traces,
                       const PlotOptions& options) {
    if (traces.empty()) {
        return "no trace to plot";
    }
    const char* device = endsWith(fileName, ".png")   ? "pngcairo"
                         : endsWith(fileName, ".svg") ? "svgcairo"
                                                      : nullptr;
    if (device == nullptr) {
        return "the plot file must end in .png or .svg";
    }
    // Finds an unwritable path before PLplot starts. The probe creates the file, or empties one
    // that is there.
    if (FILE* probe = std::fopen(fileName.c_str(), "wb")) {
        std::fclose(probe);
    } else {
        return "cannot write " + fileName;
    }

    const Trace& first = traces.front();
    // Without a given scale the first trace fills the width: 1000 samples 1 µs apart last 1 ms, so
    // 100 µs/div.
    const double tdiv = options.secondsPerDivision > 0.0
                            ? options.secondsPerDivision
                            : first.sampleInterval * static_cast<double>(first.volts.size()) / 10.0;
    const double t0 = first.startTime;

    // Each trace's vertical scale: the channel's own, or one fitted in 1-2-5 steps. One
    // volts axis when all are equal; else each trace is drawn in divisions of its own
    // scale, as the instrument's screen does.
    std::vector<double> scales;
    for (const auto& t : traces) {
        scales.push_back(t.voltsPerDivision ? *t.voltsPerDivision : fittedScale(t.volts));
    }
    // The scales are compared exactly; a single different one switches the whole plot to
    // divisions.
    const bool commonScale =
        std::all_of(scales.begin(), scales.end(), [&](double v) { return v == scales.front(); });
    const double vdiv = commonScale ? scales.front() : 1.0;

    plsdev(device);
    plsfnam(fileName.c_str());
    plspage(0, 0, options.width, options.height, 0, 0);
    plscol0(background, 10, 10, 20);
    plscol0(frame, 220, 220, 220);
    plscol0(grid, 90, 90, 110);
    for (std::size_t i = 0; i < channelColours.size(); ++i) {
        const auto& c = channelColours[i];
        plscol0(firstTrace + static_cast<int>(i), c[0], c[1], c[2]);
    }
    plinit();
    plfontld(1);
    pladv(0);
    plvpor(0.12, 0.96, 0.12, 0.86);
    const double ymax = 4.0 * vdiv;
    plwind(t0, t0 + 10.0 * tdiv, -ymax, ymax);

    // PLplot keeps the pointer to this array and reads it during plbox, so it must outlive the
    // drawing.
    std::array<const char*, 2> units{"s", commonScale ? "V" : "div"};
    plslabelfunc(labelEngineering, &units);

    plcol0(grid);
    pllsty(3);
    plbox("g", tdiv, 0, "g", vdiv, 0);
    pllsty(1);
    plcol0(frame);
    // The "o" in both option strings sends the numbers through labelEngineering; "n" and "v" place
    // them below and to the left.
    plbox("bcnsto", tdiv, 5, "bcnstvo", vdiv, 5);
    pllab("time", commonScale ? "voltage" : "divisions", options.title.c_str());

    for (std::size_t k = 0; k < traces.size(); ++k) {
        const Trace& t = traces[k];
        const double scale = commonScale ? 1.0 : 1.0 / scales[k];
        std::vector<PLFLT> x(t.volts.size()), y(t.volts.size());
        for (std::size_t i = 0; i < t.volts.size(); ++i) {
            x[i] = t.startTime + static_cast<double>(i) * t.sampleInterval;
            // Values beyond the screen run along its edge: 3 V at 0.5 V/div in a plot of divisions
            // is 6, drawn at 4.
            y[i] = std::clamp(t.volts[i] * scale, -ymax, ymax);
        }
        // Colours repeat after four channels: channel 1 uses index 3, channel 4 index 6, channel 5
        // index 3 again. Channel numbers count from 1.
        plcol0(firstTrace + (t.channel - 1) % 4);
        plwidth(1.5);
        plline(static_cast<PLINT>(x.size()), x.data(), y.data());
        std::string label = "CH" + std::to_string(t.channel);
        label += "  " + engineering(scales[k], "V/div", 3);
        // Legends are spaced by position in the list, not by channel number, so channel 3 plotted
        // alone starts at the left.
        plmtex("t", 0.8, 0.26 * static_cast<double>(k), 0.0, label.c_str());
    }
    plcol0(frame);
    const std::string timeLabel = engineering(tdiv, "s/div", 3);
    plmtex("t", 0.8, 0.98, 1.0, timeLabel.c_str());
    // Ends the PLplot session, which completes and closes the picture file.
    plend();
    return {};
}

}  // namespace qv4200
