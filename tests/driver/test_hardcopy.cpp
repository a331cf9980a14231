// Hardcopy: destinations, languages, the file-name sequence with its two status checks,
// names that cannot go inside a quoted command string, and starting or aborting.
#include <gtest/gtest.h>

#include <string>

#include "config_bench.h"

namespace {

using qvtest::Bench;
using qvtest::Refusal;

// Pins down the exact bytes the two hardcopy calls write and the status they return. Each test
// scripts the status replies it needs on a bench, makes the call, then compares sent() with a
// complete expected string, so an extra, missing or reordered command fails. The loops compare
// sent() with the latest call alone, so it has to be read once after each call.
const std::string esr = "*ESR?\r";

// GoogleTest builds a new fixture for each test, so replies scripted on one bench do not carry
// over into the next test.
class Hardcopy : public ::testing::Test {
protected:
    Bench bench;
};

// The cast lets the tests pass literals to a ViChar* parameter. A literal must not be modified, so
// this holds only while the driver just reads the name.
ViStatus setHardcopy(ViSession vi, ViInt16 language, ViInt16 destination, const char* name,
                     ViBoolean color) {
    return dvQV4200_setHardcopy(vi, language, destination, const_cast<ViChar*>(name), color);
}

TEST_F(Hardcopy, RefusesBeforeSending) {
    // Rows with two wrong values fix the order of the checks: -1, 9, 9 reports the language, and
    // color 2 with the five-letter SHORT reports the color, so the name is judged last. The rows
    // with a quote or control character are exactly 8 long, so their length cannot be what is
    // refused.
    const Refusal cases[] = {
        {"language 8", [](ViSession vi) { return setHardcopy(vi, 8, 0, "", 0); },
         VI_ERROR_PARAMETER2},
        {"language -1", [](ViSession vi) { return setHardcopy(vi, -1, 9, "", 9); },
         VI_ERROR_PARAMETER2},
        {"destination 4", [](ViSession vi) { return setHardcopy(vi, 0, 4, "", 0); },
         VI_ERROR_PARAMETER3},
        {"color 2", [](ViSession vi) { return setHardcopy(vi, 0, 0, "", 2); }, VI_ERROR_PARAMETER5},
        {"color before the name's length",
         [](ViSession vi) { return setHardcopy(vi, 0, 3, "SHORT", 2); }, VI_ERROR_PARAMETER5},
        {"file name of 7", [](ViSession vi) { return setHardcopy(vi, 0, 3, "SCREEN1", 0); },
         VI_ERROR_PARAMETER4},
        {"file name of 9", [](ViSession vi) { return setHardcopy(vi, 0, 3, "SCREEN123", 0); },
         VI_ERROR_PARAMETER4},
        {"empty file name", [](ViSession vi) { return setHardcopy(vi, 0, 3, "", 0); },
         VI_ERROR_PARAMETER4},
        // Eight characters, but one of them would end the quoted name early.
        {"a double quote", [](ViSession vi) { return setHardcopy(vi, 0, 3, "AB\"CD.BM", 0); },
         VI_ERROR_PARAMETER4},
        {"a carriage return", [](ViSession vi) { return setHardcopy(vi, 0, 3, "ABC\rD.BM", 0); },
         VI_ERROR_PARAMETER4},
        {"a line feed", [](ViSession vi) { return setHardcopy(vi, 0, 3, "ABCD.BM\n", 0); },
         VI_ERROR_PARAMETER4},
        {"a tab", [](ViSession vi) { return setHardcopy(vi, 0, 3, "\tABC.BMP", 0); },
         VI_ERROR_PARAMETER4},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

// Two commands and one status check; the name is not even read.
TEST_F(Hardcopy, PortDestinationsSendTwoCommands) {
    const char* destinations[] = {"SER", "CENT", "NET"};
    const char* languages[] = {"IBM", "EPS", "CAN", "PCL", "DPU", "POST", "BMP", "GIF"};
    qvtest::passStatusChecks(bench.inst);
    for (ViInt16 destination = 0; destination < 3; ++destination) {
        for (ViInt16 language = 0; language < 8; ++language) {
            // Alternates with the sum, so each language is sent with both values: language 3 gives
            // 1, 0, 1 for destinations 0, 1, 2.
            const ViBoolean color = (language + destination) % 2;
            EXPECT_EQ(dvQV4200_setHardcopy(bench.vi, language, destination, nullptr, color),
                      VI_SUCCESS);
            EXPECT_EQ(bench.sent(), "HCOP:DEST \"" + std::string(destinations[destination]) +
                                        "\"\rHCOP:DEV:LANG " + languages[language] + "; COL " +
                                        std::to_string(color) + "\r" + esr);
        }
    }
}

// The name, its own status check, then the destination with the empty keyword.
TEST_F(Hardcopy, FileDestinationSendsTheNameFirstWithItsOwnCheck) {
    qvtest::passStatusChecks(bench.inst);
    EXPECT_EQ(setHardcopy(bench.vi, 6, 3, "SHOT.BMP", 1), VI_SUCCESS);
    EXPECT_EQ(bench.sent(), "HCOP:DEST \"SHOT.BMP\"\r" + esr +
                                "HCOP:DEST \"\"\rHCOP:DEV:LANG BMP; COL 1\r" + esr);
}

TEST_F(Hardcopy, AFileNameTheInstrumentRefusesEndsTheCall) {
    // This reply serves one query only. A second status check would get the passing reply set up
    // next, so a call that wrongly went on would show up in the bytes sent.
    bench.inst.on("*ESR?\r", "32\r", 1);
    qvtest::passStatusChecks(bench.inst);
    EXPECT_EQ(setHardcopy(bench.vi, 7, 3, "SCREEN01", 0), DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    EXPECT_EQ(bench.sent(), "HCOP:DEST \"SCREEN01\"\r" + esr);
}

// The event status register is never read: a refused command still returns success.
TEST_F(Hardcopy, RunHardcopyStartsOrAbortsWithoutAStatusCheck) {
    // An error reply is scripted on purpose: if the call did read the register, it could not
    // return success.
    bench.inst.on("*ESR?\r", "32\r");
    struct Case {
        ViBoolean start;
        const char* expected;
    };
    // A start value of 2 counts as a start and is not refused, unlike color 2 in setHardcopy.
    const Case cases[] = {{1, "HCOP:SDUM\r"}, {2, "HCOP:SDUM\r"}, {0, "HCOP:SDUM:UNDO\r"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(dvQV4200_runHardcopy(bench.vi, c.start), VI_SUCCESS);
        EXPECT_EQ(bench.sent(), c.expected);
    }
}

TEST(HardcopyOverLoop, RunHardcopyReportsWhatTheWriteReports) {
    Bench bench(qvtest::Link::Loop);
    bench.inst.failNextWrite(VI_ERROR_IO);
    EXPECT_EQ(dvQV4200_runHardcopy(bench.vi, 1), VI_ERROR_IO);
    EXPECT_EQ(bench.sent(), "");
}

}  // namespace
