// Null pointers at the C interface: every input text given as VI_NULL is refused with its
// parameter's status before any traffic; every output given as VI_NULL is either refused
// the same way (where the call cannot do without it) or simply not stored. And nothing
// C++ throws leaves an exported function.
//
// Of the 36 functions these take pointers: init, selfTest, errorQuery, errorMessage,
// revisionQuery, writeInstrData, readInstrData, readChToArr, readFileToArr,
// readChToFile, writeFileToMem, example, readCursors, readMeasurement, fileTransfer,
// saveSetup, setHardcopy and readMeterMeas. The others (close, reset, the channel,
// display and trigger settings, setCursors, runHardcopy, Meterconfig) take none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver_session.h"
#include "pc_files.h"

namespace {

using qvtest::CurrentTempDir;
using qvtest::Link;
using qvtest::ScriptedInstrument;

// Passes null pointers to the exported functions and checks which calls are refused and which run
// on. Each PointerCase holds a call and its status, and the tests run it against a newly opened
// ScriptedInstrument. Cases in refusedInputs and refusedOutputs must return exactly their status
// and write nothing, while those in acceptedOutputs must succeed and write something. The
// CallFrame tests need no instrument: they throw inside dvQV4200_guarded or dvQV4200_call, check
// the status, and read back the cause that errorMessage keeps for the thread.
struct PointerCase {
    const char* what;
    std::function<ViStatus(ViSession)> call;
    ViStatus expected;  // VI_SUCCESS: any success status
};

// Gives a writable pointer, as the C interface takes its texts without const. The text lives in
// one string per thread and lasts until the next call of name() there, so two names in one
// argument list would both show the same text.
ViChar* name(const char* text) {
    static thread_local std::string held;
    held = text;
    return held.data();
}

// Everything but the null text is valid in these calls, so the status can only come from the
// pointer. Functions with a location or direction appear once for each value, because the refusal
// must not depend on which way the call would go.
const std::vector<PointerCase> refusedInputs = {
    {"init, no resource name",
     [](ViSession) {
         // A marker: a refused init must leave the caller's session variable as it was.
         ViSession vi = 77;
         const ViStatus status = dvQV4200_init(VI_NULL, VI_TRUE, &vi);
         EXPECT_EQ(vi, 77);
         return status;
     },
     VI_ERROR_PARAMETER1},
    {"writeInstrData", [](ViSession vi) { return dvQV4200_writeInstrData(vi, VI_NULL); },
     VI_ERROR_PARAMETER2},
    {"readFileToArr, PC",
     [](ViSession vi) {
         // Real output storage, so the missing file name is the only thing wrong with the call. It
         // may stay uninitialised because nothing reads it.
         ViReal64 w[DVQV4200_MAX_TRACE_POINTS];
         ViInt32 n;
         ViReal64 dt;
         return dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_PC, VI_NULL, w, &n, 0, &dt);
     },
     VI_ERROR_PARAMETER3},
    {"readFileToArr, instrument",
     [](ViSession vi) {
         ViReal64 w[DVQV4200_MAX_TRACE_POINTS];
         ViInt32 n;
         ViReal64 dt;
         return dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_INSTRUMENT, VI_NULL, w, &n, 0, &dt);
     },
     VI_ERROR_PARAMETER3},
    {"readChToFile, PC",
     [](ViSession vi) { return dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, VI_NULL, 1); },
     VI_ERROR_PARAMETER4},
    {"readChToFile, instrument",
     [](ViSession vi) {
         return dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_INSTRUMENT, VI_NULL, 0);
     },
     VI_ERROR_PARAMETER4},
    {"writeFileToMem", [](ViSession vi) { return dvQV4200_writeFileToMem(vi, VI_NULL, 1); },
     VI_ERROR_PARAMETER3},
    {"fileTransfer, upload",
     [](ViSession vi) {
         return dvQV4200_fileTransfer(vi, VI_NULL, DVQV4200_TRANSFER_UPLOAD, VI_TRUE);
     },
     VI_ERROR_PARAMETER2},
    {"fileTransfer, download",
     [](ViSession vi) {
         return dvQV4200_fileTransfer(vi, VI_NULL, DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE);
     },
     VI_ERROR_PARAMETER2},
    {"saveSetup, save to the PC",
     [](ViSession vi) {
         return dvQV4200_saveSetup(vi, DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_PC, VI_NULL, 1);
     },
     VI_ERROR_PARAMETER4},
    {"saveSetup, save to the instrument",
     [](ViSession vi) {
         return dvQV4200_saveSetup(vi, DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_INSTRUMENT, VI_NULL,
                                   0);
     },
     VI_ERROR_PARAMETER4},
    {"saveSetup, recall from the PC",
     [](ViSession vi) {
         return dvQV4200_saveSetup(vi, DVQV4200_SETUP_RECALL, DVQV4200_LOCATION_PC, VI_NULL, 0);
     },
     VI_ERROR_PARAMETER4},
    {"saveSetup, recall from the instrument",
     [](ViSession vi) {
         return dvQV4200_saveSetup(vi, DVQV4200_SETUP_RECALL, DVQV4200_LOCATION_INSTRUMENT, VI_NULL,
                                   0);
     },
     VI_ERROR_PARAMETER4},
    {"setHardcopy to a file",
     [](ViSession vi) {
         // The name is required here because the destination is a file; acceptedOutputs holds the
         // opposite case with the serial port.
         return dvQV4200_setHardcopy(vi, DVQV4200_HCOPY_LANG_BMP, DVQV4200_HCOPY_DEST_FILE, VI_NULL,
                                     VI_TRUE);
     },
     VI_ERROR_PARAMETER4},
};

