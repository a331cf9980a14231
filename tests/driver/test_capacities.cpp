// Every output gets exactly the room the header documents for it, followed by guard
// bytes, and the instrument answers with the largest replies and records there are: the
// guard bytes must come back as they were. Run under AddressSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver_session.h"
#include "pc_files.h"

namespace {

using qvtest::CurrentTempDir;
using qvtest::Link;
using qvtest::ScriptedInstrument;

constexpr std::size_t guardSize = 64;
constexpr unsigned char guardByte = 0xA5;

// One output: `capacity` bytes for the call, then the guard.
class Guarded {
public:
    explicit Guarded(std::size_t capacity)
        : capacity_(capacity), bytes_(capacity + guardSize, guardByte) {}
    template <typename T>
    T* as() {
        return reinterpret_cast<T*>(bytes_.data());
    }
    bool guardIntact() const {
        return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(capacity_), bytes_.end(),
                           [](unsigned char b) { return b == guardByte; });
    }
    // A text output: it ends with a zero within its room.
    std::string text() const {
        const auto end = std::find(bytes_.begin(), bytes_.begin() + capacity_, '\0');
        EXPECT_NE(end, bytes_.begin() + static_cast<std::ptrdiff_t>(capacity_))
            << "no terminating zero within the room";
        return std::string(bytes_.begin(), end);
    }

private:
    std::size_t capacity_;
    std::vector<unsigned char> bytes_;
};

// A text-header record as long as the record buffer allows: "#5100.." at 0, its 2573
// samples behind, the keyword fields written over the first samples. SIZE says `size`.
std::string largestTextRecord(const std::string& size) {
    std::string record(7 + 4 * DVQV4200_MAX_TRACE_POINTS, '\x01');
    qvtest::place(record, 0, "#510029");
    qvtest::place(record, 8, "SCALe 4e-06");
    qvtest::place(record, 24, "SIZE " + size);
    qvtest::place(record, 40, "OFFSet 0");
    qvtest::place(record, 110, "SCALe 0.5");
    return record;
}

struct Waveform {
    Guarded values{sizeof(ViReal64) * DVQV4200_MAX_TRACE_POINTS};
    Guarded points{sizeof(ViInt32)};
    Guarded interval{sizeof(ViReal64)};
    bool intact() const {
        return values.guardIntact() && points.guardIntact() && interval.guardIntact();
    }
};

TEST(Capacities, WaveformOutputsHoldTheLargestRecords) {
    struct Case {
        const char* what;
        std::string record;
        ViInt32 points;
    };
    const std::vector<Case> cases = {
        {"fixed header", qvtest::stepRecord(), DVQV4200_TRACE_POINTS},
        {"text header, SIZE 2573", largestTextRecord("2573"), DVQV4200_MAX_TRACE_POINTS},
        {"text header, SIZE beyond the record", largestTextRecord("99999"),
         DVQV4200_MAX_TRACE_POINTS},
        // A PC file longer than the record buffer: only its first 10300 bytes count.
        {"text header, longer than the buffer", largestTextRecord("99999") + std::string(9000, 'x'),
         DVQV4200_MAX_TRACE_POINTS},
    };
    using Read = std::function<ViStatus(ViSession, Waveform&)>;
    const std::vector<std::pair<const char*, Read>> reads = {
        {"readChToArr",
         [](ViSession vi, Waveform& w) {
             return dvQV4200_readChToArr(vi, 0, w.values.as<ViReal64>(), w.points.as<ViInt32>(), 0,
                                         w.interval.as<ViReal64>());
         }},
        {"readFileToArr, instrument",
         [](ViSession vi, Waveform& w) {
             ViChar file[] = "A.TRC";
             return dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_INSTRUMENT, file,
                                           w.values.as<ViReal64>(), w.points.as<ViInt32>(), 0,
                                           w.interval.as<ViReal64>());
         }},
        {"readFileToArr, PC",
         [](ViSession vi, Waveform& w) {
             ViChar file[] = "A.TRC";
             return dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_PC, file, w.values.as<ViReal64>(),
                                           w.points.as<ViInt32>(), 0, w.interval.as<ViReal64>());
         }},
        {"example",
         [](ViSession vi, Waveform& w) {
             return dvQV4200_example(vi, 0, DVQV4200_TIMEBASE_500US, DVQV4200_SENS_4V,
                                     DVQV4200_COUPLING_DC, w.values.as<ViReal64>(),
                                     w.points.as<ViInt32>(), 0, w.interval.as<ViReal64>());
         }},
    };
    for (const Case& c : cases) {
        for (const auto& [function, read] : reads) {
            SCOPED_TRACE(std::string(function) + ", " + c.what);
            CurrentTempDir dir;
            qvtest::writeFile("A.TRC", c.record);
            ScriptedInstrument inst(Link::Loop);
            const ViSession vi = inst.open();
            inst.on("TRAC? INT1\r", c.record);
            inst.on("MMEM:DATA? \"A.TRC\"\r", c.record);
            answerEveryQuery(inst);
            Waveform w;
            EXPECT_GE(read(vi, w), VI_SUCCESS);
            EXPECT_EQ(*w.points.as<ViInt32>(), c.points);
            EXPECT_TRUE(w.intact());
        }
    }
}

