// Trace queries while settings change: every record is made from one acquisition with the
// settings it was taken with, a running instrument takes a new one for every query, and
// links that read traces at once each get whole records, whatever another link sets
// meanwhile. Records are read back with the format's own reading (record_reader.h).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "instrument.h"
#include "instrument_link.h"
#include "options.h"
#include "record_reader.h"
#include "sim_session.h"

namespace {

using recordreader::Bytes;

// Two settings of channel 1, which sees the default 1 V, 1 kHz sine, triggered on its
// rising zero crossing. Each says what its records must decode to.
struct Setup {
    std::string_view commands;
    double voltsPerDivision, sampleInterval, horizontalOffset;
};
constexpr Setup setupA{"VOLT1:RANG:PTP 8V;OFFS 0;:DISP:TRAC:X:PDIV 1E-3;:SWE:OFFS:TIME 0", 1.0,
                       4e-6, 0.0};
constexpr Setup setupB{"VOLT1:RANG:PTP 4V;OFFS 0.5;:DISP:TRAC:X:PDIV 2E-3;:SWE:OFFS:TIME -2.5E-4",
                       0.5, 8e-6, -2.5e-4};

Bytes bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Whether a decoded record is one of `setup`: its scales, and every sample the sine at
// its instant within half a count.
bool recordOf(const recordreader::Decoded& d, const Setup& setup) {
    const double step = setup.voltsPerDivision / 32768;
    if (d.points != 2500 || std::fabs(d.voltsPerCount - step) > step * 1e-9 ||
        std::fabs(d.sampleInterval - setup.sampleInterval) > setup.sampleInterval * 1e-9)
        return false;
    for (std::size_t i = 0; i < d.volts.size(); ++i) {
        const double t = setup.horizontalOffset + static_cast<double>(i) * setup.sampleInterval;
        const double expected = std::sin(2.0 * std::numbers::pi * 1000.0 * t);
        if (std::fabs(d.volts[i] - expected) > 0.5 * step + 1e-9) return false;
    }
    return true;
}

// Whether the second answer is the first again. A new acquisition of a periodic signal
// triggered on itself may well give the same bytes, so that is not asked of it.
enum class Repeat { Same, Different, Either };

struct ChangeCase {
    std::string_view name;
    std::string_view before;   // sent before the first query, after setup A
    const Setup* first;        // what the first record shows
    std::string_view between;  // sent between the two
    const Setup* second;       // what the second record shows
    bool textLayout;           // the second record's layout
    Repeat repeat;
};

class SettingsBetweenQueries : public testing::TestWithParam<ChangeCase> {};

// What was set before a query shows in its record whenever the query takes a new
// acquisition; a stopped instrument keeps the record of the acquisition it kept, in the
// layout asked for now.
TEST_P(SettingsBetweenQueries, ShowInTheSecondRecordWhenItIsANewAcquisition) {
    const ChangeCase& c = GetParam();
    SimSession sim;
    sim.cleared().send(std::string(setupA.commands) + "\r");
    sim.send(std::string(c.before) + "\r");
    const std::string first = sim.ask("TRAC? INT1");
    sim.send(std::string(c.between) + "\r");
    const std::string second = sim.ask("TRAC? INT1");
    ASSERT_EQ(sim.nextErrorCode(), 0);

    for (const std::string* answer : {&first, &second}) {
        ASSERT_TRUE(recordreader::wholeAnswer(bytes(*answer)));
        const auto decoded = recordreader::decode(bytes(*answer));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(recordOf(*decoded, answer == &first ? *c.first : *c.second))
            << (answer == &first ? "first" : "second");
    }
    EXPECT_EQ(second.substr(0, 7) != "#510034", c.textLayout);
    if (c.repeat != Repeat::Either) {
        EXPECT_EQ(second == first, c.repeat == Repeat::Same);
    }
}

const std::string betweenB = std::string(setupB.commands);
const std::string stoppedB = betweenB + ";:INIT:NAME EDGE";
const std::string betweenBText = betweenB + ";:FORM:DINT 1";

INSTANTIATE_TEST_SUITE_P(
    Traces, SettingsBetweenQueries,
    testing::Values(ChangeCase{"running", "", &setupA, betweenB, &setupB, false, Repeat::Different},
                    ChangeCase{"runningTextLayout", "FORM:DINT 1", &setupA, betweenB, &setupB, true,
                               Repeat::Different},
                    ChangeCase{"runningLayoutChanges", "", &setupA, betweenBText, &setupB, true,
                               Repeat::Different},
                    ChangeCase{"stoppedKeepsItsRecord", "TRIG:RUN:STAT 0", &setupA, betweenB,
                               &setupA, false, Repeat::Same},
                    ChangeCase{"stoppedInTheLayoutOfNow", "TRIG:RUN:STAT 0", &setupA, "FORM:DINT 1",
                               &setupA, true, Repeat::Different},
                    ChangeCase{"stoppedThenASingleAcquisition", "TRIG:RUN:STAT 0", &setupA,
                               stoppedB, &setupB, false, Repeat::Different},
                    ChangeCase{"resetTakesTheDefaults", betweenB, &setupB, "*RST", &setupA, false,
                               Repeat::Different}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// Readers on links of their own ask for traces while another link switches between two
// setups and both layouts. Every answer is whole (block, checksum trailer) and every
// record is of one setup alone: scales and samples agree.
TEST(Traces, ConcurrentReadersGetWholeRecordsOfOneSetupWhileAnotherLinkChangesIt) {
    qvsim::Instrument instrument(qvsim::defaultOptions());
    constexpr int readers = 3;
    constexpr int enoughOfEach = 5;
    constexpr int mostReads = 5000;
    std::atomic<int> finished{0};
    std::vector<int> seenA(readers, 0), seenB(readers, 0), bad(readers, 0);

    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            qvsim::InstrumentLink link(instrument);
            std::vector<std::uint8_t> answer;
            for (int n = 0; n < mostReads && (seenA[r] < enoughOfEach || seenB[r] < enoughOfEach);
                 ++n) {
                const std::string_view query = "TRAC? INT1\r";
                simlink::send(link, query);
                if (!link.takeResponse(answer) || !recordreader::wholeAnswer(answer)) {
                    ++bad[r];
                    continue;
                }
                const auto decoded = recordreader::decode(answer);
                if (decoded && recordOf(*decoded, setupA)) {
                    ++seenA[r];
                } else if (decoded && recordOf(*decoded, setupB)) {
                    ++seenB[r];
                } else {
                    ++bad[r];
                }
            }
            ++finished;
        });
    }
    qvsim::InstrumentLink writer(instrument);
    const std::string changes[] = {std::string(setupA.commands) + ";:FORM:DINT 0\r",
                                   std::string(setupB.commands) + ";:FORM:DINT 1\r",
                                   std::string(setupA.commands) + ";:FORM:DINT 1\r",
                                   std::string(setupB.commands) + ";:FORM:DINT 0\r"};
    for (std::size_t k = 0; finished < readers; ++k) {
        const std::string& change = changes[k % std::size(changes)];
        simlink::send(writer, change);
        std::this_thread::yield();
    }
    for (std::thread& t : threads) t.join();

    simlink::send(writer, ":SYST:ERR?\r");
    std::vector<std::uint8_t> error;
    ASSERT_TRUE(writer.takeResponse(error));
    EXPECT_EQ(std::string(error.begin(), error.end()), "0,\"No error\"\r");
    for (int r = 0; r < readers; ++r) {
        EXPECT_EQ(bad[r], 0) << "reader " << r;
        EXPECT_GE(seenA[r], enoughOfEach) << "reader " << r;
        EXPECT_GE(seenB[r], enoughOfEach) << "reader " << r;
    }
}

}  // namespace