const std::vector<PointerCase> refusedOutputs = {
    {"init, no session variable",
     [](ViSession) {
         // init opens a session of its own, so the case needs an instrument that is not already in
         // use by the test. The session passed to the lambda is ignored.
         ScriptedInstrument other(Link::Loop);
         const ViStatus status =
             dvQV4200_init(const_cast<ViRsrc>(other.resource().c_str()), VI_TRUE, VI_NULL);
         // The instrument watched by the test is a different one, so the silence of this one has
         // to be checked here.
         EXPECT_EQ(other.written(), "");
         return status;
     },
     VI_ERROR_PARAMETER3},
    {"errorMessage", [](ViSession vi) { return dvQV4200_errorMessage(vi, VI_ERROR_TMO, VI_NULL); },
     VI_ERROR_PARAMETER3},
    {"readInstrData, no buffer",
     [](ViSession vi) {
         // A marker: the count stays 5 when the buffer is refused, and is not reset to 0.
         ViUInt32 count = 5;
         const ViStatus status = dvQV4200_readInstrData(vi, 100, VI_NULL, &count);
         EXPECT_EQ(count, 5u);
         return status;
     },
     VI_ERROR_PARAMETER3},
    {"readInstrData, no count",
     [](ViSession vi) {
         ViChar buffer[DVQV4200_READ_BUFFER_SIZE];
         return dvQV4200_readInstrData(vi, 100, buffer, VI_NULL);
     },
     VI_ERROR_PARAMETER4},
};

// With every output VI_NULL the call runs as usual and stores nothing.
const std::vector<PointerCase> acceptedOutputs = {
    {"selfTest", [](ViSession vi) { return dvQV4200_selfTest(vi, VI_NULL, VI_NULL); }, VI_SUCCESS},
    {"errorQuery", [](ViSession vi) { return dvQV4200_errorQuery(vi, VI_NULL, VI_NULL); },
     VI_SUCCESS},
    {"revisionQuery", [](ViSession vi) { return dvQV4200_revisionQuery(vi, VI_NULL, VI_NULL); },
     VI_SUCCESS},
    {"readChToArr",
     [](ViSession vi) { return dvQV4200_readChToArr(vi, 0, VI_NULL, VI_NULL, 0, VI_NULL); },
     VI_SUCCESS},
    {"readFileToArr, instrument",
     [](ViSession vi) {
         return dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_INSTRUMENT, name("A.TRC"), VI_NULL,
                                       VI_NULL, 0, VI_NULL);
     },
     VI_SUCCESS},
    {"readFileToArr, PC",
     [](ViSession vi) {
         // The relative name puts the record in the current directory, so the CurrentTempDir of
         // the running test must exist before this call.
         qvtest::writeFile("B.TRC", qvtest::stepRecord());
         return dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_PC, name("B.TRC"), VI_NULL, VI_NULL, 0,
                                       VI_NULL);
     },
     VI_SUCCESS},
    {"example",
     [](ViSession vi) {
         return dvQV4200_example(vi, 0, DVQV4200_TIMEBASE_500US, DVQV4200_SENS_4V,
                                 DVQV4200_COUPLING_DC, VI_NULL, VI_NULL, 0, VI_NULL);
     },
     VI_SUCCESS},
    {"readCursors",
     [](ViSession vi) {
         // All eight outputs are missing, yet the call still has to ask its queries, as the test
         // expects traffic.
         return dvQV4200_readCursors(vi, 0, VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                     VI_NULL, VI_NULL);
     },
     VI_SUCCESS},
    {"readMeasurement",
     [](ViSession vi) {
         return dvQV4200_readMeasurement(vi, DVQV4200_MEAS_FREQUENCY, 0, VI_NULL, 0);
     },
     VI_SUCCESS},
    {"readMeterMeas", [](ViSession vi) { return dvQV4200_readMeterMeas(vi, 1, VI_NULL); },
     VI_SUCCESS},
    // The file name is read only for a file destination.
    {"setHardcopy to the serial port",
     [](ViSession vi) {
         return dvQV4200_setHardcopy(vi, DVQV4200_HCOPY_LANG_BMP, DVQV4200_HCOPY_DEST_SERIAL,
                                     VI_NULL, VI_TRUE);
     },
     VI_SUCCESS},
};

