/*
 * dvQV4200.h - instrument driver for the QV4200 family of digital oscilloscopes.
 *
 * A function-level interface to the instrument over a VISA I/O library: a serial
 * line at 115200 baud (ASRL resources) or a LAN link (TCPIP resources). Every
 * function returns a ViStatus: VI_SUCCESS (0) or a positive completion code on
 * success, a negative code on failure. VISA's codes pass through unchanged; the
 * driver's own codes are listed below, and dvQV4200_errorMessage() turns any code
 * into a text.
 *
 * Threads: a session may be used from several threads. Its calls run one at a time
 * (a call waits for the one running on the same session), so that their commands and
 * replies never interleave; sessions are independent of each other.
 * dvQV4200_close() does not wait for a call running on its session: it wakes it, and
 * no call may start on a session being closed. The trigger arming
 * mode recorded by dvQV4200_setGeneralTrigger() is shared by all sessions of the
 * process.
 *
 * Pointers: an input text given as VI_NULL is refused with that parameter's
 * VI_ERROR_PARAMETERn before anything is sent. An output given as VI_NULL is not
 * stored, and the call runs as usual, except where a function says that it refuses
 * it (the session of dvQV4200_init(), the message of dvQV4200_errorMessage(), the
 * buffer and count of dvQV4200_readInstrData()). Every text output has a documented
 * room (the DVQV4200_..._SIZE constants, terminating zero included) and every waveform
 * array DVQV4200_MAX_TRACE_POINTS values; nothing is written beyond them.
 *
 * Replies: a reply that does not give the numbers a call needs (empty, text, an
 * overload written as text, a number cut off) gives
 * VI_ERROR_INSTR_INTERPRETING_RESPONSE, and the call's outputs keep what they held.
 * The instrument's "no measurement" and overload value, 9.91E37, is a number and is
 * passed on as DVQV4200_NO_VALUE.
 *
 * The link is kept in step with the instrument: dvQV4200_init() first clears what
 * the last program left on it; a reply longer than a call reads is taken off the link
 * whole; before each command the driver sends, replies that came without being asked
 * for are dropped (on a serial line or socket what has arrived, on a VXI-11 link every
 * reply the status byte says is waiting); a reply whose form is not the one its query
 * asks for (a number where a text is due, a text where a number is) is refused with
 * VI_ERROR_INSTR_INTERPRETING_RESPONSE. After an exchange that failed, timed out or
 * was refused, the link is suspect: the next call first clears it (a device clear, or
 * on a serial line waiting until it is quiet), then sends "*OPC?;*OPC?" and drops
 * every reply until that program message's one answer, "1;1", has come (within the
 * session's timeout, at most 10 s), so that no earlier answer, however late, can be
 * taken for its own. When it does not come the call returns DVQV4200_ERROR_OUT_OF_STEP
 * without sending its own commands.
 *
 * Time: a call is bounded by one deadline for the whole call. It returns by its start
 * plus the longest timeout the call uses (the 4000 ms that dvQV4200_init() sets,
 * 10000 ms while a block is transferred or a LAN instrument is locked for a trace
 * stored to the PC, 80000 ms during the self-test, or the value the caller set as
 * VI_ATTR_TMO_VALUE), plus the waits the call makes itself: the 1.5 s after a file is
 * stored or a setup is recalled, and on a serial line the time it waits for the line
 * to go quiet (at most 2 s each time). When the deadline passes, the call returns
 * VI_ERROR_TMO (DVQV4200_ERROR_OUT_OF_STEP while the link was being brought back in
 * step), however quickly the instrument answered each single exchange, and the link is
 * suspect: the next call brings it back in step first. With qvisa every VISA operation
 * of the call is given only what is left of the deadline (a VXI-11 device is given that
 * less a tenth, at most 1 s, for its answer to come back), except that an exchange
 * with a LAN instrument begun with less than 0.5 s left waits up to 0.5 s for its
 * reply; with another VISA an operation under way when the deadline passes ends by its
 * own timeout. A timeout of VI_TMO_INFINITE leaves the call without a deadline.
 *
 * Files on the PC are written whole: the bytes go to a temporary file of their own
 * beside the target (".<name>.dvqv-<process>-<n>-<t>.tmp"), which takes the target's
 * name only once complete, so that a failure (a full disk) leaves an existing file as
 * it was. Without overwrite, the name is taken only if nothing has it at that moment
 * (a file created during the transfer stays, DVQV4200_ERROR_FILENAME_USED). A symbolic
 * link at the target is replaced itself, never written through. Temporary files of
 * that pattern left by a process that ended half-way are removed by the next write to
 * their directory. Under a file-size limit (RLIMIT_FSIZE) a write past the limit raises
 * SIGXFSZ, whose default action ends the process; the library never changes signal
 * dispositions: a program that wants the write to fail instead ignores SIGXFSZ (the
 * qv4200 tool does).
 *
 * Any function may also return VI_ERROR_ALLOC (memory it could not get) or
 * VI_ERROR_SYSTEM_ERROR (another failure of the system); nothing is thrown. The text
 * dvQV4200_errorMessage() gives for VI_ERROR_SYSTEM_ERROR ends with the cause of the
 * last such failure on the calling thread (what the file system or the C++ run-time
 * said).
 *
 * Valid C99 and C++.
 */
#ifndef DVQV4200_H
#define DVQV4200_H

#include <visatype.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(DVQV4200_BUILDING)
#define DVQV4200_API __attribute__((visibility("default")))
#else
#define DVQV4200_API
#endif

/** The driver revision returned by dvQV4200_revisionQuery(). */
#define DVQV4200_REVISION "Rev 1.0, 04/2005,CVI 6.0"

/* ==== Status codes ================================================================ */
/*
 * Every function returns VI_SUCCESS (0), a positive VISA completion code (success),
 * or a negative error code. VISA's own codes (VI_ERROR_TMO, VI_ERROR_INV_OBJECT, ...)
 * pass through unchanged. dvQV4200_errorMessage() describes each of the codes below.
 */

/* Instrument-driver codes shared by VXIplug&play drivers (defined here unless the
 * VISA in use already provides them). */
#ifndef VI_ERROR_PARAMETER1
/** A parameter is out of range; the number is the one each function documents, which
 *  is not always the parameter's position. Nothing was sent to the instrument. */
#define VI_ERROR_PARAMETER1 (_VI_ERROR + 0x3FFC0001L)
#define VI_ERROR_PARAMETER2 (_VI_ERROR + 0x3FFC0002L)
#define VI_ERROR_PARAMETER3 (_VI_ERROR + 0x3FFC0003L)
#define VI_ERROR_PARAMETER4 (_VI_ERROR + 0x3FFC0004L)
#define VI_ERROR_PARAMETER5 (_VI_ERROR + 0x3FFC0005L)
#define VI_ERROR_PARAMETER6 (_VI_ERROR + 0x3FFC0006L)
#define VI_ERROR_PARAMETER7 (_VI_ERROR + 0x3FFC0007L)
#define VI_ERROR_PARAMETER8 (_VI_ERROR + 0x3FFC0008L)
#endif
#ifndef VI_ERROR_FAIL_ID
/** The instrument's answer to "*IDN?" does not contain "QV4" (dvQV4200_init()). */
#define VI_ERROR_FAIL_ID (_VI_ERROR + 0x3FFC0011L)
#endif
#ifndef VI_ERROR_INSTR_FILE_OPEN
/** A file on the PC could not be read. */
#define VI_ERROR_INSTR_FILE_OPEN (_VI_ERROR + 0x3FFC0800L)
/** A file on the PC could not be written. */
#define VI_ERROR_INSTR_FILE_WRITE (_VI_ERROR + 0x3FFC0801L)
/** The instrument's answer cannot be read: no number where one is expected, or a
 *  binary block whose header is malformed or whose length does not fit the buffer.
 *  The call's outputs keep what they held. */
#define VI_ERROR_INSTR_INTERPRETING_RESPONSE (_VI_ERROR + 0x3FFC0803L)
#endif
#ifndef VI_ERROR_INSTR_PARAMETER9
/** The ninth parameter is out of range (its code lies outside the series above). */
#define VI_ERROR_INSTR_PARAMETER9 (_VI_ERROR + 0x3FFC0809L)
#endif

/* The driver's own codes. */
/** The instrument reported a command error or an execution error (bit 5 or bit 4 of
 *  its Standard Event Status Register, read with "*ESR?"), although every write went
 *  out. */
#define DVQV4200_ERROR_INSTRUMENT_SPECIFIC (_VI_ERROR + 0x3FFC0900L)
/** Describable, returned by no function. */
#define DVQV4200_ERROR_PARAMETER3_INCONSISTENT (_VI_ERROR + 0x3FFC0903L)
/** Describable, returned by no function. */
#define DVQV4200_ERROR_PARAMETER5_INCONSISTENT (_VI_ERROR + 0x3FFC0905L)
/** The sensitivity is in range but not allowed with the probe factor
 *  (dvQV4200_verticalSetup(), dvQV4200_example()). */
#define DVQV4200_ERROR_PARAMETER6_INCONSISTENT (_VI_ERROR + 0x3FFC0906L)
/** Describable, returned by no function. */
#define DVQV4200_ERROR_PARAMETER7_INCONSISTENT (_VI_ERROR + 0x3FFC0907L)
/** Describable, returned by no function: a failed self-test is reported through the
 *  results of dvQV4200_selfTest(). */
