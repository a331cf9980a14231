// Every setting command against the instrument's tables and ranges: an accepted value
// reads back as the instrument writes it; a refused one enters its error and leaves
// the setting as it was.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "errors.h"
#include "sim_session.h"

namespace {

namespace e = qvsim::errors;

// Each row runs in a session of its own, so the answer after a refused command is the value the
// setting has in a new session. Refused rows therefore check the defaults too: "INP2:COUP XX" must
// leave DC. Changing a default means changing those rows.
struct SettingCase {
    std::string_view command;
    // May name another header than the command, to show that two spellings reach one setting
    // (TRIG:SEQ1:SLOP set, TRIG:SLOP? read) or that a refused suffix left a neighbour alone (STAT5
    // set, STAT4? read).
    std::string_view query;
    // Compared as text, so the way a number is written counts: 5E-6 and 5e-06 are different
    // answers.
    std::string_view answer;  // after the command
    int error;                // 0 when accepted
};

// GoogleTest finds this overload by argument-dependent lookup and prints the command as the
// parameter in its messages; without it a failing row would appear as raw bytes. It must stay in
// the namespace of SettingCase.
void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.command;
}

class Settings : public testing::TestWithParam<SettingCase> {};

TEST_P(Settings, AcceptOrRefuseAsTheInstrumentDoes) {
    const SettingCase& c = GetParam();
    SimSession sim;
    // A new session has the power-on bit (128) in its event register. Clearing has to come first,
    // or the comparison of the whole register below would fail. The carriage return ends the
    // message.
    sim.cleared().send(std::string(c.command) + "\r");
    // The error and the register are read before the setting, so that an error made by the query
    // itself cannot be taken for one of the command.
    const int error = sim.nextErrorCode();
    EXPECT_EQ(error, c.error) << c.command;
    // Codes above -200 are command errors (0x20), the others here execution errors (0x10): -113
    // gives 0x20, -222 gives 0x10. The split fits just these two classes, so a row must not expect
    // a query error such as -420, whose bit is 0x04.
    const int expectedBits = c.error == 0 ? 0 : c.error > -200 ? 0x20 : 0x10;
    EXPECT_EQ(sim.eventRegister(), expectedBits) << c.command;
    EXPECT_EQ(sim.query(c.query), c.answer) << c.command;
}

