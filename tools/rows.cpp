#include "rows.h"

#include <cmath>

#include "quantity.h"

namespace qv4200 {
namespace {

using instrument::sensitivityRows;
using instrument::timebaseRows;

// The margin is relative to the table's value `b`, because a typed "200us" is computed as 200 *
// 1e-6 and may miss the table's 2e-4 in its last bits.
bool sameValue(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::fabs(b);
}

// How far apart two values above zero lie on the instrument's logarithmic steps.
double distance(double a, double b) {
    if (a <= 0.0 || b <= 0.0) return 0.0;
    return std::fabs(std::log(a / b));
}

const std::vector<std::string>& allTimebaseNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        n.reserve(timebaseRows.size());
        for (const auto& row : timebaseRows) n.push_back(typed(row.secondsPerDivision, "s"));
        return n;
    }();
    return names;
}

const std::vector<std::string>& allSensitivityNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        n.reserve(sensitivityRows.size());
        for (const auto& row : sensitivityRows) n.emplace_back(row.range);
        return n;
    }();
    return names;
}

}  // namespace

RowChoice chooseRow(double value, std::span<const double> values,
                    std::span<const std::string> names, std::string_view noun) {
    std::size_t nearest = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (sameValue(value, values[i])) return {static_cast<int>(i), {}};
        if (distance(value, values[i]) < distance(value, values[nearest])) nearest = i;
    }
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
    // Every row is a size above zero: no row is nearer to a negative one than another.
    if (!(value > 0.0)) {
        return {std::nullopt,
                "not " + std::string(noun) + ": give a value above 0; valid: " + list};
    }
    return {std::nullopt,
            "not " + std::string(noun) + "; valid: " + list + "; nearest: " + names[nearest]};
}

int timebaseRowCount() {
    return static_cast<int>(timebaseRows.size());
}
int sensitivityRowCount() {
    return static_cast<int>(sensitivityRows.size());
}

RowChoice timebaseRowFor(double secondsPerDivision) {
    // The values come from a separate list, which has to match timebaseRows row for row, as the
    // names are made from the latter.
    return chooseRow(secondsPerDivision, instrument::secondsPerDivision, allTimebaseNames(),
                     "a timebase");
}

RowChoice sensitivityRowFor(double voltsFullScale) {
    std::vector<double> values;
    values.reserve(sensitivityRows.size());
    for (const auto& row : sensitivityRows) values.push_back(row.fullScale);
    return chooseRow(voltsFullScale, values, allSensitivityNames(), "a sensitivity");
}

double timebaseSeconds(int row) {
    // A negative row turns into a huge index, so at() throws std::out_of_range for it just as for
    // one past the end.
    return timebaseRows.at(static_cast<std::size_t>(row)).secondsPerDivision;
}
double timebaseOffsetUnit(int row) {
    return timebaseRows.at(static_cast<std::size_t>(row)).offsetUnit;
}
double sensitivityFullScale(int row) {
    return sensitivityRows.at(static_cast<std::size_t>(row)).fullScale;
}
double sensitivityOffsetLimit(int row) {
    return sensitivityRows.at(static_cast<std::size_t>(row)).offsetLimit;
}
std::string timebaseName(int row) {
    return allTimebaseNames().at(static_cast<std::size_t>(row));
}
std::string sensitivityName(int row) {
    return allSensitivityNames().at(static_cast<std::size_t>(row));
}

std::optional<instrument::ProbeRows> probeRowsFor(int probe) {
    for (const auto& rows : instrument::probeRows) {
        if (rows.probe == probe) return rows;
    }
    return std::nullopt;
}

// Both ends are included; when `first` is greater than `last` the list is empty.
std::string sensitivityNames(int first, int last) {
    std::string list;
    for (int row = first; row <= last; ++row)
        list += (list.empty() ? "" : " ") + sensitivityName(row);
    return list;
}

std::string timebaseNames(std::span<const int> rows) {
    std::string list;
    for (int row : rows) list += (list.empty() ? "" : " ") + timebaseName(row);
    return list;
}

bool isNoValue(double value) {
    // The magnitude is compared, so a negative no-value is recognised too.
    return !std::isfinite(value) || std::fabs(value) >= instrument::noValue;
}

// Names depend on the unit, so they are made anew at each call; chooseRow copies what it needs
// into its error text. `ranges` must not be empty.
RowChoice meterRangeFor(std::span<const instrument::MeterRange> ranges, double value,
                        std::string_view unit) {
    std::vector<double> values;
    std::vector<std::string> names;
    for (const auto& range : ranges) {
        values.push_back(range.value);
        names.push_back(typed(range.value, unit));
    }
    return chooseRow(value, values, names, "a range of this function");
}

}  // namespace qv4200