#define DVQV4200_ERROR_SELF_TEST (_VI_ERROR + 0x3FFC090BL)
/** The channel's trace is not displayed, so it has no data to read. */
#define DVQV4200_ERROR_CHANNEL_NOT_ACTIVE (_VI_ERROR + 0x3FFC090CL)
/** The file is not in the instrument's catalog, or not on the PC. */
#define DVQV4200_ERROR_FILE_NOT_AVAILABLE (_VI_ERROR + 0x3FFC090DL)
/** A file of that name exists at the destination and overwriting was not asked for. */
#define DVQV4200_ERROR_FILENAME_USED (_VI_ERROR + 0x3FFC090EL)
/** Describable, returned by no function. */
#define DVQV4200_ERROR_NO_CHANNEL_ENABLED (_VI_ERROR + 0x3FFC090FL)
/** A waveform record or trace file holds no record the driver can decode. */
#define DVQV4200_ERROR_FILE_CONTENT_INVALID (_VI_ERROR + 0x3FFC0910L)
/** The link to the instrument is out of step: after an exchange that failed, came late
 *  or brought a reply of the wrong form, the driver could not make sure within the
 *  session's timeout that no earlier reply is left on the link. The call sent none of
 *  its commands; the next call tries again. */
#define DVQV4200_ERROR_OUT_OF_STEP (_VI_ERROR + 0x3FFC0911L)

/* ==== Session and utilities ======================================================= */
/* (section: session) */

/* The room each text output needs, its terminating zero included. A longer text from
 * the instrument is cut to fit and still ends with a zero; nothing is written past. */
#define DVQV4200_SELF_TEST_MESSAGE_SIZE 17    /* dvQV4200_selfTest(): testMessage */
#define DVQV4200_DRIVER_REVISION_SIZE 25      /* dvQV4200_revisionQuery(): driverRevision */
#define DVQV4200_INSTRUMENT_REVISION_SIZE 512 /* dvQV4200_revisionQuery(): instrumentRevision */
#define DVQV4200_ERROR_TEXT_SIZE 512          /* dvQV4200_errorQuery(): errorText */
#define DVQV4200_ERROR_MESSAGE_SIZE 256       /* dvQV4200_errorMessage(): message */
/* The most bytes dvQV4200_readInstrData() writes into readBuffer (raw bytes, no
 * terminating zero added). */
#define DVQV4200_READ_BUFFER_SIZE 512

/**
 * Opens a session to one instrument and prepares it for the other functions.
 *
 * On a serial resource (ASRL) the line is set to 115200 baud, 8 data bits, no parity,
 * one stop bit, RTS/CTS flow control, 5000-byte serial buffers, reads ending at the
 * carriage return (kept in the data) and nothing added on writes; then whatever the
 * line holds, and keeps receiving, is dropped until it has been quiet for 50 ms (for at
 * most 2 s: the rest of a trace the last program did not read), and a lone "\r" is
 * written. On any other resource the first operation is a device clear (viClear; on
 * VXI-11 device_clear), which empties the instrument's output queue. On every
 * resource: the termination character does not end reads, the
 * timeout is 4000 ms (each later call is bounded by it as the section on time above
 * says), the read and write buffers hold 4000 bytes and are flushed on
 * every access. With IDQuery VI_TRUE, "*IDN?\r" is sent and the answer (at most 512
 * bytes) must contain "QV4" in capitals. Then "*CLS;:FORM INT;:FORM:DINT OFF\r" and
 * "FORM INT;FORM:DINT 1\r" are sent, and the status check ("*ESR?\r") ends the call.
 * The instrument is never reset.
 *
 * @param[in] resourceName Any VISA resource string, e.g. "ASRL/dev/ttyUSB0::INSTR";
 *                         a resource VISA cannot open gives VISA's status. VI_NULL
 *                         gives VI_ERROR_PARAMETER1.
 * @param[in] IDQuery VI_TRUE to verify that the instrument is of the QV4200 family,
 *                    VI_FALSE to accept any; any other value gives VI_ERROR_PARAMETER2
 *                    before anything is opened.
 * @param[out] vi Receives the instrument session. It is set to VI_NULL when the call
 *                fails after opening and closes the session again (a failing set-up
 *                step, a write, or VI_ERROR_FAIL_ID). VI_NULL is refused with
 *                VI_ERROR_PARAMETER3, nothing opened.
 *
 * @return The status check's result (VI_SUCCESS or a positive completion code) on
 *         success. VI_ERROR_FAIL_ID when the identity does not match. When the read of
 *         the identity answer fails (e.g. VI_ERROR_TMO), or when the final status check
 *         fails (e.g. DVQV4200_ERROR_INSTRUMENT_SPECIFIC), the session stays open in
 *         *vi and must be closed with dvQV4200_close(). Any other VISA error.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_init(ViRsrc resourceName, ViBoolean IDQuery, ViPSession vi);

/**
 * Closes a session opened by dvQV4200_init() and frees what the driver attached to
 * it. Nothing is sent to the instrument.
 *
 * @param[in] vi The instrument session. A call running on it on another thread, also
 *               one waiting for a reply without a timeout, is woken: it returns at once
 *               (VI_ERROR_ABORT or VI_ERROR_INV_OBJECT), and the driver's data goes
 *               once it has returned. No call may start on it meanwhile.
 *
 * @return The status of closing the instrument session. A session that is not open
 *         (already closed, say) gives VISA's status for it, e.g. VI_ERROR_INV_OBJECT,
 *         and nothing is freed or closed. A resource-manager session gives
 *         VI_ERROR_NSUP_OPER and stays open.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_close(ViSession vi);

/**
 * Resets the instrument and puts it back into the driver's data format.
 *
 * Writes "\r*RST\r", then "*CLS;:FORM INT;:FORM:DINT OFF\r". "FORM:DINT 1", which
 * dvQV4200_init() sends, is not sent again. No status check.
 *
 * @param[in] vi The instrument session.
 *
 * @return The status of the last write (VI_SUCCESS), or of the first step that fails
 *         (a write, or VI_ERROR_ALLOC when the driver's session data cannot be
 *         allocated).
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_reset(ViSession vi);

/**
 * Runs the instrument's self-test.
 *
 * Sends "*TST?\r" and reads the number it answers (at most 50 bytes), with the
 * session timeout raised to 80000 ms meanwhile; the timeout is 4000 ms again when the
 * call returns, whatever happened. A failed self-test is no error: only the results
 * tell. No status check.
 *
 * @param[in] vi The instrument session.
 * @param[out] testResult The instrument's result: 0 when it passed. May be VI_NULL.
 * @param[out] testMessage DVQV4200_SELF_TEST_MESSAGE_SIZE (17) bytes: "No Error" when
 *                         testResult is 0, "Self test failed" otherwise. May be VI_NULL.
 *
 * @return The status of setting the timeout back (VI_SUCCESS) on success;
 *         VI_ERROR_INSTR_INTERPRETING_RESPONSE when the answer holds no number, with
 *         both outputs untouched; any VISA error.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_selfTest(ViSession vi, ViPInt16 testResult,
                                                 ViChar testMessage[]);

/**
 * Reads the oldest entry of the instrument's error queue.
 *
 * Sends "SYST:ERR?\r" and reads the answer (at most 512 bytes), a number, a comma and
 * a text. No status check.
 *
 * @param[in] vi The instrument session.
 * @param[out] errorCode The error number (0: no error). May be VI_NULL.
 * @param[out] errorText DVQV4200_ERROR_TEXT_SIZE (512) bytes: everything after the
 *                       comma up to the first line feed, as the instrument wrote it
 *                       (quotes and a carriage return included), cut to 511
 *                       characters and a zero. May be VI_NULL.
 *
 * @return The status of the read; VI_ERROR_INSTR_INTERPRETING_RESPONSE when the
 *         answer is not a number followed by a comma, with both outputs untouched;
 *         any VISA error.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_errorQuery(ViSession vi, ViPInt32 errorCode,
                                                   ViChar errorText[]);

/**
 * Describes a status code: VISA's own description when VISA knows the code, else the
 * driver's message for its codes (e.g. "ERROR: Parameter 3 out of range"), else
 * "Unknown Error 0x" and the code in eight hexadecimal digits. Nothing is sent.
 *
 * @param[in] vi A session, handed to VISA's viStatusDesc() only.
 * @param[in] statusCode Any status.
 * @param[out] message DVQV4200_ERROR_MESSAGE_SIZE (256) bytes, as viStatusDesc()
 *                     requires; receives the description. VI_NULL gives
 *                     VI_ERROR_PARAMETER3.
 *
 * @return VI_SUCCESS, or VI_WARN_UNKNOWN_STATUS when neither VISA nor the driver
 *         knows the code.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_errorMessage(ViSession vi, ViStatus statusCode,
                                                     ViChar message[]);

/**
 * Reports the driver's revision and the instrument's identification.
 *
 * Sends "*IDN?\r" and reads the answer (at most 512 bytes). No status check.
 *
 * @param[in] vi The instrument session.
 * @param[out] driverRevision DVQV4200_DRIVER_REVISION_SIZE (25) bytes:
 *                            DVQV4200_REVISION. May be VI_NULL.
 * @param[out] instrumentRevision DVQV4200_INSTRUMENT_REVISION_SIZE (512) bytes: the
 *                                whole identification answer up to the first line
 *                                feed, cut to 511 characters and a zero. May be
 *                                VI_NULL.
 *
 * @return The status of the read; VI_ERROR_INSTR_INTERPRETING_RESPONSE when the
 *         answer is empty (both outputs are then left as they were); any VISA error.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_revisionQuery(ViSession vi, ViChar driverRevision[],
                                                      ViChar instrumentRevision[]);

/**
 * Sends a command text to the instrument unchanged, for commands no other function
 * covers. Nothing is added: the text carries its own "\r". A "%" in it goes out as it
 * is. No status check. What the instrument sent before stays to be read (it may
 * answer an earlier query of the caller's); only a link left unclear by a failed read
 * is cleared first.
 *
 * @param[in] vi The instrument session.
 * @param[in] writeBuffer A zero-terminated text; VI_NULL gives VI_ERROR_PARAMETER2.
 *
 * @return The status of the write.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_writeInstrData(ViSession vi, ViChar writeBuffer[]);

/**
 * Reads what the instrument sends, for queries no other function covers. On a serial
 * line the read ends after a carriage return; it also ends at the count or the
 * timeout, and what is left of a longer reply stays for the next read. No terminating
 * zero is added. No status check.
 *
 * @param[in] vi The instrument session.
 * @param[in] numberBytesToRead The most bytes to read, 1 or more (at most 512 are read
 *                              in one call); below 1 gives VI_ERROR_PARAMETER2 and
 *                              nothing is read.
 * @param[out] readBuffer Room for min(numberBytesToRead, DVQV4200_READ_BUFFER_SIZE)
 *                        bytes; VI_NULL gives VI_ERROR_PARAMETER3.
 * @param[out] numBytesRead The number of bytes read (0 when none arrived); VI_NULL
 *                          gives VI_ERROR_PARAMETER4.
 *
 * @return The status of the read (e.g. VI_SUCCESS_MAX_CNT when the count was reached,
 *         VI_ERROR_TMO when nothing ended the read in time).
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readInstrData(ViSession vi, ViInt32 numberBytesToRead,
                                                      ViChar readBuffer[], ViUInt32* numBytesRead);

/* (end section: session) */

