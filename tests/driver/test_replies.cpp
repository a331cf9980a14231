// Replies that do not give the numbers a call needs: an empty reply, text, an overload
// shown as text, a number cut off. Every function that scans a reply then returns
// VI_ERROR_INSTR_INTERPRETING_RESPONSE and leaves its outputs as they were, never a
// success with an old value. The instrument's no-value, 9.91E37, is a number and
// passes through unchanged.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver_session.h"

namespace {

using qvtest::Link;
using qvtest::ScriptedInstrument;

constexpr ViReal64 old = -7777.0;

// The outputs of the scanning functions, preset so that a test can tell what changed.
struct Outputs {
    std::array<ViReal64, 8> reals;
    ViInt32 code = -77;
    ViInt16 result = -77;
    std::array<ViChar, DVQV4200_ERROR_TEXT_SIZE> text{};
    Outputs() {
        reals.fill(old);
        std::strcpy(text.data(), "old");
    }
    bool untouched() const {
        for (const ViReal64 r : reals) {
            if (r != old) return false;
        }
        return code == -77 && result == -77 && std::strcmp(text.data(), "old") == 0;
    }
};

struct Scanner {
    const char* what;
    std::string query;  // whose reply is broken
    std::function<ViStatus(ViSession, Outputs&)> call;
};

ViStatus readCursors(ViSession vi, Outputs& o) {
    auto& r = o.reals;
    return dvQV4200_readCursors(vi, 0, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7]);
}

const std::vector<Scanner> scanners = {
    {"the status check (runAutoset)", "*ESR?\r",
     [](ViSession vi, Outputs&) { return dvQV4200_runAutoset(vi); }},
    {"selfTest", "*TST?\r",
     [](ViSession vi, Outputs& o) { return dvQV4200_selfTest(vi, &o.result, o.text.data()); }},
    {"errorQuery", "SYST:ERR?\r",
     [](ViSession vi, Outputs& o) { return dvQV4200_errorQuery(vi, &o.code, o.text.data()); }},
    {"readMeasurement", "MEAS:FREQ? INT1\r",
     [](ViSession vi, Outputs& o) {
         return dvQV4200_readMeasurement(vi, DVQV4200_MEAS_FREQUENCY, 0, &o.reals[0], 0);
     }},
    {"readMeterMeas", "MEAS:DMM? INT1\r",
     [](ViSession vi, Outputs& o) { return dvQV4200_readMeterMeas(vi, 1, &o.reals[0]); }},
    {"readCursors, time cursor 1", "DISP:CURS:TIME1:POS?\r", readCursors},
    {"readCursors, time cursor 2", "DISP:CURS:TIME2:POS?\r", readCursors},
    {"readCursors, time cursor 3", "DISP:CURS:TIME3:POS?\r", readCursors},
    {"readCursors, voltage cursor 1", "DISP:CURS:VOLT1:POS?\r", readCursors},
    {"readCursors, voltage cursor 2", "DISP:CURS:VOLT2:POS?\r", readCursors},
    {"readCursors, voltage cursor 3", "DISP:CURS:VOLT3:POS?\r", readCursors},
    {"readCursors, phase state", "DISP:CURS:PHAS:STAT?\r", readCursors},
};

TEST(Replies, WithoutTheirNumbersAreRefusedAndChangeNothing) {
    const std::vector<std::string> brokenReplies = {"\r", "none\r", "OVLD\r", "-\r", ".E\r"};
    for (const Scanner& s : scanners) {
        for (const std::string& reply : brokenReplies) {
            SCOPED_TRACE(std::string(s.what) + " answered \"" + reply + "\"");
            ScriptedInstrument inst(Link::Serial);
            const ViSession vi = inst.open();
            inst.on(s.query, reply);
            answerEveryQuery(inst);
            Outputs outputs;
            EXPECT_EQ(s.call(vi, outputs), VI_ERROR_INSTR_INTERPRETING_RESPONSE);
            EXPECT_TRUE(outputs.untouched());
        }
    }
}

// The no-value is passed on as that number: neither scaled by a unit prefix nor refused.
TEST(Replies, TheNoValuePassesThrough) {
    struct Case {
        const char* query;
        const char* reply;
        std::function<ViStatus(ViSession, ViReal64*)> call;
    };
    const std::vector<Case> cases = {
        {"MEAS:FREQ? INT1\r", "9.91E37\r",
         [](ViSession vi, ViReal64* value) {
             return dvQV4200_readMeasurement(vi, DVQV4200_MEAS_FREQUENCY, 0, value, 0);
         }},
        {"MEAS:DMM? INT1\r", "9.91E37\r",
         [](ViSession vi, ViReal64* value) { return dvQV4200_readMeterMeas(vi, 1, value); }},
        {"MEAS:DMM? INT1\r", "9.91E+37mV\r",
         [](ViSession vi, ViReal64* value) { return dvQV4200_readMeterMeas(vi, 1, value); }},
        {"DISP:CURS:TIME1:POS?\r", "9.91E37\r",
         [](ViSession vi, ViReal64* value) {
             ViReal64 other[7];
             return dvQV4200_readCursors(vi, 0, value, &other[0], &other[1], &other[2], &other[3],
                                         &other[4], &other[5], &other[6]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + c.reply);
        ScriptedInstrument inst(Link::Serial);
        const ViSession vi = inst.open();
        inst.on(c.query, c.reply);
        answerEveryQuery(inst);
        ViReal64 value = old;
        EXPECT_EQ(c.call(vi, &value), VI_SUCCESS);
        EXPECT_EQ(value, DVQV4200_NO_VALUE);
    }
}

}  // namespace
