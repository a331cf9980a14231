#include "record_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "errors.h"
#include "dvQV4200/instrument_tables.h"
#include "quantity.h"
#include "record.h"
#include "rows.h"
#include "text.h"

namespace qv4200 {
namespace {

// No trace file is longer than the driver's record buffer.
constexpr std::size_t largestTraceFile = 10300;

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

Trace readPcTraceFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw ToolError(exitInstrument, path + ": no such trace file");
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes;
    bytes.resize(largestTraceFile + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) throw ToolError(exitInstrument, path + ": cannot be read");
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > largestTraceFile)
        throw ToolError(exitInstrument, path + ": longer than any trace file");
    std::string why;
    const std::optional<acquire::Record> record = acquire::decodeRecord(bytes, why);
    if (!record) throw ToolError(exitInstrument, path + ": " + why);
    Trace t;
    t.channel = record->channel;
    t.label = t.channel ? "CH" + std::to_string(*t.channel)
                        : std::filesystem::path(path).filename().string();
    t.values = record->volts;
    t.sampleInterval = record->sampleInterval;
    t.voltsPerDivision = record->voltsPerDivision();
    t.clipped = record->layout == acquire::Record::Layout::TextHeader && record->clipped();
    // A text header says where its record lay; a fixed header does not.
    t.originIsTrigger = record->layout == acquire::Record::Layout::TextHeader;
    t.timeOrigin = t.originIsTrigger ? record->delay : 0.0;
    if (t.originIsTrigger) t.offset = record->offset;
    const RowChoice row = timebaseRowFor(record->secondsPerDivision());
    t.settings = {{"file", std::filesystem::path(path).filename().string()},
                  {"timebase", (row.row ? timebaseName(*row.row) : typed(record->secondsPerDivision(), "s")) +
                                   "/div"}};
    if (record->rangeName) t.settings.emplace_back("range", *record->rangeName);
    if (record->probe) t.settings.emplace_back("probe", "x" + std::to_string(*record->probe));
    if (record->coupling) t.settings.emplace_back("coupling", lowered(*record->coupling));
    return t;
}

void describeInstrumentFile(Trace& trace, const std::string& name) {
    trace.label = std::filesystem::path(name).filename().string();
    trace.timeOrigin = 0.0;
    trace.originIsTrigger = false;
    trace.voltsPerDivision = fittedScale(trace.values);
    trace.settings = {{"file", trace.label}};
}

}  // namespace qv4200