/* ==== Channels, timebase, display and acquisition ================================= */
/* (section: channel) */

/* Input coupling of dvQV4200_verticalSetup(). */
enum { DVQV4200_COUPLING_AC = 0, DVQV4200_COUPLING_DC = 1, DVQV4200_COUPLING_GND = 2 };

/* Probe factors of dvQV4200_verticalSetup(). */
enum {
    DVQV4200_PROBE_X1 = 1,
    DVQV4200_PROBE_X10 = 10,
    DVQV4200_PROBE_X100 = 100,
    DVQV4200_PROBE_X1000 = 1000
};

/* Vertical ranges of dvQV4200_verticalSetup(), with the largest offset (either way, in
 * volts) that each allows. */
enum {
    DVQV4200_SENS_20MV = 0,  /* offset limit 0.08 */
    DVQV4200_SENS_40MV = 1,  /* 0.08 */
    DVQV4200_SENS_80MV = 2,  /* 0.4 */
    DVQV4200_SENS_160MV = 3, /* 0.4 */
    DVQV4200_SENS_400MV = 4, /* 2.0 */
    DVQV4200_SENS_800MV = 5, /* 2.0 */
    DVQV4200_SENS_1V6 = 6,   /* 2.5 */
    DVQV4200_SENS_4V = 7,    /* 12.5 */
    DVQV4200_SENS_8V = 8,    /* 12.5 */
    DVQV4200_SENS_16V = 9,   /* 64 */
    DVQV4200_SENS_40V = 10,  /* 64 */
    DVQV4200_SENS_80V = 11,  /* 64 */
    DVQV4200_SENS_160V = 12, /* 640 */
    DVQV4200_SENS_400V = 13, /* 640 */
    DVQV4200_SENS_800V = 14, /* 640 */
    DVQV4200_SENS_1KV6 = 15, /* 6400 */
    DVQV4200_SENS_4KV = 16,  /* 6400 */
    DVQV4200_SENS_8KV = 17   /* 6400 */
};

/* Timebases (time per horizontal division) of dvQV4200_horizontalSetup(). The offset is
 * given in ns up to the 500 ns row, in us up to 500 us, in ms up to 500 ms, in s from
 * 1 s on. */
enum {
    DVQV4200_TIMEBASE_1NS = 0,
    DVQV4200_TIMEBASE_2NS = 1,
    DVQV4200_TIMEBASE_5NS = 2,
    DVQV4200_TIMEBASE_10NS = 3,
    DVQV4200_TIMEBASE_25NS = 4,
    DVQV4200_TIMEBASE_50NS = 5,
    DVQV4200_TIMEBASE_125NS = 6,
    DVQV4200_TIMEBASE_250NS = 7,
    DVQV4200_TIMEBASE_500NS = 8,
    DVQV4200_TIMEBASE_1US = 9,
    DVQV4200_TIMEBASE_2US5 = 10,
    DVQV4200_TIMEBASE_5US = 11,
    DVQV4200_TIMEBASE_10US = 12,
    DVQV4200_TIMEBASE_20US = 13,
    DVQV4200_TIMEBASE_50US = 14,
    DVQV4200_TIMEBASE_100US = 15,
    DVQV4200_TIMEBASE_200US = 16,
    DVQV4200_TIMEBASE_500US = 17,
    DVQV4200_TIMEBASE_1MS = 18,
    DVQV4200_TIMEBASE_2MS = 19,
    DVQV4200_TIMEBASE_5MS = 20,
    DVQV4200_TIMEBASE_10MS = 21,
    DVQV4200_TIMEBASE_20MS = 22,
    DVQV4200_TIMEBASE_50MS = 23,
    DVQV4200_TIMEBASE_100MS = 24,
    DVQV4200_TIMEBASE_200MS = 25,
    DVQV4200_TIMEBASE_500MS = 26,
    DVQV4200_TIMEBASE_1S = 27,
    DVQV4200_TIMEBASE_2S = 28,
    DVQV4200_TIMEBASE_5S = 29,
    DVQV4200_TIMEBASE_10S = 30,
    DVQV4200_TIMEBASE_20S = 31,
    DVQV4200_TIMEBASE_50S = 32,
    DVQV4200_TIMEBASE_100S = 33,
    DVQV4200_TIMEBASE_200S = 34
};

/* Display formats of dvQV4200_horizontalDisplay(). */
enum {
    DVQV4200_DISPLAY_NORMAL = 0, /* "A": amplitude over time */
    DVQV4200_DISPLAY_XY = 1
};

/* Averaging types, averaging counts and trace display modes of
 * dvQV4200_setWaveformDisplay(). The averaging types and the display modes hold the
 * same two words in opposite orders. */
enum { DVQV4200_AVERAGING_ENVELOPE = 0, DVQV4200_AVERAGING_NORMAL = 1 };
enum {
    DVQV4200_AVERAGE_COUNT_0 = 0,
    DVQV4200_AVERAGE_COUNT_2 = 1,
    DVQV4200_AVERAGE_COUNT_4 = 2,
    DVQV4200_AVERAGE_COUNT_16 = 3,
    DVQV4200_AVERAGE_COUNT_64 = 4
};
enum { DVQV4200_DISPLAY_MODE_NORMAL = 0, DVQV4200_DISPLAY_MODE_ENVELOPE = 1 };

/* FFT windows and vertical scales of dvQV4200_FFT(). */
enum {
    DVQV4200_FFT_WINDOW_RECTANGULAR = 0,
    DVQV4200_FFT_WINDOW_HAMMING = 1,
    DVQV4200_FFT_WINDOW_HANNING = 2,
    DVQV4200_FFT_WINDOW_BLACKMAN = 3
};
enum { DVQV4200_FFT_SCALE_LINEAR = 0, DVQV4200_FFT_SCALE_LOG = 1 };

/* Operating modes and menu languages of dvQV4200_setOptionDisplay(). */
enum {
    DVQV4200_MODE_SCOPE = 0,
    DVQV4200_MODE_ANALYSER = 1,
    DVQV4200_MODE_RECORDER = 2,
    DVQV4200_MODE_MULTIMETER = 3
};
enum {
    DVQV4200_LANGUAGE_ENGLISH = 0,
    DVQV4200_LANGUAGE_FRENCH = 1,
    DVQV4200_LANGUAGE_GERMAN = 2,
    DVQV4200_LANGUAGE_SPANISH = 3,
    DVQV4200_LANGUAGE_ITALIAN = 4
};

/*
 * The configuration functions of this and the following sections check all their
 * parameters before anything is sent, in the order documented (which is not always
 * the parameter order), and the first invalid one ends the call with its status. Each
 * command text ends with a carriage return. Unless said otherwise a call ends with the
 * status check: "*ESR?" is read, and a command error (0x20) or an execution error
 * (0x10) gives DVQV4200_ERROR_INSTRUMENT_SPECIFIC; a reply without a number gives
 * VI_ERROR_INSTR_INTERPRETING_RESPONSE; otherwise the call returns the status of that
 * read, VI_SUCCESS or a positive VISA completion code. A failing VISA call ends the
 * call with its status; commands already sent stay in effect.
 */