TEST(NullPointers, AreRefusedBeforeAnyTraffic) {
    for (const auto* table : {&refusedInputs, &refusedOutputs}) {
        for (const PointerCase& c : *table) {
            SCOPED_TRACE(c.what);
            // A new instrument for each case, so written() holds the traffic of this call alone.
            ScriptedInstrument inst(Link::Loop);
            const ViSession vi = inst.open();
            // Replies are ready although none should be needed. A call that wrongly went ahead
            // would then show up in the status and the traffic, and not merely as a missing
            // answer.
            answerEveryQuery(inst);
            EXPECT_EQ(c.call(vi), c.expected);
            // Opening the session leaves nothing in this record either, otherwise the comparison
            // with an empty text could not hold.
            EXPECT_EQ(inst.written(), "");
        }
    }
}

TEST(NullPointers, OutputsGivenAsNullAreNotStored) {
    // Both links are tried because their replies end differently, and the reading path must cope
    // with missing outputs on each.
    for (const Link link : {Link::Serial, Link::Loop}) {
        for (const PointerCase& c : acceptedOutputs) {
            SCOPED_TRACE(c.what);
            // Declared before the instrument, so it is destroyed after it and covers the whole
            // call.
            CurrentTempDir dir;
            ScriptedInstrument inst(link);
            const ViSession vi = inst.open();
            answerEveryQuery(inst);
            // VISA errors are negative and completion codes are zero or positive, so this accepts
            // a success that carries extra information.
            EXPECT_GE(c.call(vi), VI_SUCCESS);
            // Traffic shows that the call did its work and did not just return early on seeing a
            // null pointer.
            EXPECT_NE(inst.written(), "");
        }
    }
}

// The outputs that are given are stored as usual beside those that are not.
TEST(NullPointers, TheOtherOutputsAreStillStored) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    answerEveryQuery(inst);

    ViReal64 time2 = 0, deltaTime = 0, voltage1 = 0, voltage3 = 0;
    // Null and real pointers are mixed on purpose within each group. The time difference needs the
    // first time even though the caller did not ask for it: 120.25 - 150 = -29.75. A stored third
    // voltage also means that the phase cursors were reported as on.
    ASSERT_EQ(dvQV4200_readCursors(vi, 0, VI_NULL, &time2, &deltaTime, VI_NULL, &voltage1, VI_NULL,
                                   VI_NULL, &voltage3),
              VI_SUCCESS);
    EXPECT_EQ(time2, 120.25);
    EXPECT_EQ(deltaTime, 120.25 - 150);
    EXPECT_EQ(voltage1, 1.25);
    EXPECT_EQ(voltage3, -2);

    ViInt32 points = 0;
    ViReal64 interval = 0;
    // The samples are not wanted, but their number and spacing must still come out of the same
    // transfer.
    ASSERT_EQ(dvQV4200_readChToArr(vi, 0, VI_NULL, &points, 0, &interval), VI_SUCCESS);
    EXPECT_EQ(points, DVQV4200_TRACE_POINTS);
    EXPECT_DOUBLE_EQ(interval, 4e-6);

    ViChar message[DVQV4200_SELF_TEST_MESSAGE_SIZE] = "";
    ASSERT_EQ(dvQV4200_selfTest(vi, VI_NULL, message), VI_SUCCESS);
    EXPECT_STREQ(message, "No Error");
}