INSTANTIATE_TEST_SUITE_P(
    Channel, Settings,
    testing::Values(
        SettingCase{"DISP:TRAC:STAT3 1", "DISP:TRAC:STAT3?", "1", 0},
        SettingCase{"DISP:TRAC:STAT1 OFF", ":DISP:TRAC:STAT1?", "0", 0},
        SettingCase{"DISP:TRAC:STAT5 1", "DISP:TRAC:STAT4?", "0", e::headerSuffixOutOfRange},
        // Each channel has its own settings, and only channels 1 to 4 have any.
        SettingCase{"DISP:TRAC:STAT3 1", "DISP:TRAC:STAT4?;STAT3?;STAT2?", "0;1;1", 0},
        SettingCase{"SENS:BAND5:AUTO 0", "SENS:BAND4:AUTO?", "1", e::headerSuffixOutOfRange},
        SettingCase{"INP5:COUP AC", "INP4:COUP?", "DC", e::headerSuffixOutOfRange},
        SettingCase{"VOLT5:RANG:PTP 4V", "VOLT4:RANG:PTP?", "8V", e::headerSuffixOutOfRange},
        SettingCase{"VOLT3:RANG:OFFS 1", "VOLT3:RANG:OFFS?;:VOLT2:RANG:OFFS?", "1;0", 0},
        SettingCase{"DISP:TRAC:Y:PDIV4 1000", "DISP:TRAC:Y:PDIV4?;PDIV1?", "1000;1", 0},
        SettingCase{"DISP:TRAC:Y:PDIV3 10.2", "DISP:TRAC:Y:PDIV3?", "10", 0},
        SettingCase{"DISP:TRAC:Y:PDIV3 1001", "DISP:TRAC:Y:PDIV3?", "1", e::dataOutOfRange},
        SettingCase{"DISP:TRAC:Y:PDIV3 ON", "DISP:TRAC:Y:PDIV3?", "1", e::dataTypeError},
        SettingCase{"DISP:TRAC:Y:PDIV3 100", "DISP:TRAC:Y:PDIV3?", "100", 0},
        SettingCase{"DISP:TRAC:Y:PDIV3 5", "DISP:TRAC:Y:PDIV3?", "1", e::dataOutOfRange},
        SettingCase{"INP2:COUP GRO", "INP2:COUP?", "GRO", 0},
        SettingCase{"input2:coupling ac", "INP2:COUP?", "AC", 0},
        SettingCase{"INP2:COUP XX", "INP2:COUP?", "DC", e::illegalParameterValue},
        SettingCase{"SENS:BAND2:AUTO 0", "SENS:BAND2:AUTO?", "0", 0},
        SettingCase{"VOLT2:RANG:PTP 800mV", "VOLT2:RANG:PTP?", "800mV", 0},
        SettingCase{"VOLT2:RANG:PTP 1.6kV", "VOLT2:RANG:PTP?", "1.6kV", 0},
        SettingCase{"VOLT2:RANG:PTP 20MV", "VOLT2:RANG:PTP?", "20mV", 0},
        SettingCase{"VOLT2:RANG:PTP 0.8", "VOLT2:RANG:PTP?", "800mV", 0},
        SettingCase{"VOLT2:RANG:PTP 3V", "VOLT2:RANG:PTP?", "8V", e::illegalParameterValue},
        SettingCase{"VOLT2:RANG:PTP \"4V\"", "VOLT2:RANG:PTP?", "8V", e::dataTypeError},
        SettingCase{"VOLT2:RANG:PTP 8000", "VOLT2:RANG:PTP?", "8kV", 0},
        SettingCase{"VOLT1:RANG:OFFS 12.5", "VOLT1:RANG:OFFS?", "12.5", 0},
        SettingCase{"VOLT1:RANG:OFFS -12.5", "VOLT1:RANG:OFFS?", "-12.5", 0},
        SettingCase{"VOLT1:RANG:OFFS 12.6", "VOLT1:RANG:OFFS?", "0", e::dataOutOfRange},
        SettingCase{"VOLT1:RANG:PTP 1.6V;OFFS 2.5", "VOLT1:RANG:OFFS?", "2.5", 0},
        SettingCase{"VOLT1:RANG:PTP 1.6V;OFFS 2.6", "VOLT1:RANG:OFFS?", "0", e::dataOutOfRange},
        SettingCase{"VOLT1:RANG:OFFS ON", "VOLT1:RANG:OFFS?", "0", e::dataTypeError}));

INSTANTIATE_TEST_SUITE_P(
    Timebase, Settings,
    testing::Values(
        SettingCase{"DISP:TRAC:X:PDIV 5E-6", "DISP:TRAC:X:PDIV?", "5E-6", 0},
        SettingCase{"DISP:TRAC:X:PDIV 2.5e-6", "DISP:TRAC:X:PDIV?", "2.5E-6", 0},
        SettingCase{"DISP:TRAC:X:PDIV 0.000005", "DISP:TRAC:X:PDIV?", "5E-6", 0},
        SettingCase{"DISP:TRAC:X:PDIV 200", "DISP:TRAC:X:PDIV?", "200", 0},
        SettingCase{"DISP:TRAC:X:PDIV 2E-6", "DISP:TRAC:X:PDIV?", "1E-3", e::illegalParameterValue},
        SettingCase{"DISP:TRAC:X:PDIV \"5E-6\"", "DISP:TRAC:X:PDIV?", "1E-3", e::dataTypeError},
        // At 1 ms per division the offset runs from -10 ms to +25 ms.
        SettingCase{"SWE:OFFS:TIME -0.01", "SWE:OFFS:TIME?", "-0.01", 0},
        SettingCase{"SWE:OFFS:TIME 0.025", "SWE:OFFS:TIME?", "0.025", 0},
        SettingCase{"SWE:OFFS:TIME 0.0251", "SWE:OFFS:TIME?", "0", e::dataOutOfRange},
        SettingCase{"SWE:OFFS:TIME -0.0101", "SWE:OFFS:TIME?", "0", e::dataOutOfRange},
        SettingCase{"DISP:TRAC:X:PDIV 5E-6;:SWE:OFFS:TIME 5e-06", "SWE:OFFS:TIME?", "5e-06", 0},
        SettingCase{"DISP:TRAC:X:PDIV 50E-9;:SWE:OFFS:TIME -2.5e-07", "SWE:OFFS:TIME?", "-2.5e-07",
                    0},
        SettingCase{"DISP:TRAC:FORM XY", "DISP:TRAC:FORM?", "XY", 0},
        SettingCase{"DISP:TRAC:FORM B", "DISP:TRAC:FORM?", "A", e::illegalParameterValue},
        SettingCase{"DISP:TRAC:XY:XDEF INT4", "DISP:TRAC:XY:XDEF?", "INT4", 0},
        SettingCase{"DISP:TRAC:XY:YDEF INT0", "DISP:TRAC:XY:YDEF?", "INT2",
                    e::illegalParameterValue}));