/**
 * Configure one input channel.
 *
 * Sends "DISP:TRAC:Y:PDIV<ch> 1", "DISP:TRAC:STAT<ch> <channelState>",
 * "INP<ch>:COUP AC|DC|GRO", "SENS:BAND<ch>:AUTO <bandwidthAuto>",
 * "VOLT<ch>:RANG:PTP <range>" (e.g. "800mV"), "VOLT<ch>:RANG:OFFS <offset>" and
 * "DISP:TRAC:Y:PDIV<ch> <probe>", in this order, then the status check. The range and
 * the offset go out while the probe factor is 1, exactly as given, not scaled.
 *
 * @param vi            Session from dvQV4200_init().
 * @param channel       Channel 1 to 4; otherwise VI_ERROR_PARAMETER2.
 * @param channelState  VI_TRUE shows the trace, VI_FALSE hides it; otherwise
 *                      VI_ERROR_PARAMETER3.
 * @param coupling      DVQV4200_COUPLING_AC, _DC or _GND; otherwise VI_ERROR_PARAMETER4.
 * @param probe         1, 10, 100 or 1000 (DVQV4200_PROBE_X1 ...); otherwise
 *                      VI_ERROR_PARAMETER5.
 * @param sensitivity   DVQV4200_SENS_20MV to DVQV4200_SENS_8KV (0 to 17); otherwise
 *                      VI_ERROR_PARAMETER6. Probe x1 allows 20 mV to 80 V, x10 160 mV to
 *                      800 V, x100 1.6 V to 8 kV, x1000 16 V to 8 kV; another row gives
 *                      DVQV4200_ERROR_PARAMETER6_INCONSISTENT.
 * @param offset        Vertical offset in volts, within plus or minus the limit of the
 *                      sensitivity row (listed with DVQV4200_SENS_...), ends included;
 *                      otherwise, or when not a number, VI_ERROR_PARAMETER7.
 * @param bandwidthAuto VI_TRUE or VI_FALSE, the automatic bandwidth setting; otherwise
 *                      VI_ERROR_PARAMETER8.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_verticalSetup(ViSession vi, ViInt16 channel,
                                                      ViBoolean channelState, ViInt16 coupling,
                                                      ViInt16 probe, ViInt16 sensitivity,
                                                      ViReal64 offset, ViBoolean bandwidthAuto);

/**
 * Set the timebase and the horizontal offset.
 *
 * Sends "DISP:TRAC:X:PDIV <time per division>" (e.g. "5E-6"), then checks the offset,
 * then sends "SWE:OFFS:TIME <offset in seconds>" and runs the status check.
 *
 * @param vi               Session from dvQV4200_init().
 * @param timebase         DVQV4200_TIMEBASE_1NS to DVQV4200_TIMEBASE_200S (0 to 34);
 *                         otherwise VI_ERROR_PARAMETER2, with nothing sent.
 * @param horizontalOffset Offset in the unit of the timebase row (ns, us, ms or s, see
 *                         DVQV4200_TIMEBASE_...), from -10 to +25 divisions, ends
 *                         included (in double precision). Otherwise, or when not a
 *                         number, VI_ERROR_PARAMETER3, returned after the timebase
 *                         command went out (the instrument keeps the new timebase) and
 *                         without a status check.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_horizontalSetup(ViSession vi, ViInt16 timebase,
                                                        ViReal64 horizontalOffset);

/**
 * Choose the normal or the XY display and the channels of the X and Y axes.
 *
 * Sends "DISP:TRAC:FORM A|XY;XY:XDEF INT<x>;YDEF INT<y>" (the sources also with the
 * normal display), then the status check.
 *
 * @param vi            Session from dvQV4200_init().
 * @param displayFormat DVQV4200_DISPLAY_NORMAL or DVQV4200_DISPLAY_XY; otherwise
 *                      VI_ERROR_PARAMETER2.
 * @param xSource       Channel 1 to 4 on the X axis; otherwise VI_ERROR_PARAMETER3.
 * @param ySource       Channel 1 to 4 on the Y axis; otherwise VI_ERROR_PARAMETER4.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_horizontalDisplay(ViSession vi, ViInt16 displayFormat,
                                                          ViInt16 xSource, ViInt16 ySource);

/**
 * Set the averaging and the trace display mode.
 *
 * Sends "AVER:TYPE ENV|NORM", "AVER <averaging>", "DISP:TRAC:MODE NORM|ENV" and, only
 * when averaging is on, "AVER:COUN 0|2|4|16|64", then the status check.
 *
 * @param vi             Session from dvQV4200_init().
 * @param averagingType  DVQV4200_AVERAGING_ENVELOPE or _NORMAL; otherwise
 *                       VI_ERROR_PARAMETER2.
 * @param averagingCount DVQV4200_AVERAGE_COUNT_0 to _64 (0 to 4), checked also when
 *                       averaging is off; otherwise VI_ERROR_PARAMETER3.
 * @param displayMode    DVQV4200_DISPLAY_MODE_NORMAL or _ENVELOPE; otherwise
 *                       VI_ERROR_PARAMETER4.
 * @param averaging      VI_TRUE averaging on, VI_FALSE off; otherwise VI_ERROR_PARAMETER5.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setWaveformDisplay(ViSession vi, ViInt16 averagingType,
                                                           ViInt16 averagingCount,
                                                           ViInt16 displayMode,
                                                           ViBoolean averaging);

/**
 * Switch the FFT on or off and choose its window and vertical scale.
 *
 * Sends "CALC:TRAN:FREQ <fftState>", "CALC:TRAN:FREQ:WIND RECT|HAMM|HANN|BLAC" and
 * "DISP:TRAC:Y:SPAC LIN|LOG" (window and scale also when the FFT is off), then the
 * status check.
 *
 * @param vi        Session from dvQV4200_init().
 * @param fftState  VI_TRUE on, VI_FALSE off; otherwise VI_ERROR_PARAMETER2.
 * @param fftWindow DVQV4200_FFT_WINDOW_RECTANGULAR to _BLACKMAN (0 to 3); otherwise
 *                  VI_ERROR_PARAMETER3.
 * @param fftScale  DVQV4200_FFT_SCALE_LINEAR or _LOG; otherwise VI_ERROR_PARAMETER4.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_FFT(ViSession vi, ViBoolean fftState, ViInt16 fftWindow,
                                            ViBoolean fftScale);

/**
 * Choose the operating mode and the menu language.
 *
 * Sends "DEV:MOD SCOP|ANALYS|REC|MULT" and "SYST:LANG ENG|FRE|GER|SPA|ITA", then the
 * status check.
 *
 * @param vi            Session from dvQV4200_init().
 * @param operatingMode DVQV4200_MODE_SCOPE to DVQV4200_MODE_MULTIMETER (0 to 3);
 *                      otherwise VI_ERROR_PARAMETER3.
 * @param language      DVQV4200_LANGUAGE_ENGLISH to _ITALIAN (0 to 4); otherwise
 *                      VI_ERROR_PARAMETER5.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setOptionDisplay(ViSession vi, ViInt16 operatingMode,
                                                         ViInt16 language);

/**
 * Start the instrument's autoset.
 *
 * Sends "AUTOS:EXE", then the status check; does not wait for the autoset to finish.
 *
 * @param vi Session from dvQV4200_init().
 * @return The status check's result, or the failure of the write.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_runAutoset(ViSession vi);

/**
 * Start or stop acquisition.
 *
 * Sends "TRIG:RUN:STAT 1" or "TRIG:RUN:STAT 0", then the status check.
 *
 * @param vi  Session from dvQV4200_init().
 * @param run VI_TRUE starts, VI_FALSE stops; otherwise VI_ERROR_PARAMETER3.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_runAcquisition(ViSession vi, ViBoolean run);

/* (end section: channel) */

/* ==== Triggering ================================================================== */
/* (section: trigger) */

/* Edge source of dvQV4200_setGeneralTrigger(), 0 to 3 for the traces INT1 to INT4. (The
 * arming source of the delayed and count triggers is the channel number, 1 to 4.) */
enum {
    DVQV4200_TRIG_SOURCE_1 = 0,
    DVQV4200_TRIG_SOURCE_2 = 1,
    DVQV4200_TRIG_SOURCE_3 = 2,
    DVQV4200_TRIG_SOURCE_4 = 3
};

/* Edge slopes of the edge trigger and of the arming event. */
enum {
    DVQV4200_SLOPE_FALLING = 0, /* "NEG" */
    DVQV4200_SLOPE_RISING = 1   /* "POS" */
};

/* Couplings of the edge trigger and of the arming event: a coupling, or a filter
 * switched on in its place (the other filter is left as it is). */
enum {
    DVQV4200_TRIG_COUPLING_AC = 0,
    DVQV4200_TRIG_COUPLING_DC = 1,
    DVQV4200_TRIG_COUPLING_HIGH_PASS = 2,
    DVQV4200_TRIG_COUPLING_LOW_PASS = 3
};

/* Arming modes of dvQV4200_setGeneralTrigger(). The mode is recorded for the whole
 * process (0 when the library is loaded) and followed by the pulse, delayed, count and
 * video triggers of every session when they re-arm the instrument. */
enum { DVQV4200_TRIG_MODE_NORMAL = 0, DVQV4200_TRIG_MODE_AUTO = 1, DVQV4200_TRIG_MODE_SINGLE = 2 };

/* Pulse-width comparisons of dvQV4200_setPulsTrigger(). */
enum {
    DVQV4200_PULSE_EQUAL = 0,   /* "EQU" */
    DVQV4200_PULSE_GREATER = 1, /* "SUP" */
    DVQV4200_PULSE_LESS = 2     /* "INF" */
};

/* Line standards and synchronisation polarities of dvQV4200_setVideoTrigger(). The
 * polarities run the other way from the slopes. */
enum { DVQV4200_VIDEO_525_LINES = 0, DVQV4200_VIDEO_625_LINES = 1 };
enum { DVQV4200_VIDEO_POLARITY_POSITIVE = 0, DVQV4200_VIDEO_POLARITY_NEGATIVE = 1 };

/*
 * The re-arming of the pulse, delayed, count and video triggers ("the arming tail"),
 * as the recorded arming mode says:
 *   normal:    "TRIG:RUN:STAT?" is asked, and "INIT:CONT:NAME <type>,<run state>" sent
 *              with the run state read back (1 when the reply holds no integer); a run
 *              state that is not a one-byte number gives VI_ERROR_INV_FMT, unsent;
 *   single:    "INIT:NAME <type>";
 *   automatic: nothing.
 * The types are PUL, DEL, EVEN and TV.
 */

