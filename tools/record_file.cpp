/*
 * Fills in a trace's label, time origin and vertical scale from the file it came from.
 * describeFromFile sets defaults first, then lets the fields of a text header replace them one by
 * one, so a missing or unreadable field leaves its default standing. Where no scale is known by
 * the end, fittedScale derives one from the samples, which therefore have to be in the trace
 * before the call.
 */
#include "record_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "instrument_tables.h"
#include "text.h"

namespace qv4200 {
namespace {

// The text-header fields sit in the first 300 bytes, before the samples.
constexpr std::size_t headerWindow = 300;

// The text after "<keyword> " up to the next ';', letters compared without regard to case.
std::optional<std::string> field(const std::string& header, const std::string& keyword) {
    // Positions found in the lowered copy are used in `header` itself, so lowering must not change
    // the length of the text.
    const std::string h = lowered(header), k = lowered(keyword) + " ";
    std::size_t at = 0;
    while ((at = h.find(k, at)) != std::string::npos) {
        // A whole keyword: not the tail of a longer one ("VOLT:SCALe" for "SCALe").
        if (at == 0 || h[at - 1] == ';' || h[at - 1] == ' ') {
            const std::size_t begin = at + k.size();
            const std::size_t end = header.find(';', begin);
            // A field without its closing ';' may be cut off by the header window, so it counts as
            // absent rather than being read in part.
            if (end == std::string::npos) return std::nullopt;
            return header.substr(begin, end - begin);
        }
        at += k.size();
    }
    return std::nullopt;
}

// The smallest 1-2-5 step at which the largest magnitude stays within four divisions of zero. A
// peak of 7 V gives 1.75, which rounds up to 2 V; a peak of 30 V gives 7.5, past the 5 step, so 10
// V. The floor of 1e-3 keeps the logarithm defined for an empty or all-zero trace.
double fittedScale(const std::vector<double>& values) {
    double extent = 0.0;
    for (double v : values) extent = std::max(extent, std::fabs(v));
    const double raw = std::max(extent / 4.0, 1e-3);
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (double step : {1.0, 2.0, 5.0}) {
        if (raw <= step * decade) return step * decade;
    }
    return 10.0 * decade;
}

}  // namespace

void describeFromFile(Trace& trace, const std::string& name, bool onPc) {
    trace.label = std::filesystem::path(name).filename().string();
    trace.timeOrigin = 0.0;
    trace.originIsTrigger = false;
    std::string header;
    if (onPc) {
        std::ifstream in(name, std::ios::binary);
        header.resize(headerWindow);
        in.read(header.data(), static_cast<std::streamsize>(header.size()));
        // Shortened to what was really read; a file that cannot be opened leaves an empty header
        // and thus the defaults.
        header.resize(static_cast<std::size_t>(in.gcount()));
    }
    const bool textRecord =
        header.find("#510034") > 20 && header.find("#5100") != std::string::npos;
    if (textRecord) {
        // "INT2" gives channel 2 and the label "CH2". Only the length and the last digit are
        // tested.
        if (const auto source = field(header, "SOURce");
            source && source->size() == 4 && (*source)[3] >= '1' && (*source)[3] <= '4') {
            trace.channel = (*source)[3] - '0';
            trace.label = "CH" + std::to_string(*trace.channel);
        }
        if (const auto delay = field(header, "DELay")) {
            char* end = nullptr;
            const double seconds = std::strtod(delay->c_str(), &end);
            // Without a leading number strtod leaves `end` at the start; the origin then stays at
            // the first sample.
            if (end != delay->c_str() && std::isfinite(seconds)) {
                trace.timeOrigin = seconds;
                trace.originIsTrigger = true;
            }
        }
        if (const auto range = field(header, "RANGe")) {
            for (const auto& row : instrument::sensitivityRows) {
                if (*range == row.range)
                    trace.voltsPerDivision = row.fullScale / instrument::screenDivisionsVertical;
            }
        }
    }
    // A scale already present in the trace is kept when the header gives none.
    if (!trace.voltsPerDivision) trace.voltsPerDivision = fittedScale(trace.values);
    trace.settings = {{"file", std::filesystem::path(name).filename().string()}};
}

}  // namespace qv4200
