#include "writers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "errors.h"
#include "output_file.h"
#include "plugins.h"
#include "rows.h"
#include "text.h"

namespace qv4200 {
namespace {

// The longest trace sets the row count; with no traces it is 0, so the row loops do not run.
std::size_t rowsOf(const Acquisition& a) {
    std::size_t rows = 0;
    for (const Trace& t : a.traces) rows = std::max(rows, t.values.size());
    return rows;
}

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& text) {
    // Text without special characters passes unchanged. Otherwise the field is wrapped in quotes
    // and inner quotes are doubled: a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string settingsText(const std::vector<Setting>& settings) {
    std::string out;
    for (const auto& [name, value] : settings)
        out.append(out.empty() ? "" : ", ").append(name).append(" ").append(value);
    return out;
}

void writeNumber(FILE* out, double value, int digits) {
    // A failed write stays on the stream's error flag; committing the file reports it.
    if (!isNoValue(value)) (void)std::fprintf(out, "%.*g", digits, value);
}

// The format of `path` by its extension; a usage error for an unknown one.
OutputFormat formatOf(const std::string& path) {
    if (path == "-" || endsWithIgnoringCase(path, ".csv")) return OutputFormat::Csv;
    if (endsWithIgnoringCase(path, ".json")) return OutputFormat::Json;
    if (endsWithIgnoringCase(path, ".npy")) return OutputFormat::Npy;
    if (endsWithIgnoringCase(path, ".h5") || endsWithIgnoringCase(path, ".hdf5"))
        return OutputFormat::Hdf5;
    // A device or a pipe without an extension (/dev/null, a FIFO) takes CSV, as "-" does.
    if (isStream(path)) return OutputFormat::Csv;
    throw ToolError(exitUsage, "-o " + path +
                                   ": give a file ending in .csv, .json, .npy or .h5, "
                                   "or - for CSV on standard output");
}

}  // namespace

OutputFormat checkedOutput(const std::string& path, bool force) {
    const OutputFormat format = formatOf(path);
    if (path != "-") refuseExisting(path, force);
    return format;
}

void writeAcquisition(const std::string& path, const Acquisition& acquisition, bool force) {
    // The file itself is refused by OutputFile when it exists.
    const OutputFormat format = formatOf(path);
    if (path == "-") {
        writeCsv(stdout, acquisition);
        if (std::fflush(stdout) != 0)
            throw ToolError(exitInstrument,
                            "cannot write standard output: " + std::string(std::strerror(errno)));
        return;
    }
    OutputFile file(path, force);
    switch (format) {
        case OutputFormat::Csv:
            writeCsv(file.stream(), acquisition);
            break;
        case OutputFormat::Json:
            writeJson(file.stream(), acquisition);
            break;
        case OutputFormat::Npy:
            writeNpy(file.stream(), acquisition);
            break;
        case OutputFormat::Hdf5:
            // Nothing is written to the stream yet; HDF5 writes the file by path.
            (void)std::fflush(file.stream());
            writeHdf5(file.temporaryPath().string(), acquisition);
            break;
    }
    file.commit();
}

void writeCsv(FILE* out, const Acquisition& a) {
    // A failed write stays on the stream's error flag; committing the file reports it.
    (void)std::fprintf(out, "# qv4200 acquisition\n");
    (void)std::fprintf(out, "# instrument: %s\n", a.identity.c_str());
    (void)std::fprintf(out, "# resource: %s\n", a.resource.c_str());
    (void)std::fprintf(out, "# acquired: %s\n", a.acquiredAt.c_str());
    (void)std::fprintf(out, "# simulated: %s\n", a.simulated ? "yes" : "no");
    if (!a.settings.empty())
        (void)std::fprintf(out, "# settings: %s\n", settingsText(a.settings).c_str());
    for (const Trace& t : a.traces) {
        (void)std::fprintf(out,
                           "# %s: %s%ssample interval %.9g s, time of sample 0 %.9g s from the %s, "
                           "clipped %s\n",
                           t.label.c_str(), settingsText(t.settings).c_str(),
                           t.settings.empty() ? "" : ", ", t.sampleInterval, t.timeOrigin,
                           t.originName(), t.clipped ? "yes" : "no");
    }
    const bool common = a.commonTimeAxis();
    std::string header;
    for (const Trace& t : a.traces) {
        if (!common || header.empty()) {
            header += std::string(header.empty() ? "" : ",") +
                      csvField(common ? "time_s" : "time_" + t.label + "_s");
        }
        header += "," + csvField(t.label + "_" + t.unit);
    }
    // A failed write stays on the stream's error flag; committing the file reports it.
    (void)std::fprintf(out, "%s\n", header.c_str());
    const std::size_t rows = rowsOf(a);
    for (std::size_t i = 0; i < rows; ++i) {
        bool first = true;
        for (const Trace& t : a.traces) {
            if (!common || first) {
                // A failed write stays on the stream's error flag; committing the file reports it.
                if (!first) (void)std::fputc(',', out);
                if (i < t.values.size() || common) writeNumber(out, t.time(i), 12);
            }
            (void)std::fputc(',', out);
            if (i < t.values.size()) writeNumber(out, t.values[i], 9);
            first = false;
        }
        (void)std::fputc('\n', out);
    }
}