/**
 * Configure the edge trigger and choose the arming mode.
 *
 * Sends "TRIG:SOUR INT<source + 1>", "TRIG:SEQ1:SLOP NEG|POS", "TRIG:LEV <level>",
 * "TRIG:HOLD <holdoff>", "TRIG:HYST <hysteresis>" and the coupling ("TRIG:COUP AC|DC",
 * or "TRIG:FILT:HPAS 1" / "TRIG:FILT:LPAS 1"), then runs the status check; a failing
 * check ends the call there, with the arming mode unchanged. Then arms: normal sends
 * "TRIG:SEQ1:ATRIG 0" and "INIT:CONT:NAME EDGE,1", automatic "TRIG:SEQ1:ATRIG 1",
 * single "INIT:NAME EDGE"; and ends with a second status check. The mode is recorded
 * before the arming command for normal and automatic, after it was written for single.
 *
 * @param vi              Session from dvQV4200_init().
 * The others are checked in this order, not the parameter order:
 * @param triggerSource   0 to 3 (DVQV4200_TRIG_SOURCE_1 ...), sent as INT1 to INT4;
 *                        otherwise VI_ERROR_PARAMETER2.
 * @param triggerSlope    DVQV4200_SLOPE_FALLING or _RISING; otherwise VI_ERROR_PARAMETER3.
 * @param triggerCoupling DVQV4200_TRIG_COUPLING_AC to _LOW_PASS (0 to 3); otherwise
 *                        VI_ERROR_PARAMETER4.
 * @param triggerMode     DVQV4200_TRIG_MODE_NORMAL, _AUTO or _SINGLE; otherwise
 *                        VI_ERROR_PARAMETER7.
 * @param hysteresis      0 to 3, sent as the number; otherwise VI_ERROR_PARAMETER5.
 * @param triggerLevel    -800.0 to 800.0, sent unchanged; otherwise (or not a number)
 *                        VI_ERROR_PARAMETER6.
 * @param holdoff         4e-8 to 30.0 seconds; otherwise (or not a number)
 *                        VI_ERROR_INSTR_PARAMETER9.
 * @return The second status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setGeneralTrigger(ViSession vi, ViInt16 triggerSource,
                                                          ViBoolean triggerSlope,
                                                          ViInt16 triggerCoupling,
                                                          ViInt16 hysteresis, ViInt16 triggerMode,
                                                          ViReal64 triggerLevel, ViReal64 holdoff);

/**
 * Trigger on a pulse width.
 *
 * Runs the arming tail for the type PUL first, then sends "TRIG:TYP EQU|SUP|INF" and
 * "TRIG:SEQ2:DEL <pulseWidth>", then the status check.
 *
 * @param vi         Session from dvQV4200_init().
 * @param pulseType  DVQV4200_PULSE_EQUAL, _GREATER or _LESS; otherwise VI_ERROR_PARAMETER2.
 * @param pulseWidth 2e-8 to 20.0 seconds; otherwise (or not a number)
 *                   VI_ERROR_INSTR_PARAMETER9.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setPulsTrigger(ViSession vi, ViInt16 pulseType,
                                                       ViReal64 pulseWidth);

/**
 * Trigger a delay after an arming event.
 *
 * Sends "ARM:SOUR INT<armSource>", "ARM:SLOP NEG|POS", "ARM:LEV <armLevel>",
 * "TRIG:SEQ3:DEL <delay>", the coupling ("ARM:COUP AC|DC", or "ARM:FILT:HPAS 1" /
 * "ARM:FILT:LPAS 1"), "TRIG:HOLD <holdoff>" and "TRIG:HYST <hysteresis>", then the
 * arming tail for the type DEL and the status check.
 *
 * @param vi          Session from dvQV4200_init().
 * @param armSource   Channel 1 to 4; otherwise VI_ERROR_PARAMETER2.
 * @param armSlope    DVQV4200_SLOPE_FALLING or _RISING; otherwise VI_ERROR_PARAMETER3.
 * @param armCoupling DVQV4200_TRIG_COUPLING_AC to _LOW_PASS; otherwise VI_ERROR_PARAMETER4.
 * @param hysteresis  0 to 3; otherwise VI_ERROR_PARAMETER5.
 * @param armLevel    -800.0 to 800.0; otherwise (or not a number) VI_ERROR_PARAMETER5 too.
 * @param delay       4e-8 to 16.0 seconds; otherwise (or not a number) VI_ERROR_PARAMETER6.
 * @param holdoff     4e-8 to 30.0 seconds; otherwise (or not a number)
 *                    VI_ERROR_INSTR_PARAMETER9.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setDelayedTrigger(ViSession vi, ViInt16 armSource,
                                                          ViBoolean armSlope, ViInt16 armCoupling,
                                                          ViInt16 hysteresis, ViReal64 armLevel,
                                                          ViReal64 delay, ViReal64 holdoff);

/**
 * Trigger after a number of events that follow an arming event.
 *
 * As dvQV4200_setDelayedTrigger(), with "TRIG:ECO <eventCount>" in place of the delay
 * and the arming tail for the type EVEN.
 *
 * @param eventCount 3 to 16384; otherwise VI_ERROR_PARAMETER6.
 * The other parameters and their statuses are those of dvQV4200_setDelayedTrigger().
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setCountTrigger(ViSession vi, ViInt16 armSource,
                                                        ViBoolean armSlope, ViInt16 armCoupling,
                                                        ViInt16 hysteresis, ViReal64 armLevel,
                                                        ViInt32 eventCount, ViReal64 holdoff);

/**
 * Trigger on a line of a video signal.
 *
 * Sends "TRIG:VID:LINE:SEL <videoLine>", "TRIG:VID:SSIG POS|NEG", "TRIG:HOLD <holdoff>"
 * and "TRIG:VID:FIEL:FORM:LPFR 525|625", then the arming tail for the type TV and the
 * status check.
 *
 * @param vi            Session from dvQV4200_init().
 * @param videoStandard DVQV4200_VIDEO_525_LINES or _625_LINES; otherwise
 *                      VI_ERROR_PARAMETER3.
 * @param videoPolarity DVQV4200_VIDEO_POLARITY_POSITIVE or _NEGATIVE; otherwise
 *                      VI_ERROR_PARAMETER4.
 * @param videoLine     1 to 625 with either standard; otherwise VI_ERROR_PARAMETER5.
 * @param holdoff       4e-8 to 30.0 seconds; otherwise (or not a number)
 *                      VI_ERROR_INSTR_PARAMETER9.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setVideoTrigger(ViSession vi, ViBoolean videoStandard,
                                                        ViBoolean videoPolarity, ViInt16 videoLine,
                                                        ViReal64 holdoff);

/* (end section: trigger) */

/* ==== Waveforms and trace files =================================================== */
/* (section: waveform) */

/* Where a file lives: the PC's file system or the instrument's memory. */
#define DVQV4200_LOCATION_PC 0
#define DVQV4200_LOCATION_INSTRUMENT 1

/* Samples in a fixed-header record (a trace block of 10034 bytes): the room a waveform
 * array needs for a channel's trace. A text-header record holds as many as its SIZE
 * field says. */
#define DVQV4200_TRACE_POINTS 2500

/* The most values any call ever writes into a waveform array (dvQV4200_readChToArr,
 * dvQV4200_readFileToArr, dvQV4200_example): the samples of a text-header record that
 * fit the 10300-byte record buffer. A caller cannot know a record's layout before the
 * call: reserve this many. */
#define DVQV4200_MAX_TRACE_POINTS 2573

/* The instrument's answer for "no measurement" and for an overload: measurements,
 * cursor positions and multimeter readings pass it through as this number (a
 * multimeter reading is not scaled by its unit prefix then), so that callers can test
 * for it (value >= DVQV4200_NO_VALUE). */
#define DVQV4200_NO_VALUE 9.91E37

/* The name under which dvQV4200_readChToFile() has the instrument store a trace for
 * the PC, in the instrument's memory (the PC gets no file of that name). */
#define DVQV4200_TEMP_TRACE_FILE "___tmp__.TRC"

/*
 * Waveform outputs, common to dvQV4200_readChToArr(), dvQV4200_readFileToArr() and
 * dvQV4200_example():
 *   waveform        out: one value in volts per sample; room for
 *                   DVQV4200_MAX_TRACE_POINTS values (a fixed-header record gives
 *                   DVQV4200_TRACE_POINTS, a text-header record its SIZE value). Only
 *                   the whole samples that arrived are decoded, never more than
 *                   DVQV4200_MAX_TRACE_POINTS: a record cut short, or one whose SIZE
 *                   runs past its bytes, gives fewer points, never values from beyond
 *                   it.
 *   numberOfPoints  out: the number of values written.
 *   reserved        accepted and ignored.
 *   sampleInterval  out: seconds between two samples.
 * Each of the three outputs may be VI_NULL (not stored).
 * A record that cannot be decoded (no "#510034" within its first 20 bytes and no
 * "#5100" within its first 200; a timebase code above 34 or a sensitivity code above
 * 15; a text-header keyword missing from its window, or a value that does not read as
 * a number) gives DVQV4200_ERROR_FILE_CONTENT_INVALID with the outputs untouched and no
 * status check.
 */

