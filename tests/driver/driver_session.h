// A session opened with dvQV4200_init on a scripted instrument, so that it carries the
// driver's data block (its call lock and link state), and an instrument that answers
// every query of the 36 functions with a well-formed reply.
#ifndef DVQV4200_TESTS_DRIVER_SESSION_H
#define DVQV4200_TESTS_DRIVER_SESSION_H

#include <gtest/gtest.h>

#include <string>

#include "dvQV4200_internal.h"
#include "scripted_instrument.h"
#include "waveform_records.h"

namespace qvtest {

class InitSession {
public:
    // The instrument answers the status check of init once; what a test scripts after
    // that applies to the calls it makes.
    explicit InitSession(ScriptedInstrument& inst) {
        inst.on("*ESR?\r", "0\r", 1);
        EXPECT_EQ(dvQV4200_init(const_cast<ViRsrc>(inst.resource().c_str()), VI_FALSE, &vi_),
                  VI_SUCCESS);
        inst.clearWritten();
        inst.clearAttributes();
    }
    ~InitSession() {
        if (vi_ != VI_NULL) dvQV4200_close(vi_);
    }
    InitSession(const InitSession&) = delete;
    InitSession& operator=(const InitSession&) = delete;

    ViSession vi() const { return vi_; }

private:
    ViSession vi_ = VI_NULL;
};

// A fixed-header record of a 1 V step: the record every trace query answers.
inline const std::string& stepRecord() {
    static const std::string record = fixedRecord(18, 8, {zeroLevel + 32768});
    return record;
}

// The cursor positions after the first time cursor, as dvQV4200_readCursors asks them.
inline void answerCursorQueriesAfterTheFirst(ScriptedInstrument& inst) {
    inst.on("DISP:CURS:TIME2:POS?\r", "120.25\r");
    inst.on("DISP:CURS:TIME3:POS?\r", "300\r");
    inst.on("DISP:CURS:PHAS:STAT?\r", "1\r");
    inst.on("DISP:CURS:VOLT1:POS?\r", "1.25\r");
    inst.on("DISP:CURS:VOLT2:POS?\r", "4\r");
    inst.on("DISP:CURS:VOLT3:POS?\r", "-2\r");
}

// Answers for every query the driver asks, on channel 1 (INT1) and for the file A.TRC.
inline void answerEveryQuery(ScriptedInstrument& inst) {
    inst.on("*ESR?\r", "0\r");
    inst.on("*TST?\r", "0\r");
    inst.on("SYST:ERR?\r", "0,\"No error\"\r");
    inst.on("*IDN?\r", "DV Instruments,QV4204,SIM00001,1.02\r");
    inst.on(":DISP:TRAC:STAT1?\r", "1\r");
    inst.on("TRAC? INT1\r", stepRecord() + "\r\nEND");
    inst.on("MMEM:CAT?\r", "20000,80000,\"A.TRC,TRC,10041\"\r");
    inst.on("MMEM:DATA? \"A.TRC\"\r", stepRecord() + "\r\n");
    inst.on("DISP:CURS:TIME1:POS?\r", "150\r");
    answerCursorQueriesAfterTheFirst(inst);
    inst.on("MEAS:FREQ? INT1\r", "1.25E+3\r");
    inst.on("MEAS:DMM? INT1\r", "7.5V\r");
    inst.on("TRIG:RUN:STAT?\r", "1\r");
}

}  // namespace qvtest

#endif  // DVQV4200_TESTS_DRIVER_SESSION_H
