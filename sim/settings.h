// Every setting the instrument holds, with the keyword tables its commands accept and
// the values it takes after "*RST" (the defaults below).
#ifndef QVSIM_SETTINGS_H
#define QVSIM_SETTINGS_H

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qvsim {

using KeywordTable = std::span<const std::string_view>;

inline constexpr std::array<std::string_view, 3> inputCouplingKeywords{"AC", "DC", "GRO"};
inline constexpr std::array<int, 4> probeFactors{1, 10, 100, 1000};
// The largest vertical offset each of the 18 range rows allows, in volts.
inline constexpr std::array<double, 18> offsetLimits{
    0.08, 0.08, 0.4, 0.4, 2.0, 2.0, 2.5, 12.5, 12.5, 64, 64, 64, 640, 640, 640, 6400, 6400, 6400};
inline constexpr std::array<std::string_view, 2> displayFormatKeywords{"A", "XY"};
inline constexpr std::array<std::string_view, 2> averagingTypeKeywords{"ENV", "NORM"};
inline constexpr std::array<std::string_view, 2> displayModeKeywords{"NORM", "ENV"};
inline constexpr std::array<int, 5> averagingCounts{0, 2, 4, 16, 64};
inline constexpr std::array<std::string_view, 4> fftWindowKeywords{"RECT", "HAMM", "HANN", "BLAC"};
inline constexpr std::array<std::string_view, 2> fftScaleKeywords{"LIN", "LOG"};
inline constexpr std::array<std::string_view, 4> operatingModeKeywords{"SCOP", "ANALYS", "REC",
                                                                       "MULT"};
inline constexpr std::array<std::string_view, 5> languageKeywords{"ENG", "FRE", "GER", "SPA",
                                                                  "ITA"};
inline constexpr std::array<std::string_view, 2> slopeKeywords{"NEG", "POS"};
inline constexpr std::array<std::string_view, 2> triggerCouplingKeywords{"AC", "DC"};
inline constexpr std::array<std::string_view, 5> triggerTypeKeywords{"EDGE", "PUL", "DEL", "EVEN",
                                                                     "TV"};
inline constexpr std::array<std::string_view, 3> pulseTypeKeywords{"EQU", "SUP", "INF"};
inline constexpr std::array<std::string_view, 2> videoPolarityKeywords{"POS", "NEG"};
inline constexpr std::array<std::string_view, 2> videoStandardKeywords{"525", "625"};
inline constexpr std::array<std::string_view, 3> hardcopyPortKeywords{"SER", "CENT", "NET"};
inline constexpr std::array<std::string_view, 8> hardcopyLanguageKeywords{
    "IBM", "EPS", "CAN", "PCL", "DPU", "POST", "BMP", "GIF"};
inline constexpr int hardcopyBmp = 6;
inline constexpr std::array<std::string_view, 1> dataFormatKeywords{"INT"};

// Value ranges of the numeric settings, both ends included.
struct Limits {
    double minimum, maximum;
};
inline constexpr Limits triggerLevelLimits{-800.0, 800.0};
inline constexpr Limits holdoffLimits{4e-8, 30.0};
inline constexpr Limits pulseWidthLimits{2e-8, 20.0};
inline constexpr Limits delayLimits{4e-8, 16.0};
inline constexpr Limits eventCountLimits{3, 16384};
inline constexpr Limits hysteresisLimits{0, 3};
inline constexpr Limits videoLineLimits{1, 625};
inline constexpr Limits cursorLimits{0.0, 2000.0};
inline constexpr Limits voltCursorLimits{-1e6, 1e6};
// The horizontal offset, in divisions of the timebase.
inline constexpr Limits horizontalOffsetDivisions{-10.0, 25.0};

struct ChannelSettings {
    bool displayed = false;
    int coupling = 1;  // index of inputCouplingKeywords
    int probe = 1;     // 1, 10, 100, 1000
    int rangeRow = 8;  // "8V"
    double offset = 0.0;
    bool bandwidthAuto = true;
};

struct MeterInputSettings {
    int coupling = 1;  // index of meterCouplingKeywords (DC)
    bool autoRange = true;
    int voltRange = 1;  // index of voltRangeKeywords
};

struct Settings {
    std::array<ChannelSettings, 4> channels{};
    // Timebase and display.
    int timebaseRow = 18;  // 1 ms per division
    double horizontalOffset = 0.0;
    int displayFormat = 0;
    int xSource = 1, ySource = 2;
    int averagingType = 1;
    bool averaging = false;
    int averagingCount = 3;  // index of averagingCounts
    int displayMode = 0;
    bool fft = false;
    int fftWindow = 0;
    int fftScale = 0;
    int operatingMode = 0;
    int language = 0;
    bool dataInformation = false;  // "FORM:DINT": text-header records when on
    // Trigger.
    int triggerSource = 1;
    int triggerSlope = 1;
    double triggerLevel = 0.0;
    double holdoff = 4e-8;
    int hysteresis = 0;
    int triggerCoupling = 1;
    bool triggerHighPass = false, triggerLowPass = false;
    bool autoTrigger = true;
    int triggerType = 0;  // index of triggerTypeKeywords
    bool running = true;
    int pulseType = 0;
    double pulseWidth = 1e-6;
    int armSource = 1;
    int armSlope = 1;
    double armLevel = 0.0;
    int armCoupling = 1;
    bool armHighPass = false, armLowPass = false;
    double delay = 1e-6;
    int eventCount = 3;
    int videoLine = 1;
    int videoPolarity = 1;
    int videoStandard = 1;
    // Cursors; time positions in seconds from the screen's left edge.
    int cursorReference = 1;
    bool cursors = false;
    bool phaseCursors = false;
    std::array<double, 3> timeCursors{1e-3, 9e-3, 5e-3};
    std::array<double, 3> voltCursors{0.0, 0.0, 0.0};
    bool cursorAuto = true;  // voltage cursors follow the trace at the time cursors
    // Hardcopy.
    int hardcopyPort = 0;      // index of hardcopyPortKeywords, or -1 for a file
    std::string hardcopyFile;  // the file a hardcopy to a file is written to
    int hardcopyLanguage = hardcopyBmp;
    bool hardcopyColour = false;
    // Multimeter.
    int meterFunction = 0;  // index of meterFunctionKeywords
    std::array<MeterInputSettings, 4> meterInputs{};
    int ohmRange = 2;
    int capaRange = 2;

    // The settings after "*RST": the values above, with channels 1 and 2 displayed.
    static Settings defaults();
};

// The setup block of "SYST:SET?" and of setup files: exactly this many bytes, opaque to
// the controller (binary, it may hold any byte value).
inline constexpr std::size_t setupDataSize = 1024;
std::array<std::uint8_t, setupDataSize> encodeSetup(const Settings& settings);
// The settings a setup block holds; nothing when it is not one (size, marker, check
// sum) or when any value is outside what the instrument accepts.
std::optional<Settings> decodeSetup(std::span<const std::uint8_t> data);

// Whether every value lies within the tables and ranges above.
bool valid(const Settings& settings);

}  // namespace qvsim

#endif  // QVSIM_SETTINGS_H