/*
 * Reads the current trace of a channel into volts.
 *
 * Sends ":DISP:TRAC:STAT<n>?\r" (n = channel + 1) and, when the answer is 1, "TRAC?
 * INT<n>\r", reading the block with a 10000 ms timeout (on a serial line: 200 bytes,
 * then the rest of the block and 5 bytes), then "*ESR?\r".
 *
 * channel  0 to 3 (INT1 to INT4), else VI_ERROR_PARAMETER2, nothing sent.
 * Returns DVQV4200_ERROR_CHANNEL_NOT_ACTIVE when the channel's trace is off (nothing
 * sent after the query), VI_ERROR_INSTR_INTERPRETING_RESPONSE when on a serial line
 * the answer is no block or one that would not fit 10300 bytes (nothing is read past
 * them), DVQV4200_ERROR_FILE_CONTENT_INVALID (see above), any VISA error, or the status
 * check's result.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readChToArr(ViSession vi, ViInt16 channel,
                                                    ViReal64 waveform[], ViInt32* numberOfPoints,
                                                    ViInt32 reserved, ViReal64* sampleInterval);
/*
 * Reads a trace file into volts, from the PC or from the instrument's memory.
 *
 * location DVQV4200_LOCATION_INSTRUMENT: sends "MMEM:CAT?\r", then "MMEM:DATA?
 * \"<fileName>\"\r" and reads the block (10000 ms timeout; on a serial line 200 bytes,
 * then the rest of the block and 2 bytes). DVQV4200_LOCATION_PC: reads at most 10300
 * bytes of the file. Both end with "*ESR?\r".
 *
 * location  0 or 1, else VI_ERROR_PARAMETER2.
 * fileName  a ".TRC" name (any case) of at most 12 characters; on the PC a path whose
 *           last component has at most 12. An instrument name holding a double quote or
 *           a control character is refused too, and so is VI_NULL. Else
 *           VI_ERROR_PARAMETER3, nothing sent.
 * Returns DVQV4200_ERROR_FILE_NOT_AVAILABLE (not in the catalog, or no such PC file),
 * VI_ERROR_INSTR_FILE_OPEN (the PC file cannot be read),
 * DVQV4200_ERROR_FILE_CONTENT_INVALID (see above), any VISA error, or the status
 * check's result.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readFileToArr(ViSession vi, ViInt16 location,
                                                      ViChar fileName[], ViReal64 waveform[],
                                                      ViInt32* numberOfPoints, ViInt32 reserved,
                                                      ViReal64* sampleInterval);
/*
 * Stores the current trace of a channel as a trace file.
 *
 * Sends ":DISP:TRAC:STAT<n>?\r" (n = channel + 1). In the instrument: "MMEM:CAT?\r",
 * "MMEM:DEL \"<fileName>\"\r" when the name is there and overwrite is VI_TRUE, then
 * "MMEM:STOR:TRAC INT<n>,\"<fileName>\"\r". On the PC: "MMEM:CAT?\r" (is the parking
 * name free?), "MMEM:STOR:TRAC INT<n>,\"___tmp__.TRC\"\r", the download of
 * dvQV4200_fileTransfer() of the instrument's ___tmp__.TRC ("MMEM:CAT?\r",
 * "MMEM:DATA? \"___tmp__.TRC\"\r", "*ESR?\r") written whole into fileName, and
 * "MMEM:DEL \"___tmp__.TRC\"\r". The file goes to a temporary file of its own beside
 * fileName, which replaces fileName only once complete: a failed transfer or write
 * leaves an existing file as it was; a trace that arrives empty or does not decode
 * gives DVQV4200_ERROR_FILE_CONTENT_INVALID and writes nothing. So that another client
 * of the instrument cannot swap the trace, a VXI-11 link holds the device locked
 * (viLock) for the store, the fetch and the delete, and a raw socket, which cannot keep
 * others out, parks the trace under a name of the session's own, "QVxxxxxx.TRC" (six
 * hexadecimal digits), in place of ___tmp__.TRC. Both end with "*ESR?\r". A file of
 * the user's in the instrument under the parking name is left alone: the trace then
 * goes under the first of eight names of the session's own that the catalog does not
 * list, on every link.
 *
 * channel    0 to 3, else VI_ERROR_PARAMETER2.
 * location   0 or 1, else VI_ERROR_PARAMETER3.
 * overwrite  VI_FALSE or VI_TRUE, else VI_ERROR_PARAMETER5.
 * fileName   as for dvQV4200_readFileToArr(), else VI_ERROR_PARAMETER4; the name rules
 *            are checked after the channel query, a double quote or control character
 *            in an instrument name before any traffic.
 * Returns DVQV4200_ERROR_CHANNEL_NOT_ACTIVE, DVQV4200_ERROR_FILENAME_USED (the name
 * exists and overwrite is VI_FALSE, or every parking name is taken in the instrument;
 * nothing stored), VI_ERROR_INSTR_FILE_WRITE (the PC
 * file could not be written: the target is unchanged, ___tmp__.TRC stays in the
 * instrument), any status of the transfer, any VISA error, or the status check's
 * result. fileName VI_NULL gives VI_ERROR_PARAMETER4 before any traffic.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readChToFile(ViSession vi, ViInt16 channel,
                                                     ViInt16 location, ViChar fileName[],
                                                     ViBoolean overwrite);
/*
 * Loads a trace file of the instrument's memory into a reference memory.
 *
 * Sends "MMEM:CAT?\r", then "MMEM:LOAD:TRAC TRACE<memory>,\"<fileName>\"\r" and
 * "*ESR?\r".
 *
 * fileName  an instrument ".TRC" name of at most 12 characters, without double quotes
 *           or control characters, else (or VI_NULL) VI_ERROR_PARAMETER3.
 * memory    1 to 4, else VI_ERROR_PARAMETER4 (checked first).
 * Returns DVQV4200_ERROR_FILE_NOT_AVAILABLE (not in the catalog), any VISA error, or
 * the status check's result.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_writeFileToMem(ViSession vi, ViChar fileName[],
                                                       ViInt16 memory);
/*
 * Quick acquisition: sets up a channel, the timebase and an edge trigger with fixed
 * values, starts acquisition and reads the channel's trace. Calls, in this order,
 * stopping at the first negative status and returning it unchanged:
 *   dvQV4200_verticalSetup(vi, channel + 1, 1, coupling, 1, sensitivity, 0.0, 1)
 *   dvQV4200_horizontalSetup(vi, timebase, -250.0)
 *   dvQV4200_setGeneralTrigger(vi, channel, 1, 0, 0, 1, 0.0, 4e-8)   (automatic mode)
 *   dvQV4200_runAcquisition(vi, 1)
 *   dvQV4200_readChToArr(vi, channel, waveform, numberOfPoints, reserved, sampleInterval)
 *
 * channel      0 to 3, else VI_ERROR_PARAMETER2.
 * timebase     0 to 33, a row of dvQV4200_horizontalSetup(), else VI_ERROR_PARAMETER3.
 *              The offset of -250 fits rows 5 to 8, 14 to 17, 23 to 26, 32 and 33 only:
 *              other rows fail in dvQV4200_horizontalSetup() with VI_ERROR_PARAMETER3.
 * sensitivity  0 to 17, else VI_ERROR_PARAMETER4; with probe 1 only rows 0 to 11 are
 *              accepted by dvQV4200_verticalSetup().
 * coupling     0 to 2 (AC, DC, GRO), else VI_ERROR_PARAMETER5.
 * The parameter checks run in this order, before any traffic.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_example(ViSession vi, ViInt16 channel, ViInt16 timebase,
                                                ViInt16 sensitivity, ViInt16 coupling,
                                                ViReal64 waveform[], ViInt32* numberOfPoints,
                                                ViInt32 reserved, ViReal64* sampleInterval);

/* (end section: waveform) */

/* ==== Cursors and measurements ==================================================== */
/* (section: cursor) */

/* Cursor modes of dvQV4200_setCursors(). */
enum {
    DVQV4200_CURSORS_OFF = 0,
    DVQV4200_CURSORS_TIME = 1, /* time cursors 1 and 2 */
    DVQV4200_CURSORS_PHASE = 2 /* phase cursors: time cursors 1, 2 and 3 */
};

/* The traces cursors and measurements refer to, INT1 to INT4. */
enum { DVQV4200_TRACE_1 = 0, DVQV4200_TRACE_2 = 1, DVQV4200_TRACE_3 = 2, DVQV4200_TRACE_4 = 3 };

/* Automatic measurements of dvQV4200_readMeasurement(), with their keywords. */
enum {
    DVQV4200_MEAS_MIN = 0,             /* "MIN" */
    DVQV4200_MEAS_MAX = 1,             /* "MAX" */
    DVQV4200_MEAS_PEAK_TO_PEAK = 2,    /* "PTP" */
    DVQV4200_MEAS_LOW = 3,             /* "LOW" */
    DVQV4200_MEAS_HIGH = 4,            /* "HIGH" */
    DVQV4200_MEAS_AMPLITUDE = 5,       /* "AMPL" */
    DVQV4200_MEAS_AC = 6,              /* "AC" */
    DVQV4200_MEAS_VOLT = 7,            /* "VOLT" */
    DVQV4200_MEAS_RISE_OVERSHOOT = 8,  /* "RISE:OVER" */
    DVQV4200_MEAS_FALL_OVERSHOOT = 9,  /* "FALL:OVER" */
    DVQV4200_MEAS_RISE_TIME = 10,      /* "RTIME" */
    DVQV4200_MEAS_FALL_TIME = 11,      /* "FTIME" */
    DVQV4200_MEAS_POSITIVE_WIDTH = 12, /* "PWID" */
    DVQV4200_MEAS_NEGATIVE_WIDTH = 13, /* "NWID" */
    DVQV4200_MEAS_PERIOD = 14,         /* "PER" */
    DVQV4200_MEAS_FREQUENCY = 15,      /* "FREQ" */
    DVQV4200_MEAS_POSITIVE_DUTY = 16,  /* "PDUT" */
    DVQV4200_MEAS_PULSE_COUNT = 17,    /* "PUL:COUN" */
    DVQV4200_MEAS_PHASE = 18           /* "PHAS", between the reference and a second trace */
};