INSTANTIATE_TEST_SUITE_P(
    Display, Settings,
    testing::Values(SettingCase{"AVER:TYPE ENV", "AVER:TYPE?", "ENV", 0},
                    SettingCase{"AVER 1", "AVER?", "1", 0},
                    SettingCase{"AVER:STAT ON", "AVER:STAT?", "1", 0},
                    SettingCase{"AVER:COUN 64", "AVER:COUN?", "64", 0},
                    SettingCase{"AVER:COUN 0", "AVER:COUN?", "0", 0},
                    SettingCase{"AVER:COUN 8", "AVER:COUN?", "16", e::dataOutOfRange},
                    SettingCase{"AVER:COUN 2", "AVER:COUN?", "2", 0},
                    SettingCase{"AVER:COUN 65", "AVER:COUN?", "16", e::dataOutOfRange},
                    SettingCase{"DISP:TRAC:MODE ENV", "DISP:TRAC:MODE?", "ENV", 0},
                    SettingCase{"CALC:TRAN:FREQ 1", "CALC:TRAN:FREQ?", "1", 0},
                    SettingCase{"CALC:TRAN:FREQ:WIND BLAC", "CALC:TRAN:FREQ:WIND?", "BLAC", 0},
                    SettingCase{"CALC:TRAN:FREQ:WIND KAIS", "CALC:TRAN:FREQ:WIND?", "RECT",
                                e::illegalParameterValue},
                    SettingCase{"DISP:TRAC:Y:SPAC LOG", "DISP:TRAC:Y:SPAC?", "LOG", 0},
                    SettingCase{"DEV:MOD MULT", "DEV:MOD?", "MULT", 0},
                    SettingCase{"DEV:MOD ANALYS", "DEV:MOD?", "ANALYS", 0},
                    SettingCase{"DEV:MOD XX", "DEV:MOD?", "SCOP", e::illegalParameterValue},
                    SettingCase{"SYST:LANG FRE", "SYST:LANG?", "FRE", 0},
                    SettingCase{"SYST:LANG DUT", "SYST:LANG?", "ENG", e::illegalParameterValue},
                    SettingCase{"FORM INT", "FORM?", "INT,32", 0},
                    SettingCase{"FORM ASC", "FORM?", "INT,32", e::illegalParameterValue},
                    SettingCase{"FORM:DINT 1", "FORM:DINT?", "1", 0},
                    SettingCase{"FORM:DINT OFF", "FORM:DINT?", "0", 0},
                    SettingCase{"FORM:DINT 2", "FORM:DINT?", "1", 0},
                    SettingCase{"FORM:DINT ABC", "FORM:DINT?", "0", e::dataTypeError}));

INSTANTIATE_TEST_SUITE_P(EnableRegisters, Settings,
                         testing::Values(SettingCase{"*ESE 255", "*ESE?", "255", 0},
                                         SettingCase{"*ESE 256", "*ESE?", "0", e::dataOutOfRange},
                                         SettingCase{"*ESE 36", "*ESE?;*SRE?", "36;0", 0},
                                         SettingCase{"*SRE 16", "*SRE?;*ESE?", "16;0", 0},
                                         SettingCase{"*SRE -1", "*SRE?", "0", e::dataOutOfRange},
                                         SettingCase{"*SRE", "*SRE?", "0", e::missingParameter}));

