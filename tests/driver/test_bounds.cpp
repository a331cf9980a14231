// The bounds of every parameter that picks a row of one of the driver's tables (a
// keyword, a command, a range row) or a channel: each call goes out with its exact bytes
// at the first and at the last valid value, and one past either end is refused with the
// documented status before any traffic. A table that gains or loses a row without its
// check, or a check that no longer matches its table, fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "config_bench.h"
#include "driver_session.h"

namespace {

using qvtest::Bench;
using qvtest::TrigModeGuard;

// One parameter: the call with every other parameter at a valid value, its valid range,
// the status one past either end returns, and the bytes at each end.
struct Bound {
    const char* what;
    std::function<ViStatus(ViSession, ViInt16)> call;
    ViInt16 first;
    ViInt16 last;
    ViStatus refused;
    std::string sentAtFirst;
    std::string sentAtLast;
};

// What a failing case shows of itself.
void PrintTo(const Bound& bound, std::ostream* out) {
    *out << bound.what;
}

const std::string esr = "*ESR?\r";

// ---- The commands each call sends, with the keyword of the parameter under test ----

std::string vertical(const std::string& channel, const std::string& coupling,
                     const std::string& range, const std::string& probe) {
    return "DISP:TRAC:Y:PDIV" + channel + " 1\rDISP:TRAC:STAT" + channel + " 1\rINP" + channel +
           ":COUP " + coupling + "\rSENS:BAND" + channel + ":AUTO 1\rVOLT" + channel +
           ":RANG:PTP " + range + "\rVOLT" + channel + ":RANG:OFFS 0\rDISP:TRAC:Y:PDIV" + channel +
           " " + probe + "\r" + esr;
}

std::string xyDisplay(const std::string& format, const std::string& x, const std::string& y) {
    return "DISP:TRAC:FORM " + format + ";XY:XDEF INT" + x + ";YDEF INT" + y + "\r" + esr;
}

std::string waveformDisplay(const std::string& type, const std::string& count,
                            const std::string& mode) {
    return "AVER:TYPE " + type + "\rAVER 1\rDISP:TRAC:MODE " + mode + "\rAVER:COUN " + count +
           "\r" + esr;
}

std::string fft(const std::string& window, const std::string& scale) {
    return "CALC:TRAN:FREQ 1\rCALC:TRAN:FREQ:WIND " + window + "\rDISP:TRAC:Y:SPAC " + scale +
           "\r" + esr;
}

// The edge trigger in automatic mode.
std::string edge(const std::string& source, const std::string& slope, const std::string& hysteresis,
                 const std::string& coupling, const std::string& arming = "TRIG:SEQ1:ATRIG 1\r") {
    return "TRIG:SOUR INT" + source + "\rTRIG:SEQ1:SLOP " + slope +
           "\rTRIG:LEV 0\rTRIG:HOLD 4e-08\rTRIG:HYST " + hysteresis + "\r" + coupling + esr +
           arming + esr;
}

// The delayed trigger; the automatic mode adds no arming tail.
std::string delayed(const std::string& source, const std::string& slope,
                    const std::string& coupling, const std::string& hysteresis) {
    return "ARM:SOUR INT" + source + "\rARM:SLOP " + slope + "\rARM:LEV 0\rTRIG:SEQ3:DEL 4e-08\r" +
           coupling + "TRIG:HOLD 4e-08\rTRIG:HYST " + hysteresis + "\r" + esr;
}

std::string video(const std::string& standard, const std::string& polarity) {
    return "TRIG:VID:LINE:SEL 1\rTRIG:VID:SSIG " + polarity +
           "\rTRIG:HOLD 4e-08\rTRIG:VID:FIEL:FORM:LPFR " + standard + "\r" + esr;
}

std::string cursors(const std::string& reference, const std::string& state) {
    return "DISP:CURS:REF INT" + reference + "\r" + state + "DISP:CURS:AUTO:STAT 1\r" + esr;
}
const std::string cursorsOff = "DISP:CURS:STAT OFF;PHASE:STAT OFF\r";
const std::string phaseCursors =
    "DISP:CURS:STAT OFF;PHASE:STAT ON\rDISP:CURS:TIME1:POS 0\rDISP:CURS:TIME2:POS 0\r"
    "DISP:CURS:TIME3:POS 0\r";

std::string readCursorsOf(const std::string& reference) {
    return "DISP:CURS:REF INT" + reference +
           "\rDISP:CURS:TIME1:POS?\rDISP:CURS:TIME2:POS?\rDISP:CURS:PHAS:STAT?\r"
           "DISP:CURS:TIME3:POS?\rDISP:CURS:VOLT3:POS?\rDISP:CURS:VOLT1:POS?\r"
           "DISP:CURS:VOLT2:POS?\r" +
           esr;
}

std::string measurement(const std::string& reference, const std::string& query) {
    return "DISP:CURS:REF INT" + reference + "\r" + query + esr;
}

std::string hardcopy(const std::string& destination, const std::string& language) {
    return "HCOP:DEST \"" + destination + "\"\rHCOP:DEV:LANG " + language + "; COL 0\r" + esr;
}

std::string meter(const std::string& input, const std::string& function,
                  const std::string& coupling, const std::string& range) {
    return "FUNC " + function + "\rINP" + input + ":DMM:COUP " + coupling + "\rRANG" + input +
           ":AUTO 0\r" + range + esr;
}

// ---- The calls, every other parameter valid -------------------------------------------

ViStatus verticalWith(ViSession vi, ViInt16 channel, ViInt16 coupling, ViInt16 sensitivity) {
    // Probe factor 1 allows rows 0 to 11, 1000 rows 9 to 17.
    const ViInt16 probe = sensitivity > 11 ? 1000 : 1;
    return dvQV4200_verticalSetup(vi, channel, VI_TRUE, coupling, probe, sensitivity, 0.0, VI_TRUE);
}

ViStatus edgeWith(ViSession vi, ViInt16 source, ViInt16 slope, ViInt16 coupling, ViInt16 mode,
                  ViInt16 hysteresis) {
    return dvQV4200_setGeneralTrigger(vi, source, static_cast<ViBoolean>(slope), coupling,
                                      hysteresis, mode, 0.0, 4e-8);
}

ViStatus delayedWith(ViSession vi, ViInt16 source, ViInt16 slope, ViInt16 coupling,
                     ViInt16 hysteresis) {
    return dvQV4200_setDelayedTrigger(vi, source, static_cast<ViBoolean>(slope), coupling,
                                      hysteresis, 0.0, 4e-8, 4e-8);
}

ViStatus cursorsWith(ViSession vi, ViInt16 mode, ViInt16 reference) {
    return dvQV4200_setCursors(vi, mode, reference, VI_FALSE, 0.0, 0.0, 0.0);
}

ViStatus measureWith(ViSession vi, ViInt16 measurement, ViInt16 reference, ViInt16 second) {
    ViReal64 value = 0;
    return dvQV4200_readMeasurement(vi, measurement, reference, &value, second);
}

ViStatus hardcopyWith(ViSession vi, ViInt16 language, ViInt16 destination) {
    ViChar name[] = "SCREEN01";
    return dvQV4200_setHardcopy(vi, language, destination, name, VI_FALSE);
}

ViStatus meterWith(ViSession vi, ViInt16 input, ViInt16 function, ViInt16 coupling, ViInt16 volt,
                   ViInt16 ohm, ViInt16 capa) {
    return dvQV4200_Meterconfig(vi, input, function, coupling, VI_FALSE, volt, ohm, capa);
}

const std::vector<Bound>& bounds() {
    static const std::vector<Bound> table = {
        // Vertical channel setup
        {"verticalSetup channel", [](ViSession vi, ViInt16 v) { return verticalWith(vi, v, 1, 0); },
         1, 4, VI_ERROR_PARAMETER2, vertical("1", "DC", "20mV", "1"),
         vertical("4", "DC", "20mV", "1")},
        {"verticalSetup coupling", [](ViSession vi, ViInt16 v) { return verticalWith(vi, 1, v, 0); },
         0, 2, VI_ERROR_PARAMETER4, vertical("1", "AC", "20mV", "1"),
         vertical("1", "GRO", "20mV", "1")},
        {"verticalSetup sensitivity",
         [](ViSession vi, ViInt16 v) { return verticalWith(vi, 1, 1, v); }, 0, 17,
         VI_ERROR_PARAMETER6, vertical("1", "DC", "20mV", "1"), vertical("1", "DC", "8kV", "1000")},
        // Timebase and XY display
        {"horizontalSetup timebase",
         [](ViSession vi, ViInt16 v) { return dvQV4200_horizontalSetup(vi, v, 0.0); }, 0, 34,
         VI_ERROR_PARAMETER2, "DISP:TRAC:X:PDIV 1E-9\rSWE:OFFS:TIME 0\r" + esr,
         "DISP:TRAC:X:PDIV 200\rSWE:OFFS:TIME 0\r" + esr},
        {"horizontalDisplay format",
         [](ViSession vi, ViInt16 v) { return dvQV4200_horizontalDisplay(vi, v, 1, 1); }, 0, 1,
         VI_ERROR_PARAMETER2, xyDisplay("A", "1", "1"), xyDisplay("XY", "1", "1")},
        {"horizontalDisplay x source",
         [](ViSession vi, ViInt16 v) { return dvQV4200_horizontalDisplay(vi, 0, v, 1); }, 1, 4,
         VI_ERROR_PARAMETER3, xyDisplay("A", "1", "1"), xyDisplay("A", "4", "1")},
        {"horizontalDisplay y source",
         [](ViSession vi, ViInt16 v) { return dvQV4200_horizontalDisplay(vi, 0, 1, v); }, 1, 4,
         VI_ERROR_PARAMETER4, xyDisplay("A", "1", "1"), xyDisplay("A", "1", "4")},
        // Display, averaging, FFT and operating mode
        {"setWaveformDisplay type",
         [](ViSession vi, ViInt16 v) { return dvQV4200_setWaveformDisplay(vi, v, 0, 0, VI_TRUE); },
         0, 1, VI_ERROR_PARAMETER2, waveformDisplay("ENV", "0", "NORM"),
         waveformDisplay("NORM", "0", "NORM")},
        {"setWaveformDisplay count",
         [](ViSession vi, ViInt16 v) { return dvQV4200_setWaveformDisplay(vi, 0, v, 0, VI_TRUE); },
         0, 4, VI_ERROR_PARAMETER3, waveformDisplay("ENV", "0", "NORM"),
         waveformDisplay("ENV", "64", "NORM")},
        {"setWaveformDisplay mode",
         [](ViSession vi, ViInt16 v) { return dvQV4200_setWaveformDisplay(vi, 0, 0, v, VI_TRUE); },
         0, 1, VI_ERROR_PARAMETER4, waveformDisplay("ENV", "0", "NORM"),
         waveformDisplay("ENV", "0", "ENV")},
        {"FFT window",
         [](ViSession vi, ViInt16 v) { return dvQV4200_FFT(vi, VI_TRUE, v, VI_FALSE); }, 0, 3,
         VI_ERROR_PARAMETER3, fft("RECT", "LIN"), fft("BLAC", "LIN")},
        {"FFT scale",
         [](ViSession vi, ViInt16 v) {
             return dvQV4200_FFT(vi, VI_TRUE, 0, static_cast<ViBoolean>(v));
         },
         0, 1, VI_ERROR_PARAMETER4, fft("RECT", "LIN"), fft("RECT", "LOG")},
        {"setOptionDisplay mode",
         [](ViSession vi, ViInt16 v) { return dvQV4200_setOptionDisplay(vi, v, 0); }, 0, 3,
         VI_ERROR_PARAMETER3, "DEV:MOD SCOP\rSYST:LANG ENG\r" + esr,
         "DEV:MOD MULT\rSYST:LANG ENG\r" + esr},
        {"setOptionDisplay language",
         [](ViSession vi, ViInt16 v) { return dvQV4200_setOptionDisplay(vi, 0, v); }, 0, 4,
         VI_ERROR_PARAMETER5, "DEV:MOD SCOP\rSYST:LANG ENG\r" + esr,
         "DEV:MOD SCOP\rSYST:LANG ITA\r" + esr},
        // Edge trigger
        {"setGeneralTrigger source",
         [](ViSession vi, ViInt16 v) { return edgeWith(vi, v, 0, 0, DVQV4200_TRIG_MODE_AUTO, 0); },
         0, 3, VI_ERROR_PARAMETER2, edge("1", "NEG", "0", "TRIG:COUP AC\r"),
         edge("4", "NEG", "0", "TRIG:COUP AC\r")},
        {"setGeneralTrigger slope",
         [](ViSession vi, ViInt16 v) { return edgeWith(vi, 0, v, 0, DVQV4200_TRIG_MODE_AUTO, 0); },
         0, 1, VI_ERROR_PARAMETER3, edge("1", "NEG", "0", "TRIG:COUP AC\r"),
         edge("1", "POS", "0", "TRIG:COUP AC\r")},
        {"setGeneralTrigger coupling",
         [](ViSession vi, ViInt16 v) { return edgeWith(vi, 0, 0, v, DVQV4200_TRIG_MODE_AUTO, 0); },
         0, 3, VI_ERROR_PARAMETER4, edge("1", "NEG", "0", "TRIG:COUP AC\r"),
         edge("1", "NEG", "0", "TRIG:FILT:LPAS 1\r")},
        {"setGeneralTrigger mode", [](ViSession vi, ViInt16 v) { return edgeWith(vi, 0, 0, 0, v, 0); },
         0, 2, VI_ERROR_PARAMETER7,
         edge("1", "NEG", "0", "TRIG:COUP AC\r", "TRIG:SEQ1:ATRIG 0\rINIT:CONT:NAME EDGE,1\r"),
         edge("1", "NEG", "0", "TRIG:COUP AC\r", "INIT:NAME EDGE\r")},
        {"setGeneralTrigger hysteresis",
         [](ViSession vi, ViInt16 v) { return edgeWith(vi, 0, 0, 0, DVQV4200_TRIG_MODE_AUTO, v); },
         0, 3, VI_ERROR_PARAMETER5, edge("1", "NEG", "0", "TRIG:COUP AC\r"),
         edge("1", "NEG", "3", "TRIG:COUP AC\r")},
        // Pulse, delayed (its arming event is the count trigger's too) and video triggers
        {"setPulsTrigger type",
         [](ViSession vi, ViInt16 v) { return dvQV4200_setPulsTrigger(vi, v, 2e-8); }, 0, 2,
         VI_ERROR_PARAMETER2, "TRIG:TYP EQU\rTRIG:SEQ2:DEL 2e-08\r" + esr,
         "TRIG:TYP INF\rTRIG:SEQ2:DEL 2e-08\r" + esr},
        {"setDelayedTrigger arm source",
         [](ViSession vi, ViInt16 v) { return delayedWith(vi, v, 0, 0, 0); }, 1, 4,
         VI_ERROR_PARAMETER2, delayed("1", "NEG", "ARM:COUP AC\r", "0"),
         delayed("4", "NEG", "ARM:COUP AC\r", "0")},
        {"setDelayedTrigger arm slope",
         [](ViSession vi, ViInt16 v) { return delayedWith(vi, 1, v, 0, 0); }, 0, 1,
         VI_ERROR_PARAMETER3, delayed("1", "NEG", "ARM:COUP AC\r", "0"),
         delayed("1", "POS", "ARM:COUP AC\r", "0")},
        {"setDelayedTrigger arm coupling",
         [](ViSession vi, ViInt16 v) { return delayedWith(vi, 1, 0, v, 0); }, 0, 3,
         VI_ERROR_PARAMETER4, delayed("1", "NEG", "ARM:COUP AC\r", "0"),
         delayed("1", "NEG", "ARM:FILT:LPAS 1\r", "0")},
        {"setDelayedTrigger hysteresis",
         [](ViSession vi, ViInt16 v) { return delayedWith(vi, 1, 0, 0, v); }, 0, 3,
         VI_ERROR_PARAMETER5, delayed("1", "NEG", "ARM:COUP AC\r", "0"),
         delayed("1", "NEG", "ARM:COUP AC\r", "3")},
        {"setVideoTrigger standard",
         [](ViSession vi, ViInt16 v) {
             return dvQV4200_setVideoTrigger(vi, static_cast<ViBoolean>(v), 0, 1, 4e-8);
         },
         0, 1, VI_ERROR_PARAMETER3, video("525", "POS"), video("625", "POS")},
        {"setVideoTrigger polarity",
         [](ViSession vi, ViInt16 v) {
             return dvQV4200_setVideoTrigger(vi, 0, static_cast<ViBoolean>(v), 1, 4e-8);
         },
         0, 1, VI_ERROR_PARAMETER4, video("525", "POS"), video("525", "NEG")},
        // Cursors and measurements
        {"setCursors mode", [](ViSession vi, ViInt16 v) { return cursorsWith(vi, v, 0); }, 0, 2,
         VI_ERROR_PARAMETER2, cursors("1", cursorsOff), cursors("1", phaseCursors)},
        {"setCursors reference", [](ViSession vi, ViInt16 v) { return cursorsWith(vi, 0, v); }, 0,
         3, VI_ERROR_PARAMETER3, cursors("1", cursorsOff), cursors("4", cursorsOff)},
        {"readCursors reference",
         [](ViSession vi, ViInt16 v) {
             return dvQV4200_readCursors(vi, v, VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                         VI_NULL, VI_NULL, VI_NULL);
         },
         0, 3, VI_ERROR_PARAMETER2, readCursorsOf("1"), readCursorsOf("4")},
        {"readMeasurement measurement",
         [](ViSession vi, ViInt16 v) { return measureWith(vi, v, 0, 0); }, 0, 18,
         VI_ERROR_PARAMETER2, measurement("1", "MEAS:MIN? INT1\r"),
         measurement("1", "MEAS:PHAS? INT1,INT1\r")},
        {"readMeasurement reference",
         [](ViSession vi, ViInt16 v) { return measureWith(vi, 0, v, 0); }, 0, 3,
         VI_ERROR_PARAMETER3, measurement("1", "MEAS:MIN? INT1\r"),
         measurement("4", "MEAS:MIN? INT4\r")},
        {"readMeasurement second source",
         [](ViSession vi, ViInt16 v) { return measureWith(vi, DVQV4200_MEAS_PHASE, 0, v); }, 0, 3,
         VI_ERROR_PARAMETER4, measurement("1", "MEAS:PHAS? INT1,INT1\r"),
         measurement("1", "MEAS:PHAS? INT1,INT4\r")},
        // Hardcopy
        {"setHardcopy language", [](ViSession vi, ViInt16 v) { return hardcopyWith(vi, v, 0); }, 0,
         7, VI_ERROR_PARAMETER2, hardcopy("SER", "IBM"), hardcopy("SER", "GIF")},
        {"setHardcopy destination", [](ViSession vi, ViInt16 v) { return hardcopyWith(vi, 0, v); },
         0, 3, VI_ERROR_PARAMETER3, hardcopy("SER", "IBM"),
         "HCOP:DEST \"SCREEN01\"\r" + esr + hardcopy("", "IBM")},
        // Multimeter
        {"Meterconfig input",
         [](ViSession vi, ViInt16 v) { return meterWith(vi, v, 0, 0, 0, 0, 0); }, 1, 4,
         VI_ERROR_PARAMETER2, meter("1", "VOLT", "AC", "RANG1:VOLT 400E-3\r"),
         meter("4", "VOLT", "AC", "RANG4:VOLT 400E-3\r")},
        {"Meterconfig function",
         [](ViSession vi, ViInt16 v) { return meterWith(vi, 1, v, 0, 0, 0, 0); }, 0, 5,
         VI_ERROR_PARAMETER3, meter("1", "VOLT", "AC", "RANG1:VOLT 400E-3\r"),
         meter("1", "PT100", "AC", "")},
        {"Meterconfig coupling",
         [](ViSession vi, ViInt16 v) { return meterWith(vi, 1, 0, v, 0, 0, 0); }, 0, 2,
         VI_ERROR_PARAMETER4, meter("1", "VOLT", "AC", "RANG1:VOLT 400E-3\r"),
         meter("1", "VOLT", "ACDC", "RANG1:VOLT 400E-3\r")},
        {"Meterconfig volt range",
         [](ViSession vi, ViInt16 v) { return meterWith(vi, 1, 0, 0, v, 0, 0); }, 0, 4,
         VI_ERROR_PARAMETER6, meter("1", "VOLT", "AC", "RANG1:VOLT 400E-3\r"),
         meter("1", "VOLT", "AC", "RANG1:VOLT 800\r")},
        {"Meterconfig ohm range",
         [](ViSession vi, ViInt16 v) {
             return meterWith(vi, 1, DVQV4200_METER_RESISTANCE, 0, 0, v, 0);
         },
         0, 6, VI_ERROR_PARAMETER7, meter("1", "RES", "AC", "RANG:OHM 80.0\r"),
         meter("1", "RES", "AC", "RANG:OHM 32.0E+6\r")},
        {"Meterconfig capacitance range",
         [](ViSession vi, ViInt16 v) {
             return meterWith(vi, 1, DVQV4200_METER_CAPACITANCE, 0, 0, 0, v);
         },
         0, 6, VI_ERROR_PARAMETER8, meter("1", "CAPA", "AC", "RANG:CAPA 5.00E-9\r"),
         meter("1", "CAPA", "AC", "RANG:CAPA 5.00E-3\r")},
        {"readMeterMeas input",
         [](ViSession vi, ViInt16 v) {
             ViReal64 reading = 0;
             return dvQV4200_readMeterMeas(vi, v, &reading);
         },
         1, 4, VI_ERROR_PARAMETER2, "MEAS:DMM? INT1\r" + esr, "MEAS:DMM? INT4\r" + esr},
        // Trace files
        {"readChToFile channel",
         [](ViSession vi, ViInt16 v) {
             ViChar name[] = "B.TRC";
             return dvQV4200_readChToFile(vi, v, DVQV4200_LOCATION_INSTRUMENT, name, VI_FALSE);
         },
         0, 3, VI_ERROR_PARAMETER2,
         ":DISP:TRAC:STAT1?\rMMEM:CAT?\rMMEM:STOR:TRAC INT1,\"B.TRC\"\r" + esr,
         ":DISP:TRAC:STAT4?\rMMEM:CAT?\rMMEM:STOR:TRAC INT4,\"B.TRC\"\r" + esr},
        {"writeFileToMem memory",
         [](ViSession vi, ViInt16 v) {
             ViChar name[] = "A.TRC";
             return dvQV4200_writeFileToMem(vi, name, v);
         },
         1, 4, VI_ERROR_PARAMETER4, "MMEM:CAT?\rMMEM:LOAD:TRAC TRACE1,\"A.TRC\"\r" + esr,
         "MMEM:CAT?\rMMEM:LOAD:TRAC TRACE4,\"A.TRC\"\r" + esr},
    };
    return table;
}

class Bounds : public ::testing::TestWithParam<Bound> {
protected:
    Bounds() {
        // The delayed and pulse triggers add no arming tail in automatic mode.
        TrigMode.store(DVQV4200_TRIG_MODE_AUTO);
        qvtest::answerEveryQuery(bench.inst);
        bench.inst.on(":DISP:TRAC:STAT4?\r", "1\r");
        bench.inst.onPrefix("MEAS:", "1.5\r");
    }
    TrigModeGuard trigModeGuard;
    Bench bench;
};

INSTANTIATE_TEST_SUITE_P(Driver, Bounds, ::testing::ValuesIn(bounds()), [](const auto& info) {
    std::string name = info.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST_P(Bounds, BothEndsGoOutAndOnePastEitherIsRefusedSilently) {
    const Bound& b = GetParam();
    EXPECT_EQ(b.call(bench.vi, b.first), VI_SUCCESS);
    EXPECT_EQ(bench.sent(), b.sentAtFirst);
    TrigMode.store(DVQV4200_TRIG_MODE_AUTO);
    EXPECT_EQ(b.call(bench.vi, b.last), VI_SUCCESS);
    EXPECT_EQ(bench.sent(), b.sentAtLast);
    TrigMode.store(DVQV4200_TRIG_MODE_AUTO);
    EXPECT_EQ(b.call(bench.vi, static_cast<ViInt16>(b.first - 1)), b.refused);
    EXPECT_EQ(bench.sent(), "");
    EXPECT_EQ(b.call(bench.vi, static_cast<ViInt16>(b.last + 1)), b.refused);
    EXPECT_EQ(bench.sent(), "");
}

}  // namespace