/**
 * Choose the cursors' trace and mode, place the time cursors and set the automatic
 * cursor state.
 *
 * Sends "DISP:CURS:REF INT<n>"; then for the mode "DISP:CURS:STAT OFF;PHASE:STAT OFF",
 * "DISP:CURS:STAT ON;PHASE:STAT OFF" followed by "DISP:CURS:TIME1:POS <position1>" and
 * "DISP:CURS:TIME2:POS <position2>", or "DISP:CURS:STAT OFF;PHASE:STAT ON" followed by
 * the TIME1, TIME2 and TIME3 positions; then "DISP:CURS:AUTO:STAT 0|1" (the inverse of
 * autoOff) in every mode, and the status check.
 *
 * @param vi         Session from dvQV4200_init().
 * @param cursorMode DVQV4200_CURSORS_OFF, _TIME or _PHASE; otherwise VI_ERROR_PARAMETER2.
 * @param reference  DVQV4200_TRACE_1 to _4 (0 to 3); otherwise VI_ERROR_PARAMETER3.
 * @param autoOff    VI_TRUE switches the automatic cursor state off, VI_FALSE on;
 *                   otherwise VI_ERROR_PARAMETER4.
 * @param position1  0.0 to 2000.0, checked in every mode; otherwise (or not a number)
 *                   VI_ERROR_PARAMETER5.
 * @param position2  0.0 to 2000.0, checked in every mode; otherwise VI_ERROR_PARAMETER6.
 * @param position3  0.0 to 2000.0 with the phase cursors, anything otherwise (not sent).
 *                   Checked after the reference command went out: VI_ERROR_PARAMETER7
 *                   then, without a status check.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setCursors(ViSession vi, ViInt16 cursorMode,
                                                   ViInt16 reference, ViBoolean autoOff,
                                                   ViReal64 position1, ViReal64 position2,
                                                   ViReal64 position3);

/**
 * Read the cursor positions and their differences.
 *
 * Sends "DISP:CURS:REF INT<n>" (the instrument keeps it), then asks, each reply read
 * as a number: "DISP:CURS:TIME1:POS?", "DISP:CURS:TIME2:POS?", "DISP:CURS:PHAS:STAT?",
 * only when the phase cursors are on (state 1) "DISP:CURS:TIME3:POS?" and
 * "DISP:CURS:VOLT3:POS?", then "DISP:CURS:VOLT1:POS?" and "DISP:CURS:VOLT2:POS?"; then
 * the status check. A reply that holds no number (the phase state: no integer) ends
 * the call with VI_ERROR_INSTR_INTERPRETING_RESPONSE. The out-parameters are written
 * only when every reply arrived and gave its number, the differences from the
 * positions just read; after any failure before that they keep what they held. Each
 * may be VI_NULL (not stored).
 *
 * @param vi           Session from dvQV4200_init().
 * @param reference    DVQV4200_TRACE_1 to _4 (0 to 3); otherwise VI_ERROR_PARAMETER2.
 * @param time1        Out: time cursor 1.
 * @param time2        Out: time cursor 2.
 * @param deltaTime    Out: time2 - time1.
 * @param time3        Out: time cursor 3, written only with the phase cursors on.
 * @param voltage1     Out: voltage cursor 1.
 * @param voltage2     Out: voltage cursor 2.
 * @param deltaVoltage Out: voltage2 - voltage1.
 * @param voltage3     Out: voltage cursor 3, written only with the phase cursors on.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readCursors(ViSession vi, ViInt16 reference,
                                                    ViReal64* time1, ViReal64* time2,
                                                    ViReal64* deltaTime, ViReal64* time3,
                                                    ViReal64* voltage1, ViReal64* voltage2,
                                                    ViReal64* deltaVoltage, ViReal64* voltage3);

/**
 * Read one automatic measurement of a trace.
 *
 * Sends "DISP:CURS:REF INT<n>" (the measured trace becomes the cursor reference), then
 * "MEAS:<keyword>? INT<n>" (e.g. "MEAS:FREQ? INT1"), or for the phase
 * "MEAS:PHAS? INT<n>,INT<m>"; reads a reply of at most 512 bytes and parses the number
 * it starts with, then runs the status check. A reply without a number gives
 * VI_ERROR_INSTR_INTERPRETING_RESPONSE, without the status check.
 *
 * @param vi           Session from dvQV4200_init().
 * @param measurement  DVQV4200_MEAS_MIN to DVQV4200_MEAS_PHASE (0 to 18); otherwise
 *                     VI_ERROR_PARAMETER2.
 * @param reference    DVQV4200_TRACE_1 to _4; otherwise VI_ERROR_PARAMETER3.
 * @param value        Out (may be VI_NULL): the value as the instrument reports it,
 *                     DVQV4200_NO_VALUE for none; untouched when the reply holds no
 *                     number. Written once the reply is parsed, so also when the
 *                     status check then fails.
 * @param secondSource DVQV4200_TRACE_1 to _4, the phase's second trace; checked for
 *                     every measurement: otherwise VI_ERROR_PARAMETER4.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readMeasurement(ViSession vi, ViInt16 measurement,
                                                        ViInt16 reference, ViReal64* value,
                                                        ViInt16 secondSource);

/* (end section: cursor) */

/* ==== Files, setups and hardcopy ================================================== */
/* (section: files) */

/* dvQV4200_fileTransfer() directions. */
#define DVQV4200_TRANSFER_UPLOAD 0   /* PC to instrument */
#define DVQV4200_TRANSFER_DOWNLOAD 1 /* instrument to PC */

/* dvQV4200_saveSetup() operations. */
#define DVQV4200_SETUP_RECALL 0
#define DVQV4200_SETUP_SAVE 1

/* The largest file dvQV4200_fileTransfer() moves: the command head, the file and a
 * carriage return share one buffer of this size (a file of N bytes with a name of K
 * characters needs 14 + K + N, or 17 + K + digits(N) + N when the driver adds the
 * block header). A download needs the whole reply, block and 2 bytes, within it. */
#define DVQV4200_TRANSFER_BUFFER_SIZE 10300

/* The largest setup a recall from the PC sends: a block "#4dddd" of at most 1983 data
 * bytes. */
#define DVQV4200_MAX_SETUP_DATA 1983

/*
 * Copies a file between the PC and the instrument's memory.
 *
 * Trace and setup files (TRC or CFG anywhere in the name, any case) already hold a
 * definite-length block and travel as they are. Every other file gets a block header
 * on upload ("#41234" for 1234 bytes, "#10" for an empty file) and loses it on download,
 * so that the PC file holds the data bytes only.
 *
 * In both directions the instrument's file name is the last component of the PC path
 * fileName (the whole of fileName when it names no directory).
 *
 * Upload (DVQV4200_TRANSFER_UPLOAD): sends "MMEM:CAT?\r", "MMEM:DEL \"<name>\"\r" when the name is there
 * and overwrite is VI_TRUE, then in one write "MMEM:DATA \"<name>\"," followed by the
 * file (trace or setup file) or "MMEM:DATA \"<name>\", #<k><size>" followed by the file,
 * and "\r"; waits 1.5 s while the instrument stores it, then "*ESR?\r".
 * Download (DVQV4200_TRANSFER_DOWNLOAD): fileName is the PC path written. Sends
 * "MMEM:CAT?\r", then "MMEM:DATA? \"<name>\"\r" and reads the
 * block (10000 ms timeout; on a serial line "#" and its digit, the length digits, then
 * the rest of the block and 2 bytes, so that a file of any size arrives); writes the
 * file whole (an existing file is replaced only once the new one is complete);
 * "*ESR?\r". The catalog check compares whole names: a file is present when an entry
 * of the catalog names it, not when its name is part of another entry.
 *
 * fileName   refused with VI_ERROR_PARAMETER2 when the instrument's name (the last
 *            component of the PC path) has its first "." after
 *            position 8 and is longer than 12 characters, when it holds a double quote
 *            or a control character, or (download) when it is too long for a 512-byte
 *            command; VI_NULL is refused too.
 * direction  0 or 1, else VI_ERROR_PARAMETER3 (checked first).
 * overwrite  VI_FALSE or VI_TRUE, else VI_ERROR_PARAMETER4 (checked second).
 * Returns DVQV4200_ERROR_FILE_NOT_AVAILABLE (no PC source file; no instrument file in
 * the catalog), DVQV4200_ERROR_FILENAME_USED (the destination exists and overwrite is
 * VI_FALSE; nothing deleted or written), DVQV4200_ERROR_FILE_CONTENT_INVALID (upload: a
 * file too large for DVQV4200_TRANSFER_BUFFER_SIZE, refused before any traffic;
 * download: a reply that is not a whole block, so the PC file is left as it was),
 * VI_ERROR_INSTR_INTERPRETING_RESPONSE (serial download: an announced block that would
 * not fit), VI_ERROR_INSTR_FILE_OPEN (the PC file cannot be read, found before any
 * traffic), VI_ERROR_INSTR_FILE_WRITE, any VISA error, or the status check's result.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_fileTransfer(ViSession vi, ViChar fileName[],
                                                     ViInt16 direction, ViBoolean overwrite);
/*
 * Saves the instrument's setup or recalls a saved one, in the instrument's memory or in
 * a setup file (".CFG") on the PC, which holds the "SYST:SET?" block exactly: "#", n, n
 * length digits and the setup bytes (zero bytes included).
 *
 * Save, instrument: "MMEM:CAT?\r", "MMEM:DEL \"<fileName>\"\r" when the name is there
 * and overwrite is VI_TRUE, "MMEM:STORE:STATE \"<fileName>\"\r".
 * Save, PC: "SYST:SET?\r" (on a serial line 200 bytes, then the rest of the block and 2
 * bytes), the file written whole with the block (an existing file is replaced only once
 * the new one is complete).
 * Recall, instrument: "MMEM:CAT?\r", "MMEM:LOAD:STATE \"<fileName>\"\r", a wait of 1.5 s.
 * Recall, PC: "SYST:SET " followed by the file's block ("#4" and four digits, then the
 * data) and "\r" in one write, a wait of 1.5 s.
 * All end with "*ESR?\r".
 *
 * operation  DVQV4200_SETUP_SAVE (VI_TRUE) or DVQV4200_SETUP_RECALL (VI_FALSE), else
 *            VI_ERROR_PARAMETER2.
 * location   0 or 1, else VI_ERROR_PARAMETER3.
 * fileName   a ".CFG" name (any case) of at most 12 characters; on the PC a path whose
 *            last component has at most 12. An instrument name holding a double quote
 *            or a control character is refused too, and so is VI_NULL. Else
 *            VI_ERROR_PARAMETER4.
 * overwrite  VI_FALSE or VI_TRUE (ignored by a recall), else VI_ERROR_PARAMETER5,
 *            checked before fileName.
 * Returns DVQV4200_ERROR_FILENAME_USED (save to an existing name with overwrite
 * VI_FALSE; nothing deleted or written), DVQV4200_ERROR_FILE_NOT_AVAILABLE (recall of
 * a name not in the catalog, or of a missing PC file),
 * DVQV4200_ERROR_FILE_CONTENT_INVALID (save to the PC: a reply that is not a whole
 * block, nothing written; recall from the PC: a file that does not start with "#4" and
 * four digits, announces more than DVQV4200_MAX_SETUP_DATA bytes, or holds fewer than
 * announced, refused before any traffic), VI_ERROR_INSTR_INTERPRETING_RESPONSE (serial
 * save: an announced block that would not fit), VI_ERROR_INSTR_FILE_OPEN,
 * VI_ERROR_INSTR_FILE_WRITE, any VISA error, or the status check's result.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_saveSetup(ViSession vi, ViBoolean operation,
                                                  ViInt16 location, ViChar fileName[],
                                                  ViBoolean overwrite);

/* (end section: files) */