INSTANTIATE_TEST_SUITE_P(
    Trigger, Settings,
    testing::Values(
        SettingCase{"TRIG:SOUR INT4", "TRIG:SOUR?", "INT4", 0},
        SettingCase{"TRIG:SOUR INT5", "TRIG:SOUR?", "INT1", e::illegalParameterValue},
        SettingCase{"TRIG:SEQ1:SLOP NEG", "TRIG:SLOP?", "NEG", 0},
        SettingCase{"TRIG:LEV -800", "TRIG:LEV?", "-800", 0},
        SettingCase{"TRIG:LEV 800.5", "TRIG:LEV?", "0", e::dataOutOfRange},
        SettingCase{"TRIG:HOLD 4e-08", "TRIG:HOLD?", "4e-08", 0},
        SettingCase{"TRIG:HOLD 0.00000004", "TRIG:HOLD?", "4e-08", 0},
        SettingCase{"TRIG:HOLD 30.000000", "TRIG:HOLD?", "30", 0},
        SettingCase{"TRIG:HOLD 3e-8", "TRIG:HOLD?", "4e-08", e::dataOutOfRange},
        SettingCase{"TRIG:HYST 3", "TRIG:HYST?", "3", 0},
        SettingCase{"TRIG:HYST 4", "TRIG:HYST?", "0", e::dataOutOfRange},
        SettingCase{"TRIG:COUP AC", "TRIG:COUP?", "AC", 0},
        SettingCase{"TRIG:COUP GRO", "TRIG:COUP?", "DC", e::illegalParameterValue},
        SettingCase{"TRIG:FILT:HPAS 1", "TRIG:FILT:HPAS?;LPAS?", "1;0", 0},
        SettingCase{"TRIG:FILT:LPAS 1", "TRIG:FILT:HPAS?;LPAS?", "0;1", 0},
        SettingCase{"TRIG:SEQ1:ATRIG 0", "TRIG:ATRIG?", "0", 0},
        SettingCase{"TRIG:TYP SUP", "TRIG:TYP?", "SUP", 0},
        SettingCase{"TRIG:SEQ2:DEL 2e-08", "TRIG:SEQ2:DEL?", "2e-08", 0},
        SettingCase{"TRIG:SEQ2:DEL 1e-08", "TRIG:SEQ2:DEL?", "1e-06", e::dataOutOfRange},
        SettingCase{"TRIG:SEQ3:DEL 16", "TRIG:SEQ3:DEL?", "16", 0},
        SettingCase{"TRIG:SEQ3:DEL 17", "TRIG:SEQ3:DEL?", "1e-06", e::dataOutOfRange},
        SettingCase{"TRIG:SEQ4:DEL 1", "TRIG:SEQ3:DEL?", "1e-06", e::headerSuffixOutOfRange},
        SettingCase{"TRIG:ECO 16384", "TRIG:ECO?", "16384", 0},
        SettingCase{"TRIG:ECO 2", "TRIG:ECO?", "3", e::dataOutOfRange},
        SettingCase{"TRIG:VID:LINE:SEL 625", "TRIG:VID:LINE:SEL?", "625", 0},
        SettingCase{"TRIG:VID:LINE:SEL 626", "TRIG:VID:LINE:SEL?", "1", e::dataOutOfRange},
        SettingCase{"TRIG:VID:SSIG POS", "TRIG:VID:SSIG?", "POS", 0},
        SettingCase{"TRIG:VID:FIEL:FORM:LPFR 525", "TRIG:VID:FIEL:FORM:LPFR?", "525", 0},
        SettingCase{"TRIG:VID:FIEL:FORM:LPFR 500", "TRIG:VID:FIEL:FORM:LPFR?", "625",
                    e::illegalParameterValue},
        SettingCase{"TRIG:RUN:STAT 0", "TRIG:RUN:STAT?", "0", 0},
        SettingCase{"ARM:SOUR INT3", "ARM:SOUR?", "INT3", 0},
        SettingCase{"ARM:SLOP NEG", "ARM:SLOP?", "NEG", 0},
        SettingCase{"ARM:LEV 800", "ARM:LEV?", "800", 0},
        SettingCase{"ARM:LEV -900", "ARM:LEV?", "0", e::dataOutOfRange},
        SettingCase{"ARM:COUP AC", "ARM:COUP?", "AC", 0},
        SettingCase{"ARM:FILT:LPAS 1", "ARM:FILT:LPAS?", "1", 0},
        SettingCase{"INIT:CONT:NAME PUL,0", "INIT:CONT:NAME?", "PUL,0", 0},
        SettingCase{"INIT:CONT:NAME EVEN,1", "INIT:CONT:NAME?", "EVEN,1", 0},
        SettingCase{"INIT:CONT:NAME XX,1", "INIT:CONT:NAME?", "EDGE,1", e::illegalParameterValue},
        SettingCase{"INIT:CONT:NAME DEL", "INIT:CONT:NAME?", "EDGE,1", e::missingParameter},
        // A single initiation acquires once and stops.
        SettingCase{"INIT:NAME TV", "INIT:CONT:NAME?", "TV,0", 0}));

