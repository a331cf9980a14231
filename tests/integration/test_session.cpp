// Opening and closing sessions and the utility functions, against the simulator over
// the serial line and over VXI-11.
#include <array>
#include <cstring>
#include <string>

#include "sim_fixture.h"

namespace {

using qvinteg::DriverSession;
using qvinteg::Simulator;
using qvinteg::Transport;

// Exercises the life of a session (init, close, reset, self test) and the utility functions around
// it: error queue, error texts, revision, raw write and read. Most tests use the session
// DriverSession has opened; those that need another model or self test result start a second
// simulator and open their own session on it. WireLog records what the driver sets and sends, so a
// test has to create it before the call it watches. Raw commands carry their own carriage return,
// and an instrument error shows up in the event register, not in the status of the write that
// caused it.
class Session : public DriverSession {};

TEST_P(Session, InitLeavesTheTextHeaderFormatAndAClearStatus) {
    EXPECT_EQ(query("FORM:DINT?"), "1");
    EXPECT_EQ(query("FORM?"), "INT,32");
    // Read after the two format queries, so it covers them as well as init itself.
    EXPECT_EQ(eventRegister(), 0);
    // Nothing went to the error queue on the way.
    EXPECT_EQ(query("SYST:ERR:COUN?"), "0");
    EXPECT_EQ(timeout(), 4000u);
    EXPECT_EQ(attribute<ViBoolean>(VI_ATTR_TERMCHAR_EN), VI_FALSE);
}

TEST_P(Session, InitSetsTheSerialLineOnlyOnASerialResource) {
    // The fixture opened its session before any log existed. Closing it and running init again
    // under the log captures the whole opening sequence.
    ASSERT_EQ(dvQV4200_close(vi_), VI_SUCCESS);
    // If the init below fails, no handle of a closed session stays behind in the fixture.
    vi_ = VI_NULL;
    qvinteg::WireLog log;
    ASSERT_EQ(dvQV4200_init(resource(), VI_TRUE, &vi_), VI_SUCCESS);

    // The attributes that must not be touched on VXI-11. VI_ATTR_TERMCHAR is among them although
    // it isn't a serial attribute by name: init sets it just for the serial line.
    constexpr std::array serialAttributes{VI_ATTR_ASRL_BAUD,       VI_ATTR_ASRL_DATA_BITS,
                                          VI_ATTR_ASRL_STOP_BITS,  VI_ATTR_ASRL_PARITY,
                                          VI_ATTR_ASRL_FLOW_CNTRL, VI_ATTR_ASRL_END_IN,
                                          VI_ATTR_ASRL_END_OUT,    VI_ATTR_TERMCHAR};
    if (serial()) {
        EXPECT_EQ(attribute<ViUInt32>(VI_ATTR_ASRL_BAUD), 115200u);
        EXPECT_EQ(attribute<ViUInt16>(VI_ATTR_ASRL_DATA_BITS), 8);
        EXPECT_EQ(attribute<ViUInt16>(VI_ATTR_ASRL_STOP_BITS), VI_ASRL_STOP_ONE);
        EXPECT_EQ(attribute<ViUInt16>(VI_ATTR_ASRL_PARITY), VI_ASRL_PAR_NONE);
        EXPECT_EQ(attribute<ViUInt16>(VI_ATTR_ASRL_FLOW_CNTRL), VI_ASRL_FLOW_RTS_CTS);
        // 13 is the carriage return. Together with VI_ASRL_END_TERMCHAR it ends a serial read, and
        // VI_ASRL_END_NONE on output means VISA adds no ending, so the commands bring their own.
        EXPECT_EQ(attribute<ViUInt8>(VI_ATTR_TERMCHAR), 13);
        EXPECT_EQ(attribute<ViUInt16>(VI_ATTR_ASRL_END_IN), VI_ASRL_END_TERMCHAR);
        EXPECT_EQ(attribute<ViUInt16>(VI_ATTR_ASRL_END_OUT), VI_ASRL_END_NONE);
    } else {
        for (ViAttr a : serialAttributes)
            EXPECT_TRUE(log.values(vi_, a).empty()) << std::hex << "attribute 0x" << a;
        EXPECT_EQ(attribute<ViUInt16>(VI_ATTR_INTF_TYPE), VI_INTF_TCPIP);
    }
    // The log lists each value set, in order; a single element means init set the timeout once and
    // never changed it on the way.
    EXPECT_EQ(log.values(vi_, VI_ATTR_TMO_VALUE), std::vector<ViAttrState>{4000});
    EXPECT_EQ(log.values(vi_, VI_ATTR_TERMCHAR_EN), std::vector<ViAttrState>{VI_FALSE});
    // A serial line first gets a lone carriage return that ends anything half received.
    EXPECT_EQ(log.written(vi_), std::string(serial() ? "\r" : "") +
                                    "*IDN?\r*CLS;:FORM INT;:FORM:DINT OFF\r"
                                    "FORM INT;FORM:DINT 1\r*ESR?\r");
    EXPECT_EQ(query("FORM:DINT?"), "1");
}

// The identity check: the instrument's model field must carry "QV4", in capitals.
TEST_P(Session, InitChecksTheIdentityOnlyWhenAsked) {
    struct Case {
        const char* model;
        ViBoolean idQuery;
        ViStatus expected;
    };
    // A foreign model fails only with the query on. The lower-case row shows that the comparison
    // respects case: "qv4204" is refused though it differs from "QV4204" in nothing else.
    constexpr std::array cases{
        Case{"QV4204", VI_TRUE, VI_SUCCESS},       Case{"QV4204", VI_FALSE, VI_SUCCESS},
        Case{"XY9000", VI_TRUE, VI_ERROR_FAIL_ID}, Case{"XY9000", VI_FALSE, VI_SUCCESS},
        Case{"qv4204", VI_TRUE, VI_ERROR_FAIL_ID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.idQuery ? " with" : " without") + " IDQuery");
        // The model is fixed when a simulator is constructed, so each case starts its own on the
        // transport under test.
        qvsim::Options options = qvinteg::knownSignals();
        options.model = c.model;
        Simulator other(GetParam(), options);
        // Starts as something other than VI_NULL, so that the check in the failing cases proves
        // init itself cleared the handle.
        ViSession vi = 42;
        EXPECT_EQ(dvQV4200_init(const_cast<ViRsrc>(other.resource().c_str()), c.idQuery, &vi),
                  c.expected);
        if (c.expected == VI_SUCCESS) {
            ASSERT_NE(vi, VI_NULL);
            EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
        } else {
            EXPECT_EQ(vi, VI_NULL);
        }
    }
}

