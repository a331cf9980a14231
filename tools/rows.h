// The instrument's tables as the tool offers them: a user names a value ("200us", "4V",
// "400mV" on the multimeter), the driver takes its row. Everything comes from the
// shared instrument tables.
#ifndef QV4200_TOOL_ROWS_H
#define QV4200_TOOL_ROWS_H

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dvQV4200/instrument_tables.h"

namespace qv4200 {

struct RowChoice {
    std::optional<int> row;
    std::string error;  // "not a timebase; valid: ...; nearest: ..."
};

// The row whose value equals `value`, or an error that lists the valid values and names
// the nearest one. `names` are as a user types them.
RowChoice chooseRow(double value, std::span<const double> values,
                    std::span<const std::string> names, std::string_view noun);

int timebaseRowCount();
int sensitivityRowCount();
RowChoice timebaseRowFor(double secondsPerDivision);
RowChoice sensitivityRowFor(double voltsFullScale);

double timebaseSeconds(int row);     // per division
double timebaseOffsetUnit(int row);  // the unit of the driver's horizontal offset
double sensitivityFullScale(int row);
double sensitivityOffsetLimit(int row);
std::string timebaseName(int row);     // "200us"
std::string sensitivityName(int row);  // "1.6V"

// The sensitivity rows a probe factor allows, or nothing for a factor the instrument
// does not have.
std::optional<instrument::ProbeRows> probeRowsFor(int probe);

// Names of rows first..last, separated by blanks.
std::string sensitivityNames(int first, int last);
std::string timebaseNames(std::span<const int> rows);

// Whether a value the instrument answered stands for none: its no-value (no measurement,
// an overload) or not a finite number at all.
bool isNoValue(double value);

// A fixed multimeter range given in base units: its row in `ranges`.
RowChoice meterRangeFor(std::span<const instrument::MeterRange> ranges, double value,
                        std::string_view unit);

}  // namespace qv4200

#endif