INSTANTIATE_TEST_SUITE_P(
    Cursors, Settings,
    testing::Values(
        SettingCase{"DISP:CURS:REF INT3", "DISP:CURS:REF?", "INT3", 0},
        SettingCase{"DISP:CURS:STAT ON;PHASE:STAT OFF", "DISP:CURS:STAT?;PHAS:STAT?", "1;0", 0},
        SettingCase{"DISP:CURS:STAT OFF;PHASE:STAT ON", "DISP:CURS:STAT?;PHAS:STAT?", "0;1", 0},
        SettingCase{"DISP:CURS:TIME1:POS 2000", "DISP:CURS:TIME1:POS?", "2000", 0},
        SettingCase{"DISP:CURS:TIME3:POS 0", "DISP:CURS:TIME3:POS?", "0", 0},
        SettingCase{"DISP:CURS:TIME2:POS 2000.5", "DISP:CURS:TIME2:POS?", "0.009",
                    e::dataOutOfRange},
        SettingCase{"DISP:CURS:TIME4:POS 1", "DISP:CURS:TIME1:POS?", "0.001",
                    e::headerSuffixOutOfRange},
        SettingCase{"DISP:CURS:AUTO:STAT 0", "DISP:CURS:AUTO:STAT?", "0", 0},
        SettingCase{"DISP:CURS:AUTO:STAT 0;:DISP:CURS:VOLT2:POS -1.5", "DISP:CURS:VOLT2:POS?",
                    "-1.5", 0},
        SettingCase{"DISP:CURS:AUTO:STAT 0;:DISP:CURS:VOLT3:POS 1e6",
                    "DISP:CURS:VOLT3:POS?;:DISP:CURS:VOLT1:POS?", "1e+06;0", 0},
        SettingCase{"DISP:CURS:AUTO:STAT 0;:DISP:CURS:VOLT2:POS 2e6", "DISP:CURS:VOLT2:POS?", "0",
                    e::dataOutOfRange},
        SettingCase{"DISP:CURS:VOLT4:POS 1", "DISP:CURS:AUTO:STAT?", "1",
                    e::headerSuffixOutOfRange}));

// The destination is a quoted string: a bare SER is a data type error even though "SER" is the
// value already set, and a name with a slash is a file name error. A space after the semicolon of
// a compound message is allowed.
INSTANTIATE_TEST_SUITE_P(
    Hardcopy, Settings,
    testing::Values(
        SettingCase{"HCOP:DEV:LANG GIF", "HCOP:DEV:LANG?", "GIF", 0},
        SettingCase{"HCOP:DEV:LANG BMP; COL 1", "HCOP:DEV:LANG?;COL?", "BMP;1", 0},
        SettingCase{"HCOP:DEV:LANG XYZ", "HCOP:DEV:LANG?", "BMP", e::illegalParameterValue},
        SettingCase{"HCOP:DEST \"CENT\"", "HCOP:DEST?", "\"CENT\"", 0},
        SettingCase{"HCOP:DEST \"SCREEN01\"", "HCOP:DEST?", "\"SCREEN01\"", 0},
        SettingCase{"HCOP:DEST \"SCREEN01\";DEST \"\"", "HCOP:DEST?", "\"SCREEN01\"", 0},
        SettingCase{"HCOP:DEST \"A/B\"", "HCOP:DEST?", "\"SER\"", e::fileNameError},
        SettingCase{"HCOP:DEST SER", "HCOP:DEST?", "\"SER\"", e::dataTypeError}));

