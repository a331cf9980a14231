// Oscilloscope-style pictures of an acquisition, a plugin (PLplot with its cairo and
// SVG devices): a graticule of 10 by 8 divisions, each trace in its own vertical scale
// and colour, a ground marker per channel at the left edge, the trigger level at the
// right edge and the trigger time at the top. A trace beyond the screen leaves it (the
// window clips the line) and a marker at the edge says where. The settings line sits
// above the graticule, the channel legends below it, so that neither covers the other.
#include <plplot.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin_api.h"
#include "quantity.h"

namespace {

using qv4200::Acquisition;
using qv4200::engineering;
using qv4200::Trace;

// Trace colours as on the instrument's screen: yellow, cyan, magenta, green.
constexpr std::array<std::array<int, 3>, 4> channelColours{
    {{{255, 220, 0}}, {{0, 220, 255}}, {{255, 60, 200}}, {{60, 230, 60}}}};
constexpr int background = 0, frame = 1, grid = 2, firstTrace = 3, marker = 7;
constexpr double halfHeight = 4.0;  // divisions above and below the centre line
constexpr double divisions = 10.0;

// The vertical axis is in divisions; with one common scale and offset its labels are
// volts.
struct AxisLabels {
    bool volts;
    double voltsPerDivision;
    double offset;
    double secondsPerDivision;
};

void label(PLINT axis, PLFLT value, char* text, PLINT length, PLPointer data) {
    const auto* labels = static_cast<const AxisLabels*>(data);
    std::string shown;
    if (axis == PL_X_AXIS) {
        shown =
            std::fabs(value) < labels->secondsPerDivision * 1e-6 ? "0" : engineering(value, "s", 3);
    } else if (labels->volts) {
        const double v = labels->offset + value * labels->voltsPerDivision;
        shown = std::fabs(v) < labels->voltsPerDivision * 1e-6 ? "0" : engineering(v, "V", 3);
    } else {
        char n[32];
        // The buffer holds the longest text this format makes.
        (void)std::snprintf(n, sizeof n, "%g", value);
        shown = n;
    }
    // Cut to the caller's buffer, as the interface promises.
    (void)std::snprintf(text, static_cast<std::size_t>(length), "%s", shown.c_str());
}

int colourOf(const Trace& t, std::size_t index) {
    return firstTrace + static_cast<int>((t.channel ? *t.channel - 1 : index) % 4);
}

double scaleOf(const Trace& t) {
    return t.voltsPerDivision.value_or(1.0);
}

// The trace in divisions from the centre line.
double divisionsOf(const Trace& t, double volts) {
    return (volts - t.offset.value_or(0.0)) / scaleOf(t);
}

// A marker text at a point of the window, in the trace's colour.
void markAt(double x, double y, double justify, const char* text) {
    plptex(x, y, 1.0, 0.0, justify, text);
}

void drawTrace(const Trace& t, std::size_t index, double t0, double t1, double xPerChar) {
    const int colour = colourOf(t, index);
    std::vector<PLFLT> x, y;
    x.reserve(t.values.size());
    y.reserve(t.values.size());
    bool above = false, below = false;
    plcol0(colour);
    plwidth(1.5);
    for (std::size_t i = 0; i < t.values.size(); ++i) {
        const double when = t.time(i);
        const double d = divisionsOf(t, t.values[i]);
        x.push_back(when);
        y.push_back(d);
        // A marker where the trace leaves the screen, once per excursion.
        const bool nowAbove = d > halfHeight, nowBelow = d < -halfHeight;
        if (when >= t0 && when <= t1) {
            if (nowAbove && !above) markAt(when, halfHeight - 0.25, 0.5, "\xE2\x96\xB2");   // ▲
            if (nowBelow && !below) markAt(when, -halfHeight + 0.05, 0.5, "\xE2\x96\xBC");  // ▼
        }
        above = nowAbove;
        below = nowBelow;
    }
    plline(static_cast<PLINT>(x.size()), x.data(), y.data());
    // Ground (0 V) at the left edge, the trigger level at the right, when on the screen.
    const std::string name =
        t.channel ? std::to_string(*t.channel) : std::string(1, static_cast<char>('A' + index));
    const double ground = divisionsOf(t, 0.0);
    // Side by side, so that channels with the same ground stay readable.
    if (std::fabs(ground) <= halfHeight) {
        markAt(t0 + xPerChar * (0.2 + 3.0 * static_cast<double>(index)), ground - 0.1, 0.0,
               (name + "\xE2\x96\xB6").c_str());  // 1▶
    }
    if (t.triggerLevel) {
        const double level = divisionsOf(t, *t.triggerLevel);
        if (std::fabs(level) <= halfHeight)
            markAt(t1 - xPerChar * 0.2, level - 0.1, 1.0, ("\xE2\x97\x80T" + name).c_str());  // ◀T
    }
}

std::string settingsLine(const Acquisition& a, double secondsPerDivision) {
    std::string line = a.simulated ? "QV4200 (SIMULATED)" : "QV4200";
    line += "   " + engineering(secondsPerDivision, "s/div", 3);
    for (const auto& [name, value] : a.settings) {
        if (name == "trigger" || name == "trace file" || name == "acquisition")
            line.append("   ").append(name).append(" ").append(value);
    }
    return line;
}

std::string legendOf(const Trace& t) {
    std::string text = t.label;
    if (t.voltsPerDivision) text += "  " + engineering(*t.voltsPerDivision, "V/div", 3);
    if (t.clipped) text += "  CLIPPED";
    return text;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int qv4200_plot(
    const qv4200::PlotRequest* request, char* error, std::size_t size) {
    const Acquisition& a = *request->acquisition;
    if (a.traces.empty()) {
        // Cut to the caller's buffer, as the interface promises.
        (void)std::snprintf(error, size, "no trace to plot");
        return 1;
    }
    const Trace& first = a.traces.front();
    const double tdiv = a.secondsPerDivision.value_or(
        first.sampleInterval * static_cast<double>(first.values.size()) / divisions);
    const double t0 = first.timeOrigin;
    const double t1 = t0 + divisions * tdiv;

    const bool common = std::all_of(a.traces.begin(), a.traces.end(), [&](const Trace& t) {
        return t.voltsPerDivision == first.voltsPerDivision && t.offset == first.offset;
    });
    AxisLabels labels{common && first.voltsPerDivision.has_value(), scaleOf(first),
                      first.offset.value_or(0.0), tdiv};

    plsdev(request->device);
    plsfnam(request->path);
    plspage(0, 0, request->width, request->height, 0, 0);
    plscol0(background, 10, 10, 20);
    plscol0(frame, 220, 220, 220);
    plscol0(grid, 90, 90, 110);
    for (std::size_t i = 0; i < channelColours.size(); ++i) {
        const auto& c = channelColours[i];
        plscol0(firstTrace + static_cast<int>(i), c[0], c[1], c[2]);
    }
    plscol0(marker, 255, 255, 255);
    plinit();
    pladv(0);
    plvpor(0.12, 0.96, 0.17, 0.88);
    plwind(t0, t1, -halfHeight, halfHeight);
    plslabelfunc(label, &labels);

    plcol0(grid);
    pllsty(3);
    plbox("g", tdiv, 0, "g", 1.0, 0);
    pllsty(1);
    plcol0(frame);
    plbox("bcnsto", tdiv, 5, "bcnstvo", 1.0, 5);
    pllab("time from the trigger", labels.volts ? "voltage" : "divisions", "");
    plmtex("t", 1.2, 0.0, 0.0, settingsLine(a, tdiv).c_str());

    const double xPerChar = (t1 - t0) / 100.0;
    if (0.0 > t0 && 0.0 < t1 && first.originIsTrigger) {
        plcol0(marker);
        markAt(0.0, halfHeight - 0.6, 0.5, "T");
    }
    for (std::size_t k = 0; k < a.traces.size(); ++k) {
        drawTrace(a.traces[k], k, t0, t1, xPerChar);
        // Legends in a row below the time axis, a quarter of the width each.
        plcol0(colourOf(a.traces[k], k));
        plmtex("b", 5.2, 0.25 * static_cast<double>(k % 4), 0.0, legendOf(a.traces[k]).c_str());
    }
    plend();
    return 0;
}