TEST_P(Session, InitOfAResourceNobodyServesFails) {
    // A device path that doesn't exist, or a local port with no server behind it.
    const std::string nowhere =
        serial() ? "ASRL/dev/qv4200-integ-nowhere::INSTR" : "TCPIP::127.0.0.1:1::INSTR";
    ViSession vi = VI_NULL;
    // VISA errors are negative, so any error passes; the exact code is left open.
    EXPECT_LT(dvQV4200_init(const_cast<ViRsrc>(nowhere.c_str()), VI_TRUE, &vi), VI_SUCCESS);
}

TEST_P(Session, CloseEndsTheSessionAndASecondCloseIsRefused) {
    ASSERT_EQ(dvQV4200_close(vi_), VI_SUCCESS);
    ViUInt32 value = 0;
    // Asks VISA directly, which shows that the underlying session is gone and not just the
    // driver's view of it.
    EXPECT_EQ(viGetAttribute(vi_, VI_ATTR_TMO_VALUE, &value), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(dvQV4200_close(vi_), VI_ERROR_INV_OBJECT);
    vi_ = VI_NULL;
    // The instrument is still there for the next session.
    ASSERT_EQ(dvQV4200_init(resource(), VI_FALSE, &vi_), VI_SUCCESS);
    EXPECT_EQ(query("FORM:DINT?"), "1");
}

TEST_P(Session, ResetRestoresTheDefaultsAndTheFixedHeaderFormat) {
    send("DISP:TRAC:X:PDIV 5E-6");
    send("TRIG:LEV 0.5");
    send("DISP:TRAC:STAT3 1");
    // Makes sure a changed value really arrived; otherwise the checks after the reset could pass
    // on settings that had never left their defaults.
    ASSERT_EQ(query("DISP:TRAC:X:PDIV?"), "5E-6");

    EXPECT_EQ(dvQV4200_reset(vi_), VI_SUCCESS);
    EXPECT_EQ(query("DISP:TRAC:X:PDIV?"), "1E-3");
    EXPECT_EQ(queryNumber("TRIG:LEV?"), 0.0);
    EXPECT_EQ(query("DISP:TRAC:STAT3?"), "0");
    // The reverse of what init leaves: a reset puts the header format back to 0, and the driver
    // doesn't switch it to 1 again.
    EXPECT_EQ(query("FORM:DINT?"), "0");
    EXPECT_EQ(eventRegister(), 0);
    EXPECT_EQ(timeout(), 4000u);
}

TEST_P(Session, SelfTestReportsTheInstrumentsResultWithTheLongTimeoutMeanwhile) {
    struct Case {
        int instrumentResult;
        const char* message;
    };
    // The instrument's verdict travels in result and message. The call itself returns VI_SUCCESS
    // in both cases, because a failed self test is still a completed one.
    for (const Case c : {Case{0, "No Error"}, Case{1, "Self test failed"}}) {
        SCOPED_TRACE(c.message);
        qvsim::Options options = qvinteg::knownSignals();
        options.selfTestResult = c.instrumentResult;
        Simulator other(GetParam(), options);
        ViSession vi = VI_NULL;
        ASSERT_EQ(dvQV4200_init(const_cast<ViRsrc>(other.resource().c_str()), VI_TRUE, &vi),
                  VI_SUCCESS);
        // Created after init, so the timeout init sets isn't in the list checked below.
        qvinteg::WireLog log;
        ViInt16 result = 12345;
        std::array<ViChar, 256> message{};
        EXPECT_EQ(dvQV4200_selfTest(vi, &result, message.data()), VI_SUCCESS);
        EXPECT_EQ(result, c.instrumentResult);
        EXPECT_STREQ(message.data(), c.message);
        // The timeout goes up to 80 s for the test and back to 4 s afterwards, each set once and
        // in this order.
        EXPECT_EQ(log.values(vi, VI_ATTR_TMO_VALUE), (std::vector<ViAttrState>{80000, 4000}));
        EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
    }
}

// The error queue through errorQuery, after commands the instrument refuses.
TEST_P(Session, ErrorQueryReadsTheOldestEntry) {
    // Starts away from 0, so the "no error" code below must have been written by the call.
    ViInt32 code = 99;
    std::array<ViChar, 520> message{};
    ASSERT_EQ(dvQV4200_errorQuery(vi_, &code, message.data()), VI_SUCCESS);
    EXPECT_EQ(code, 0);
    EXPECT_NE(std::strstr(message.data(), "No error"), nullptr) << message.data();

    // The function takes a pointer to non-const characters, so the commands live in strings
    // instead of being passed as literals.
    std::string unknown = "FOO:BAR 1\r";
    std::string outOfRange = "TRIG:LEV 900\r";
    ASSERT_EQ(dvQV4200_writeInstrData(vi_, unknown.data()), VI_SUCCESS);
    ASSERT_EQ(dvQV4200_writeInstrData(vi_, outOfRange.data()), VI_SUCCESS);
    struct Expected {
        ViInt32 code;
        const char* text;
    };
    // Entries come out oldest first and each read removes one: -113 for the unknown header, -222
    // for the value out of range, then 0 once the queue is empty.
    for (const Expected e : {Expected{-113, "Undefined header"}, Expected{-222, "out of range"},
                             Expected{0, "No error"}}) {
        ASSERT_EQ(dvQV4200_errorQuery(vi_, &code, message.data()), VI_SUCCESS);
        EXPECT_EQ(code, e.code);
        EXPECT_NE(std::strstr(message.data(), e.text), nullptr) << message.data();
    }
}

TEST_P(Session, ErrorMessageDescribesDriverAndVisaCodes) {
    struct Case {
        ViStatus code;
        ViStatus expectedStatus;
        const char* expectedText;  // a part of the description
    };
    // "imeout" lacks its first letter so that either capitalisation matches. The last row is a
    // code nobody knows: the status is a warning, but the text is filled in all the same, with the
    // code in hexadecimal.
    constexpr std::array cases{
        Case{DVQV4200_ERROR_INSTRUMENT_SPECIFIC, VI_SUCCESS, "Instrument"},
        Case{VI_ERROR_PARAMETER3, VI_SUCCESS, "Parameter 3 out of range"},
        Case{VI_ERROR_TMO, VI_SUCCESS, "imeout"},
        Case{ViStatus(0xBFFC7777), VI_WARN_UNKNOWN_STATUS, "Unknown Error 0xBFFC7777"},
    };
    for (const Case& c : cases) {
        std::array<ViChar, 256> message{};
        EXPECT_EQ(dvQV4200_errorMessage(vi_, c.code, message.data()), c.expectedStatus);
        EXPECT_NE(std::strstr(message.data(), c.expectedText), nullptr)
            << std::hex << c.code << ": " << message.data();
    }
}

TEST_P(Session, RevisionQueryGivesTheDriverRevisionAndTheWholeIdentity) {
    std::array<ViChar, 64> driver{};
    std::array<ViChar, 520> instrument{};
    ASSERT_EQ(dvQV4200_revisionQuery(vi_, driver.data(), instrument.data()), VI_SUCCESS);
    EXPECT_STREQ(driver.data(), DVQV4200_REVISION);
    // The identity is handed over with its carriage return, and the string ends there on both
    // transports, unlike the raw reads below, which also expect linkEnding().
    EXPECT_STREQ(instrument.data(), "DV Instruments,QV4204,SIM00001,1.02\r");
}

TEST_P(Session, RawWriteAndReadReachTheInstrument) {
    // Two commands in one message: the colon after the semicolon returns to the top of the command
    // tree, so the query sees the value just set.
    std::string command = "DISP:TRAC:X:PDIV 2E-3;:DISP:TRAC:X:PDIV?\r";
    ASSERT_EQ(dvQV4200_writeInstrData(vi_, command.data()), VI_SUCCESS);
    std::array<ViChar, 512> buffer{};
    ViUInt32 count = 77;
    EXPECT_EQ(dvQV4200_readInstrData(vi_, 512, buffer.data(), &count), VI_SUCCESS);
    // Built from the returned count, so a wrong count fails even if the characters in the buffer
    // are right.
    EXPECT_EQ(std::string(buffer.data(), count), "2E-3\r" + linkEnding());

    // A count smaller than the answer stops there; the rest waits for the next read.
    std::string identify = "*IDN?\r";
    ASSERT_EQ(dvQV4200_writeInstrData(vi_, identify.data()), VI_SUCCESS);
    // VI_SUCCESS_MAX_CNT is a success code saying that the count was reached before the end of the
    // answer. The three characters are "DV" and the space.
    EXPECT_EQ(dvQV4200_readInstrData(vi_, 3, buffer.data(), &count), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(buffer.data(), count), "DV ");
    // Also empties the link, so the commands that follow don't meet a leftover answer.
    EXPECT_EQ(dvQV4200_readInstrData(vi_, 512, buffer.data(), &count), VI_SUCCESS);
    EXPECT_EQ(std::string(buffer.data(), count),
              "Instruments,QV4204,SIM00001,1.02\r" + linkEnding());

    // A "%" goes out as it is: the instrument sees an unknown header, not a format.
    std::string percent = "%d%s\r";
    ASSERT_EQ(dvQV4200_writeInstrData(vi_, percent.data()), VI_SUCCESS);
    EXPECT_EQ(eventRegister() & 0x20, 0x20);
}

// A command the instrument refuses sets a bit of its event register; the next function
// that ends with the status check reports it, and the one after that no longer does.
TEST_P(Session, ARejectedCommandIsReportedByTheNextStatusCheck) {
    struct Case {
        const char* command;
        int bits;  // of the event register
    };
    constexpr std::array cases{
        Case{"FOO:BAR 1\r", 0x20},             // unknown header: command error
        Case{"TRIG:LEV 900\r", 0x10},          // value out of range: execution error
        Case{"DISP:TRAC:FORM PLAID\r", 0x10},  // no such keyword: execution error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string bad = c.command;
        ASSERT_EQ(dvQV4200_writeInstrData(vi_, bad.data()), VI_SUCCESS);
        // The refused command raised no error when written. The status check at the end of
        // runAcquisition finds its bit, and reading the register clears it, which is why the next
        // call succeeds.
        EXPECT_EQ(dvQV4200_runAcquisition(vi_, VI_TRUE), DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
        // The function's own command was carried out all the same.
        EXPECT_EQ(query("TRIG:RUN:STAT?"), "1");
        EXPECT_EQ(dvQV4200_runAcquisition(vi_, VI_FALSE), VI_SUCCESS);
        EXPECT_EQ(query("TRIG:RUN:STAT?"), "0");
        // Sent a second time because the first bit was used up by the status check. Now the
        // register is read directly, and the comparison under the mask requires the expected bit
        // and excludes the other.
        ASSERT_EQ(dvQV4200_writeInstrData(vi_, bad.data()), VI_SUCCESS);
        EXPECT_EQ(eventRegister() & 0x30, c.bits);
    }
}

// Runs the whole set for each transport; GetParam() and serial() in the tests above follow from
// the value given here.
INSTANTIATE_TEST_SUITE_P(Integration, Session, qvinteg::everyTransport(), qvinteg::transportName);

}  // namespace