/* (section: hardcopy) */

/* Hardcopy languages (printer languages or picture formats) of dvQV4200_setHardcopy(). */
enum {
    DVQV4200_HCOPY_LANG_IBM = 0,
    DVQV4200_HCOPY_LANG_EPS = 1,
    DVQV4200_HCOPY_LANG_CANON = 2,
    DVQV4200_HCOPY_LANG_PCL = 3,
    DVQV4200_HCOPY_LANG_DPU = 4,
    DVQV4200_HCOPY_LANG_POSTSCRIPT = 5,
    DVQV4200_HCOPY_LANG_BMP = 6,
    DVQV4200_HCOPY_LANG_GIF = 7
};

/* Hardcopy destinations of dvQV4200_setHardcopy(). */
enum {
    DVQV4200_HCOPY_DEST_SERIAL = 0,   /* "SER" */
    DVQV4200_HCOPY_DEST_PARALLEL = 1, /* "CENT" */
    DVQV4200_HCOPY_DEST_NETWORK = 2,  /* "NET" */
    DVQV4200_HCOPY_DEST_FILE = 3      /* a file named by the caller */
};

/**
 * Choose where hardcopies go, their language and colour.
 *
 * For a file first sends "HCOP:DEST \"<fileName>\"" and runs the status check (a
 * negative result ends the call). Then sends "HCOP:DEST \"SER\"" (\"CENT\", \"NET\",
 * or the empty \"\" for a file) and "HCOP:DEV:LANG <language>; COL 0|1", and runs the
 * status check.
 *
 * @param vi               Session from dvQV4200_init().
 * The others are checked in this order:
 * @param hardcopyLanguage DVQV4200_HCOPY_LANG_IBM to _GIF (0 to 7); otherwise
 *                         VI_ERROR_PARAMETER2.
 * @param destination      DVQV4200_HCOPY_DEST_SERIAL to _FILE (0 to 3); otherwise
 *                         VI_ERROR_PARAMETER3.
 * @param color            VI_TRUE colour, VI_FALSE monochrome; otherwise
 *                         VI_ERROR_PARAMETER5.
 * @param fileName         Only with DVQV4200_HCOPY_DEST_FILE (not read otherwise, so
 *                         it may be VI_NULL then): exactly 8 characters, none a double
 *                         quote or a control character; otherwise (or VI_NULL)
 *                         VI_ERROR_PARAMETER4.
 * @return The last status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setHardcopy(ViSession vi, ViInt16 hardcopyLanguage,
                                                    ViInt16 destination, ViChar fileName[],
                                                    ViBoolean color);

/**
 * Start a hardcopy, or abort the one in progress.
 *
 * Sends "HCOP:SDUM", or "HCOP:SDUM:UNDO" when start is VI_FALSE. There is no status
 * check: a command the instrument refuses still returns the write's success.
 *
 * @param vi    Session from dvQV4200_init().
 * @param start Any value but VI_FALSE starts; VI_FALSE aborts. Not checked.
 * @return The status of the write.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_runHardcopy(ViSession vi, ViBoolean start);

/* (end section: hardcopy) */

/* ==== Multimeter ================================================================== */
/* (section: meter) */

/* Multimeter functions of dvQV4200_Meterconfig(). */
enum {
    DVQV4200_METER_VOLT = 0,        /* "VOLT", with a voltage range */
    DVQV4200_METER_RESISTANCE = 1,  /* "RES", with a resistance range */
    DVQV4200_METER_CONTINUITY = 2,  /* "CONT" */
    DVQV4200_METER_CAPACITANCE = 3, /* "CAPA", with a capacitance range */
    DVQV4200_METER_DIODE = 4,       /* "DIOD" */
    DVQV4200_METER_PT100 = 5        /* "PT100" */
};

/* Multimeter input couplings. */
enum {
    DVQV4200_METER_COUPLING_AC = 0,
    DVQV4200_METER_COUPLING_DC = 1,
    DVQV4200_METER_COUPLING_ACDC = 2
};

/* Fixed ranges of the multimeter: volts, ohms and farads. */
enum {
    DVQV4200_METER_VOLT_400MV = 0,
    DVQV4200_METER_VOLT_4V = 1,
    DVQV4200_METER_VOLT_40V = 2,
    DVQV4200_METER_VOLT_400V = 3,
    DVQV4200_METER_VOLT_800V = 4
};
enum {
    DVQV4200_METER_OHM_80 = 0,
    DVQV4200_METER_OHM_800 = 1,
    DVQV4200_METER_OHM_8K = 2,
    DVQV4200_METER_OHM_80K = 3,
    DVQV4200_METER_OHM_800K = 4,
    DVQV4200_METER_OHM_8M = 5,
    DVQV4200_METER_OHM_32M = 6
};
enum {
    DVQV4200_METER_CAPA_5NF = 0,
    DVQV4200_METER_CAPA_50NF = 1,
    DVQV4200_METER_CAPA_500NF = 2,
    DVQV4200_METER_CAPA_5UF = 3,
    DVQV4200_METER_CAPA_50UF = 4,
    DVQV4200_METER_CAPA_500UF = 5,
    DVQV4200_METER_CAPA_5MF = 6
};

/**
 * Configure the multimeter: function, input coupling, automatic or fixed range.
 *
 * Sends "FUNC <function>", "INP<input>:DMM:COUP AC|DC|ACDC" and
 * "RANG<input>:AUTO 0|1"; with automatic ranging off also the range of the function:
 * "RANG<input>:VOLT <range>" (e.g. "4.00"), "RANG:OHM <range>" or "RANG:CAPA <range>"
 * (continuity, diode and PT100 have none); then the status check. The operating mode
 * is not changed (see dvQV4200_setOptionDisplay()).
 *
 * All the parameters are checked, whatever the function and the ranging:
 * @param vi            Session from dvQV4200_init().
 * @param input         Input 1 to 4; otherwise VI_ERROR_PARAMETER2.
 * @param meterFunction DVQV4200_METER_VOLT to _PT100 (0 to 5); otherwise
 *                      VI_ERROR_PARAMETER3.
 * @param meterCoupling DVQV4200_METER_COUPLING_AC, _DC or _ACDC; otherwise
 *                      VI_ERROR_PARAMETER4.
 * @param autoRange     VI_TRUE automatic ranging, VI_FALSE fixed range; otherwise
 *                      VI_ERROR_PARAMETER5.
 * @param voltRange     DVQV4200_METER_VOLT_400MV to _800V (0 to 4); otherwise
 *                      VI_ERROR_PARAMETER6.
 * @param ohmRange      DVQV4200_METER_OHM_80 to _32M (0 to 6); otherwise
 *                      VI_ERROR_PARAMETER7.
 * @param capaRange     DVQV4200_METER_CAPA_5NF to _5MF (0 to 6); otherwise
 *                      VI_ERROR_PARAMETER8.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_Meterconfig(ViSession vi, ViInt16 input,
                                                    ViInt16 meterFunction, ViInt16 meterCoupling,
                                                    ViBoolean autoRange, ViInt16 voltRange,
                                                    ViInt16 ohmRange, ViInt16 capaRange);

/**
 * Read the multimeter's reading of one input, in base units.
 *
 * Sends "MEAS:DMM? INT<input>" and reads a number and the character after it, if any.
 * A unit prefix there scales the number: G 1e9, M 1e6, k 1e3, m 1e-3, the micro sign
 * (byte 0xB5) 1e-6, p 1e-12; any other character (a unit letter, the carriage return,
 * u, K) or none leaves it as read. Then runs the status check.
 *
 * @param vi      Session from dvQV4200_init().
 * @param input   Input 1 to 4; otherwise VI_ERROR_PARAMETER2, with reading untouched.
 * @param reading Out (may be VI_NULL): the reading, written and scaled before the
 *                status check; DVQV4200_NO_VALUE unscaled. A reply that holds no number
 *                (an overload written as text, say) gives
 *                VI_ERROR_INSTR_INTERPRETING_RESPONSE and leaves it untouched.
 * @return The status check's result, or the first failure.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readMeterMeas(ViSession vi, ViInt16 input,
                                                      ViReal64* reading);

/* (end section: meter) */

#ifdef __cplusplus
}
#endif

#endif /* DVQV4200_H */