TEST(Capacities, TextOutputsAreCutToTheirRoom) {
    const std::string longText(700, 'T');
    struct Case {
        const char* what;
        const char* query;
        std::string reply;
        std::function<ViStatus(ViSession, Guarded&, Guarded&)> call;
        std::size_t first, second;  // the rooms of the two outputs
        std::string firstText;      // what the first output holds, when it is a text
    };
    const std::vector<Case> cases = {
        // A 512-byte identity: all of it cannot fit with its zero.
        {"revisionQuery, 512 bytes", "*IDN?\r", std::string(512, 'I'),
         [](ViSession vi, Guarded& instrument, Guarded& driver) {
             return dvQV4200_revisionQuery(vi, driver.as<ViChar>(), instrument.as<ViChar>());
         },
         DVQV4200_INSTRUMENT_REVISION_SIZE, DVQV4200_DRIVER_REVISION_SIZE, std::string(511, 'I')},
        {"revisionQuery, longer than a reply", "*IDN?\r", longText,
         [](ViSession vi, Guarded& instrument, Guarded& driver) {
             return dvQV4200_revisionQuery(vi, driver.as<ViChar>(), instrument.as<ViChar>());
         },
         DVQV4200_INSTRUMENT_REVISION_SIZE, DVQV4200_DRIVER_REVISION_SIZE, std::string(511, 'T')},
        {"errorQuery", "SYST:ERR?\r", "-350," + longText,
         [](ViSession vi, Guarded& text, Guarded& code) {
             return dvQV4200_errorQuery(vi, code.as<ViInt32>(), text.as<ViChar>());
         },
         DVQV4200_ERROR_TEXT_SIZE, sizeof(ViInt32), std::string(507, 'T')},
        {"selfTest, failed", "*TST?\r", "1\r",
         [](ViSession vi, Guarded& message, Guarded& result) {
             return dvQV4200_selfTest(vi, result.as<ViInt16>(), message.as<ViChar>());
         },
         DVQV4200_SELF_TEST_MESSAGE_SIZE, sizeof(ViInt16), "Self test failed"},
        {"selfTest, a long reply", "*TST?\r", "0" + std::string(100, ' ') + "\r",
         [](ViSession vi, Guarded& message, Guarded& result) {
             return dvQV4200_selfTest(vi, result.as<ViInt16>(), message.as<ViChar>());
         },
         DVQV4200_SELF_TEST_MESSAGE_SIZE, sizeof(ViInt16), "No Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        inst.on(c.query, c.reply);
        Guarded first(c.first), second(c.second);
        EXPECT_GE(c.call(vi, first, second), VI_SUCCESS);
        EXPECT_EQ(first.text(), c.firstText);
        EXPECT_TRUE(first.guardIntact());
        EXPECT_TRUE(second.guardIntact());
    }
}

TEST(Capacities, ErrorMessagesFitTheirRoom) {
    for (const ViStatus code :
         {ViStatus{VI_ERROR_INSTR_INTERPRETING_RESPONSE}, ViStatus{VI_ERROR_TMO},
          ViStatus{DVQV4200_ERROR_PARAMETER6_INCONSISTENT}, ViStatus{7}, ViStatus{-1}}) {
        SCOPED_TRACE(code);
        Guarded message(DVQV4200_ERROR_MESSAGE_SIZE);
        EXPECT_GE(dvQV4200_errorMessage(VI_NULL, code, message.as<ViChar>()), VI_SUCCESS);
        EXPECT_FALSE(message.text().empty());
        EXPECT_TRUE(message.guardIntact());
    }
}

TEST(Capacities, RawReadsStopAtTheirRoom) {
    for (const ViInt32 asked : {ViInt32{10}, ViInt32{512}, ViInt32{100000}}) {
        SCOPED_TRACE(asked);
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        inst.send(std::string(600, 'R'));
        const auto room = static_cast<std::size_t>(std::min(asked, ViInt32{512}));
        Guarded buffer(room), count(sizeof(ViUInt32));
        EXPECT_EQ(dvQV4200_readInstrData(vi, asked, buffer.as<ViChar>(), count.as<ViUInt32>()),
                  VI_SUCCESS_MAX_CNT);
        EXPECT_EQ(*count.as<ViUInt32>(), room);
        EXPECT_TRUE(buffer.guardIntact());
        EXPECT_TRUE(count.guardIntact());
    }
}

TEST(Capacities, NumberOutputsTakeOneValueEach) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    answerEveryQuery(inst);
    std::vector<Guarded> cursors;
    for (int i = 0; i < 8; ++i) cursors.emplace_back(sizeof(ViReal64));
    const auto at = [&](int i) { return cursors[static_cast<std::size_t>(i)].as<ViReal64>(); };
    EXPECT_EQ(dvQV4200_readCursors(vi, 0, at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)),
              VI_SUCCESS);
    Guarded measured(sizeof(ViReal64)), reading(sizeof(ViReal64));
    EXPECT_EQ(dvQV4200_readMeasurement(vi, DVQV4200_MEAS_FREQUENCY, 0, measured.as<ViReal64>(), 0),
              VI_SUCCESS);
    EXPECT_EQ(dvQV4200_readMeterMeas(vi, 1, reading.as<ViReal64>()), VI_SUCCESS);
    for (const Guarded& g : cursors) EXPECT_TRUE(g.guardIntact());
    EXPECT_TRUE(measured.guardIntact());
    EXPECT_TRUE(reading.guardIntact());

    Guarded session(sizeof(ViSession));
    EXPECT_EQ(dvQV4200_init(const_cast<ViRsrc>(inst.resource().c_str()), VI_FALSE,
                            session.as<ViSession>()),
              VI_SUCCESS);
    EXPECT_TRUE(session.guardIntact());
    dvQV4200_close(*session.as<ViSession>());
}

}  // namespace