void writeJson(FILE* out, const Acquisition& a) {
    using nlohmann::json;
    auto settings = [](const std::vector<Setting>& list) {
        json object = json::object();
        for (const auto& [name, value] : list) object[name] = value;
        return object;
    };
    json traces = json::array();
    for (const Trace& t : a.traces) {
        json trace{{"label", t.label},
                   {"channel", t.channel ? json(*t.channel) : json(nullptr)},
                   {"unit", t.unit},
                   {"sample_interval_s", t.sampleInterval},
                   {"time_origin_s", t.timeOrigin},
                   {"time_origin_relative_to", t.originName()},
                   {"volts_per_division", t.voltsPerDivision ? json(*t.voltsPerDivision) : json()},
                   {"settings", settings(t.settings)},
                   {"clipped", t.clipped},
                   {"values", t.values}};
        traces.push_back(std::move(trace));
    }
    const json document{{"instrument", a.identity},         {"resource", a.resource},
                        {"acquired", a.acquiredAt},         {"simulated", a.simulated},
                        {"settings", settings(a.settings)}, {"traces", traces}};
    const std::string text = document.dump(1) + "\n";
    // A failed write stays on the stream's error flag; committing the file reports it.
    (void)std::fwrite(text.data(), 1, text.size(), out);
}

void writeNpy(FILE* out, const Acquisition& a) {
    if (!a.commonTimeAxis()) {
        throw ToolError(exitUsage,
                        "the traces have different time axes, which one .npy array "
                        "cannot hold; write .csv, .json or .h5");
    }
    const std::size_t rows = rowsOf(a);
    const std::size_t columns = 1 + a.traces.size();
    std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                         std::to_string(rows) + ", " + std::to_string(columns) + "), }";
    // Magic (6), version (2), header length (2), header: a multiple of 64 bytes, ending
    // in a line feed.
    const std::size_t total = (10 + header.size() + 1 + 63) / 64 * 64;
    header.append(total - 10 - header.size() - 1, ' ');
    header += '\n';
    const unsigned char preamble[10] = {0x93,
                                        'N',
                                        'U',
                                        'M',
                                        'P',
                                        'Y',
                                        1,
                                        0,
                                        static_cast<unsigned char>(header.size() & 0xFF),
                                        static_cast<unsigned char>(header.size() >> 8)};
    // A failed write stays on the stream's error flag; committing the file reports it.
    (void)std::fwrite(preamble, 1, sizeof preamble, out);
    (void)std::fwrite(header.data(), 1, header.size(), out);
    const Trace* axis = a.traces.empty() ? nullptr : &a.traces.front();
    std::vector<double> row(columns);
    for (std::size_t i = 0; i < rows; ++i) {
        row[0] = axis ? axis->time(i) : 0.0;
        for (std::size_t k = 0; k < a.traces.size(); ++k) {
            const auto& values = a.traces[k].values;
            row[k + 1] = i < values.size() ? values[i] : std::numeric_limits<double>::quiet_NaN();
        }
        static_assert(std::numeric_limits<double>::is_iec559 &&
                      std::endian::native == std::endian::little);  // '<f8'
        (void)std::fwrite(row.data(), sizeof(double), row.size(), out);
    }
}

}  // namespace qv4200