// What C++ throws inside a call becomes a status at the C interface.
TEST(CallFrame, TurnsExceptionsIntoStatuses) {
    // Running out of memory has a status of its own; other exceptions share VI_ERROR_SYSTEM_ERROR.
    EXPECT_EQ(dvQV4200_guarded([]() -> ViStatus { throw std::bad_alloc(); }), VI_ERROR_ALLOC);
    EXPECT_EQ(dvQV4200_guarded([]() -> ViStatus { throw std::runtime_error("disk"); }),
              VI_ERROR_SYSTEM_ERROR);
    // An int is not derived from std::exception, so this passes only with a handler that catches
    // everything.
    EXPECT_EQ(dvQV4200_guarded([]() -> ViStatus { throw 42; }), VI_ERROR_SYSTEM_ERROR);
    // The same conversion holds for dvQV4200_call, here with no session at all.
    EXPECT_EQ(dvQV4200_call(VI_NULL, []() -> ViStatus { throw std::bad_alloc(); }), VI_ERROR_ALLOC);
    // A positive completion code is a result and not a failure, so it must come through unchanged.
    EXPECT_EQ(dvQV4200_guarded([]() -> ViStatus { return VI_SUCCESS_MAX_CNT; }),
              VI_SUCCESS_MAX_CNT);
}

// The cause of a system error stays with the thread and ends that status's message, cut
// to the message's room.
TEST(CallFrame, KeepsTheCauseOfASystemError) {
    ViChar message[DVQV4200_ERROR_MESSAGE_SIZE];
    // The exception must be raised on this thread, as the lookup further down is by thread.
    ASSERT_EQ(dvQV4200_guarded([]() -> ViStatus {
                  throw std::filesystem::filesystem_error(
                      "cannot write", std::make_error_code(std::errc::no_space_on_device));
              }),
              VI_ERROR_SYSTEM_ERROR);
    // No session is needed, because the cause belongs to the thread and not to a session.
    ASSERT_EQ(dvQV4200_errorMessage(VI_NULL, VI_ERROR_SYSTEM_ERROR, message), VI_SUCCESS);
    const std::string text = message;
    // Searched for as a part of the text, because the standard library may put words of its own in
    // front of the given message.
    EXPECT_NE(text.find(": cannot write: No space left on device"), std::string::npos) << text;
    // VISA's own description comes first, without its full stop.
    ViChar visa[DVQV4200_ERROR_MESSAGE_SIZE];
    ASSERT_EQ(viStatusDesc(VI_NULL, VI_ERROR_SYSTEM_ERROR, visa), VI_SUCCESS);
    std::string description = visa;
    // The stop is removed because the description is joined to the cause by a colon. The test for
    // an empty string comes first, since back() on one is undefined.
    if (!description.empty() && description.back() == '.') description.pop_back();
    // Searching backwards from position 0 can only match at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(text.rfind(description + ": ", 0), 0u) << text;

    // Another thread has its own cause; other statuses get none.
    std::thread([&] {
        ViChar other[DVQV4200_ERROR_MESSAGE_SIZE];
        ASSERT_EQ(dvQV4200_errorMessage(VI_NULL, VI_ERROR_SYSTEM_ERROR, other), VI_SUCCESS);
        // Without a cause the text equals VISA's own, including any full stop that was removed
        // above.
        EXPECT_STREQ(other, visa);
    }).join();
    // The cause is still held by this thread at this point, so its absence shows that it is tied
    // to the one status.
    ASSERT_EQ(dvQV4200_errorMessage(VI_NULL, VI_ERROR_TMO, message), VI_SUCCESS);
    EXPECT_EQ(std::string(message).find("No space"), std::string::npos) << message;

    // A cause longer than the room is cut, the terminator kept in the last byte.
    const std::string longCause(1000, 'x');
    // This later exception replaces the earlier cause, so the next message must end in x
    // characters.
    ASSERT_EQ(dvQV4200_guarded([&]() -> ViStatus { throw std::runtime_error(longCause); }),
              VI_ERROR_SYSTEM_ERROR);
    // Fills the buffer with a character that neither part should contain, so bytes left unwritten
    // cannot pass for message text or a terminator.
    std::fill(std::begin(message), std::end(message), '#');
    ASSERT_EQ(dvQV4200_errorMessage(VI_NULL, VI_ERROR_SYSTEM_ERROR, message), VI_SUCCESS);
    // The text fills all but one byte. A shorter cut would give a smaller length, and the last
    // byte must hold the terminator.
    EXPECT_EQ(std::strlen(message), sizeof message - 1);
    EXPECT_EQ(message[sizeof message - 2], 'x');
}

}  // namespace
