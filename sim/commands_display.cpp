// Display format, averaging, FFT, operating mode and menu language.
#include <algorithm>

#include "commands.h"
#include "errors.h"
#include "setting_handlers.h"

namespace qvsim {

namespace {

using namespace field;

// Averaging counts are numbers, but only those of the table.
void setAveragingCount(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    // The range check refuses numbers outside 0 to 64; those inside it still have to be found in
    // the table below.
    std::optional<int> v = args::integer(m, c, 0, {0, 64});
    if (!v) return;
    auto it = std::find(averagingCounts.begin(), averagingCounts.end(), *v);
    if (it == averagingCounts.end()) {
        m.status.error(errors::dataOutOfRange);
        return;
    }
    // The setting holds the position in averagingCounts, not the count itself: the third entry is
    // stored as 2. Code that needs the count must look it up, as averagingCount does.
    m.settings.averagingCount = int(it - averagingCounts.begin());
}

void averagingCount(Model& m, const Call& c) {
    if (args::count(m, c, 0))
        reply::integer(c, averagingCounts[std::size_t(m.settings.averagingCount)]);
}

// Apart from the averaging count, these settings need no handlers of their own: templates are
// instantiated with the Settings member to use. The set and query forms of a keyword entry must
// name the same member and the same keyword table, or a client would read back a different word
// from the one it sent. A new setting of these kinds needs just a member and a line here.
constexpr CommandEntry table[] = {
    {"DISPlay:TRACe:FORMat", setKeyword<&Settings::displayFormat, displayFormatKeywords>,
     keyword<&Settings::displayFormat, displayFormatKeywords>},
    {"DISPlay:TRACe:XY:XDEFine", setSource<&Settings::xSource>, source<&Settings::xSource>},
    {"DISPlay:TRACe:XY:YDEFine", setSource<&Settings::ySource>, source<&Settings::ySource>},
    {"AVERage:TYPE", setKeyword<&Settings::averagingType, averagingTypeKeywords>,
     keyword<&Settings::averagingType, averagingTypeKeywords>},
    {"AVERage[:STATe]", setBoolean<&Settings::averaging>, boolean<&Settings::averaging>},
    {"AVERage:COUNt", setAveragingCount, averagingCount},
    {"DISPlay:TRACe:MODE", setKeyword<&Settings::displayMode, displayModeKeywords>,
     keyword<&Settings::displayMode, displayModeKeywords>},
    {"CALCulate:TRANsform:FREQuency[:STATe]", setBoolean<&Settings::fft>, boolean<&Settings::fft>},
    {"CALCulate:TRANsform:FREQuency:WINDow", setKeyword<&Settings::fftWindow, fftWindowKeywords>,
     keyword<&Settings::fftWindow, fftWindowKeywords>},
    {"DISPlay:TRACe:Y:SPACing", setKeyword<&Settings::fftScale, fftScaleKeywords>,
     keyword<&Settings::fftScale, fftScaleKeywords>},
    {"DEVice:MODe", setKeyword<&Settings::operatingMode, operatingModeKeywords>,
     keyword<&Settings::operatingMode, operatingModeKeywords>},
    {"SYSTem:LANGuage", setKeyword<&Settings::language, languageKeywords>,
     keyword<&Settings::language, languageKeywords>},
};

}  // namespace

std::span<const CommandEntry> displayCommands() {
    return table;
}

}  // namespace qvsim
