// Display format, averaging, FFT, operating mode and menu language.
#include "commands.h"
#include "setting_handlers.h"

namespace qvsim {

namespace {

using namespace field;

constexpr CommandEntry table[] = {
    {"DISPlay:TRACe:FORMat", setKeyword<&Settings::displayFormat, displayFormatKeywords>,
     keyword<&Settings::displayFormat, displayFormatKeywords>},
    {"DISPlay:TRACe:XY:XDEFine", setSource<&Settings::xSource>, source<&Settings::xSource>},
    {"DISPlay:TRACe:XY:YDEFine", setSource<&Settings::ySource>, source<&Settings::ySource>},
    {"AVERage:TYPE", setKeyword<&Settings::averagingType, averagingTypeKeywords>,
     keyword<&Settings::averagingType, averagingTypeKeywords>},
    {"AVERage[:STATe]", setBoolean<&Settings::averaging>, boolean<&Settings::averaging>},
    // Averaging counts are numbers, but only those of the table.
    {"AVERage:COUNt", setIndexOf<&Settings::averagingCount, averagingCounts>,
     valueAt<&Settings::averagingCount, averagingCounts>},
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
