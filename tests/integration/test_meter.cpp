// The multimeter against the simulator: the configuration arrives, and readings of the
// known inputs come back in base units whatever prefix the instrument writes.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

using qvinteg::DriverSession;
using qvinteg::Setting;

// Configures the multimeter through the driver, then checks in one test which settings reached the
// instrument and in the other what value a reading returns. Both tests work through a table of
// cases on the session opened by DriverSession, and the last statement repeats them for each
// transport. In the configuration test the settings of earlier rows remain in the instrument, and
// later rows check that some of them were left untouched.
class Meter : public DriverSession {};

TEST_P(Meter, MeterconfigArrives) {
    struct Case {
        const char* name;
        ViInt16 input, function, coupling;
        ViBoolean autoRange;
        // A range goes out just when it belongs to the chosen function and the automatic range is
        // off; the others are passed but must have no effect, which the table checks.
        ViInt16 voltRange, ohmRange, capaRange;
        std::vector<Setting> expected;
    };
    // Row order matters. The capacitance row passes the 32 MOhm range but expects 80.0E+3, left by
    // the resistance row before it. The PT100 row passes 40 V with the automatic range on and
    // expects RANG1:VOLT to be still 4.00 from the first row. Voltage ranges are kept per input,
    // while the resistance and capacitance ranges are queried without an input number.
    const std::vector<Case> cases{
        {"volts on input 1, DC, fixed 4 V",
         1,
         DVQV4200_METER_VOLT,
         DVQV4200_METER_COUPLING_DC,
         VI_FALSE,
         DVQV4200_METER_VOLT_4V,
         DVQV4200_METER_OHM_80,
         DVQV4200_METER_CAPA_5NF,
         {{"FUNC?", "VOLT"},
          {"INP1:DMM:COUP?", "DC"},
          {"RANG1:AUTO?", "0"},
          {"RANG1:VOLT?", "4.00"}}},
        {"volts on input 3, AC, fixed 800 V",
         3,
         DVQV4200_METER_VOLT,
         DVQV4200_METER_COUPLING_AC,
         VI_FALSE,
         DVQV4200_METER_VOLT_800V,
         DVQV4200_METER_OHM_80,
         DVQV4200_METER_CAPA_5NF,
         {{"INP3:DMM:COUP?", "AC"}, {"RANG3:AUTO?", "0"}, {"RANG3:VOLT?", "800"}}},
        {"resistance on input 2, fixed 80 kOhm",
         2,
         DVQV4200_METER_RESISTANCE,
         DVQV4200_METER_COUPLING_ACDC,
         VI_FALSE,
         DVQV4200_METER_VOLT_400MV,
         DVQV4200_METER_OHM_80K,
         DVQV4200_METER_CAPA_5NF,
         {{"FUNC?", "RES"},
          {"INP2:DMM:COUP?", "ACDC"},
          {"RANG2:AUTO?", "0"},
          {"RANG:OHM?", "80.0E+3"}}},
        {"capacitance on input 4, fixed 5 uF",
         4,
         DVQV4200_METER_CAPACITANCE,
         DVQV4200_METER_COUPLING_DC,
         VI_FALSE,
         DVQV4200_METER_VOLT_400MV,
         DVQV4200_METER_OHM_32M,
         DVQV4200_METER_CAPA_5UF,
         {{"FUNC?", "CAPA"},
          {"RANG4:AUTO?", "0"},
          {"RANG:CAPA?", "5.00E-6"},
          {"RANG:OHM?", "80.0E+3"}}},
        {"PT100 on input 1, automatic",
         1,
         DVQV4200_METER_PT100,
         DVQV4200_METER_COUPLING_DC,
         VI_TRUE,
         DVQV4200_METER_VOLT_40V,
         DVQV4200_METER_OHM_800,
         DVQV4200_METER_CAPA_5MF,
         {{"FUNC?", "PT100"}, {"RANG1:AUTO?", "1"}, {"RANG1:VOLT?", "4.00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dvQV4200_Meterconfig(vi_, c.input, c.function, c.coupling, c.autoRange,
                                       c.voltRange, c.ohmRange, c.capaRange),
                  VI_SUCCESS);
        expectSettings(c.expected);
        // Neither a command error (0x20) nor an execution error (0x10) may have been raised by the
        // configuration.
        EXPECT_EQ(eventRegister() & 0x30, 0);
    }
}

// Inputs: 1 a 1 V sine, 4 a 0.25 V DC level; every input sees 4.7 kOhm, 100 nF, a
// 0.62 V diode and 25 degrees at the PT100.
TEST_P(Meter, ReadingsComeBackInBaseUnits) {
    struct Case {
        const char* name;
        ViInt16 input, function, coupling;
        ViBoolean autoRange;
        ViInt16 voltRange;
        // Expected values are in volts, ohms, farads and degrees, so a prefix lost in the
        // conversion misses by a factor of a thousand or more: 4.7 kOhm must come back as 4700,
        // and 100 nF as 100e-9. The sine reads 0 in DC coupling and sqrt(0.5), about 0.707 V, in
        // AC. The same DC level gets 1e-4 on automatic but 1e-2 on the 40 V range.
        double expected, tolerance;
    };
    // Not constexpr: std::sqrt is no constant expression in every standard library.
    const std::array cases{
        Case{"DC volts, automatic (mV)", 4, DVQV4200_METER_VOLT, DVQV4200_METER_COUPLING_DC,
             VI_TRUE, DVQV4200_METER_VOLT_4V, qvinteg::kDcLevel, 1e-4},
        Case{"AC volts of the sine", 1, DVQV4200_METER_VOLT, DVQV4200_METER_COUPLING_AC, VI_TRUE,
             DVQV4200_METER_VOLT_4V, std::sqrt(0.5), 1e-3},
        Case{"DC volts of the sine on 4 V", 1, DVQV4200_METER_VOLT, DVQV4200_METER_COUPLING_DC,
             VI_FALSE, DVQV4200_METER_VOLT_4V, 0.0, 1e-3},
        Case{"DC volts on 40 V (no prefix)", 4, DVQV4200_METER_VOLT, DVQV4200_METER_COUPLING_DC,
             VI_FALSE, DVQV4200_METER_VOLT_40V, qvinteg::kDcLevel, 1e-2},
        Case{"resistance (kOhm)", 2, DVQV4200_METER_RESISTANCE, DVQV4200_METER_COUPLING_DC, VI_TRUE,
             DVQV4200_METER_VOLT_4V, 4700.0, 1.0},
        Case{"capacitance (micro)", 3, DVQV4200_METER_CAPACITANCE, DVQV4200_METER_COUPLING_DC,
             VI_TRUE, DVQV4200_METER_VOLT_4V, 100e-9, 1e-10},
        Case{"diode", 1, DVQV4200_METER_DIODE, DVQV4200_METER_COUPLING_DC, VI_TRUE,
             DVQV4200_METER_VOLT_4V, 0.62, 1e-3},
        Case{"PT100", 2, DVQV4200_METER_PT100, DVQV4200_METER_COUPLING_DC, VI_TRUE,
             DVQV4200_METER_VOLT_4V, 25.0, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The resistance and capacitance ranges can be constants here, because the rows that use
        // those functions run with the automatic range.
        ASSERT_EQ(
            dvQV4200_Meterconfig(vi_, c.input, c.function, c.coupling, c.autoRange, c.voltRange,
                                 DVQV4200_METER_OHM_8K, DVQV4200_METER_CAPA_500NF),
            VI_SUCCESS);
        // No row accepts -1, so a reading the driver failed to store can't pass.
        ViReal64 reading = -1.0;
        ASSERT_EQ(dvQV4200_readMeterMeas(vi_, c.input, &reading), VI_SUCCESS);
        // The streamed query runs just when the comparison fails; it shows the instrument's raw
        // answer, prefix included, beside the converted number.
        EXPECT_NEAR(reading, c.expected, c.tolerance)
            << query("MEAS:DMM? INT" + std::to_string(c.input));
    }
}

// Creates one run of each test above per transport; without it the bodies would be defined but not
// run.
INSTANTIATE_TEST_SUITE_P(Integration, Meter, qvinteg::everyTransport(), qvinteg::transportName);

}  // namespace