INSTANTIATE_TEST_SUITE_P(
    Multimeter, Settings,
    testing::Values(
        SettingCase{"FUNC CAPA", "FUNC?", "CAPA", 0},
        SettingCase{"FUNC PT100", "FUNC?", "PT100", 0},
        SettingCase{"FUNC AMP", "FUNC?", "VOLT", e::illegalParameterValue},
        SettingCase{"INP3:DMM:COUP ACDC", "INP3:DMM:COUP?", "ACDC", 0},
        SettingCase{"INP3:DMM:COUP GRO", "INP3:DMM:COUP?", "DC", e::illegalParameterValue},
        SettingCase{"RANG2:AUTO 0", "RANG2:AUTO?;:RANG1:AUTO?", "0;1", 0},
        SettingCase{"RANG2:VOLT 400E-3", "RANG2:VOLT?", "400E-3", 0},
        SettingCase{"RANG2:VOLT 0.4", "RANG2:VOLT?", "400E-3", 0},
        SettingCase{"RANG2:VOLT 5", "RANG2:VOLT?", "4.00", e::illegalParameterValue},
        SettingCase{"RANG3:VOLT 0.4", "RANG3:VOLT?;:RANG2:VOLT?", "400E-3;4.00", 0},
        SettingCase{"RANG2:VOLT \"0.4\"", "RANG2:VOLT?", "4.00", e::dataTypeError},
        SettingCase{"RANG5:VOLT 0.4", "RANG4:VOLT?", "4.00", e::headerSuffixOutOfRange},
        SettingCase{"INP5:DMM:COUP ACDC", "INP4:DMM:COUP?", "DC", e::headerSuffixOutOfRange},
        SettingCase{"RANG5:AUTO 0", "RANG4:AUTO?", "1", e::headerSuffixOutOfRange},
        SettingCase{"RANG:OHM 32.0E+6", "RANG:OHM?", "32.0E+6", 0},
        SettingCase{"RANG:OHM 8000", "RANG:OHM?", "8.0E+3", 0},
        SettingCase{"RANG2:OHM 800", "RANG:OHM?", "8.0E+3", e::undefinedHeader},
        SettingCase{"RANG:CAPA 5.00E-3", "RANG:CAPA?", "5.00E-3", 0},
        SettingCase{"RANG:CAPA 0.005", "RANG:CAPA?", "5.00E-3", 0},
        SettingCase{"RANG:CAPA ON", "RANG:CAPA?", "500E-9", e::illegalParameterValue}));

// After a compound message every unit has taken effect.
TEST(CompoundCommands, EveryUnitTakesEffect) {
    SimSession sim;
    // Each unit continues from the path of the one before: XY:XDEF is read below DISP:TRAC, then
    // YDEF below DISP:TRAC:XY.
    sim.cleared().send("DISP:TRAC:FORM XY;XY:XDEF INT3;YDEF INT4\r");
    EXPECT_EQ(sim.query("DISP:TRAC:FORM?;XY:XDEF?;YDEF?"), "XY;INT3;INT4");
    // Asked last, so that it covers the compound query as well as the compound command.
    EXPECT_EQ(sim.nextErrorCode(), 0);
}

// After an undefined header the message goes on with its next unit.
TEST(CompoundCommands, AnErrorInOneUnitDoesNotStopTheOthers) {
    SimSession sim;
    // The colon before TRIG:HYST takes the third unit back to the root, so its header does not
    // depend on how the undefined one was read.
    sim.cleared().send("TRIG:LEV 1;NOPE 2;:TRIG:HYST 2\r");
    EXPECT_EQ(sim.query("TRIG:LEV?;HYST?"), "1;2");
    EXPECT_EQ(sim.nextErrorCode(), e::undefinedHeader);
    // An empty queue after one entry shows that NOPE alone was refused.
    EXPECT_EQ(sim.nextErrorCode(), 0);
}

}  // namespace
