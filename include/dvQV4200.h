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
 * Calls on one session must not overlap. The trigger arming mode recorded by
 * dvQV4200_setGeneralTrigger() is shared by all sessions of the process.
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
 *  binary block whose header is malformed or whose length does not fit the buffer. */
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

/* ==== Session and utilities ======================================================= */
/* (section: session) */

/**
 * Opens a session to one instrument and prepares it for the other functions.
 *
 * On a serial resource (ASRL) the line is set to 115200 baud, 8 data bits, no parity,
 * one stop bit, RTS/CTS flow control, 5000-byte serial buffers, reads ending at the
 * carriage return (kept in the data) and nothing added on writes; then a lone "\r" is
 * written. On every resource: the termination character does not end reads, the
 * timeout is 4000 ms, the read and write buffers hold 4000 bytes and are flushed on
 * every access. With IDQuery VI_TRUE, "*IDN?\r" is sent and the answer (at most 512
 * bytes) must contain "QV4" in capitals. Then "*CLS;:FORM INT;:FORM:DINT OFF\r" and
 * "FORM INT;FORM:DINT 1\r" are sent, and the status check ("*ESR?\r") ends the call.
 * The instrument is never reset.
 *
 * @param[in] resourceName Any VISA resource string, e.g. "ASRL/dev/ttyUSB0::INSTR";
 *                         a resource VISA cannot open gives VISA's status.
 * @param[in] IDQuery VI_TRUE to verify that the instrument is of the QV4200 family,
 *                    VI_FALSE to accept any; any other value gives VI_ERROR_PARAMETER2
 *                    before anything is opened.
 * @param[out] vi Receives the instrument session. It is set to VI_NULL when the call
 *                fails after opening and closes the session again (a failing set-up
 *                step, a write, or VI_ERROR_FAIL_ID).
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
 * @param[in] vi The instrument session.
 *
 * @return The status of closing the instrument session. A session that is not open
 *         (already closed, say) gives VISA's status for it, e.g. VI_ERROR_INV_OBJECT,
 *         and nothing is freed or closed.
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
 * @param[out] testResult The instrument's result: 0 when it passed.
 * @param[out] testMessage At least 17 bytes: "No Error" when testResult is 0,
 *                         "Self test failed" otherwise.
 *
 * @return The status of setting the timeout back (VI_SUCCESS) on success;
 *         VI_ERROR_INSTR_INTERPRETING_RESPONSE when the answer holds no number; any
 *         VISA error.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_selfTest(ViSession vi, ViPInt16 testResult, ViChar testMessage[]);

/**
 * Reads the oldest entry of the instrument's error queue.
 *
 * Sends "SYST:ERR?\r" and reads the answer (at most 512 bytes), a number, a comma and
 * a text. No status check.
 *
 * @param[in] vi The instrument session.
 * @param[out] errorCode The error number (0: no error).
 * @param[out] errorText Up to 512 bytes: everything after the comma up to the first
 *                       line feed, as the instrument wrote it (quotes and a carriage
 *                       return included).
 *
 * @return The status of the read; VI_ERROR_INSTR_INTERPRETING_RESPONSE when the
 *         answer is not a number followed by a comma; any VISA error.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_errorQuery(ViSession vi, ViPInt32 errorCode, ViChar errorText[]);

/**
 * Describes a status code: VISA's own description when VISA knows the code, else the
 * driver's message for its codes (e.g. "ERROR: Parameter 3 out of range"), else
 * "Unknown Error 0x" and the code in eight hexadecimal digits. Nothing is sent.
 *
 * @param[in] vi A session, handed to VISA's viStatusDesc() only.
 * @param[in] statusCode Any status.
 * @param[out] message At least 256 bytes; receives the description.
 *
 * @return VI_SUCCESS, or VI_WARN_UNKNOWN_STATUS when neither VISA nor the driver
 *         knows the code.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_errorMessage(ViSession vi, ViStatus statusCode, ViChar message[]);

/**
 * Reports the driver's revision and the instrument's identification.
 *
 * Sends "*IDN?\r" and reads the answer (at most 512 bytes). No status check.
 *
 * @param[in] vi The instrument session.
 * @param[out] driverRevision At least 25 bytes: DVQV4200_REVISION.
 * @param[out] instrumentRevision Up to 512 bytes: the whole identification answer up
 *                                to the first line feed.
 *
 * @return The status of the read; VI_ERROR_INSTR_INTERPRETING_RESPONSE when the
 *         answer is empty (driverRevision is then left as it was); any VISA error.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_revisionQuery(ViSession vi, ViChar driverRevision[],
                                                     ViChar instrumentRevision[]);

/**
 * Sends a command text to the instrument unchanged, for commands no other function
 * covers. Nothing is added: the text carries its own "\r". A "%" in it goes out as it
 * is. No status check.
 *
 * @param[in] vi The instrument session.
 * @param[in] writeBuffer A zero-terminated text.
 *
 * @return The status of the write.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_writeInstrData(ViSession vi, ViChar writeBuffer[]);

/**
 * Reads what the instrument sends, for queries no other function covers. On a serial
 * line the read ends after a carriage return; it also ends at the count or the
 * timeout. No terminating zero is added. No status check.
 *
 * @param[in] vi The instrument session.
 * @param[in] numberBytesToRead The most bytes to read, 1 or more (at most 512 are read
 *                              in one call); below 1 gives VI_ERROR_PARAMETER2 and
 *                              nothing is read.
 * @param[out] readBuffer Room for min(numberBytesToRead, 512) bytes.
 * @param[out] numBytesRead The number of bytes read (0 when none arrived).
 *
 * @return The status of the read (e.g. VI_SUCCESS_MAX_CNT when the count was reached,
 *         VI_ERROR_TMO when nothing ended the read in time).
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readInstrData(ViSession vi, ViInt32 numberBytesToRead,
                                                     ViChar readBuffer[], ViUInt32 *numBytesRead);

/* (end section: session) */

/* ==== Channels, timebase, display and acquisition ================================= */
/* (section: channel) */

DVQV4200_API ViStatus _VI_FUNC dvQV4200_verticalSetup(ViSession vi, ViInt16 channel, ViBoolean channelState,
                                                     ViInt16 coupling, ViInt16 probe, ViInt16 sensitivity,
                                                     ViReal64 offset, ViBoolean bandwidthAuto);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_horizontalSetup(ViSession vi, ViInt16 timebase,
                                                       ViReal64 horizontalOffset);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_horizontalDisplay(ViSession vi, ViInt16 displayFormat,
                                                         ViInt16 xSource, ViInt16 ySource);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setWaveformDisplay(ViSession vi, ViInt16 averagingType,
                                                          ViInt16 averagingCount, ViInt16 displayMode,
                                                          ViBoolean averaging);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_FFT(ViSession vi, ViBoolean fftState, ViInt16 fftWindow,
                                           ViBoolean fftScale);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setOptionDisplay(ViSession vi, ViInt16 operatingMode,
                                                        ViInt16 language);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_runAutoset(ViSession vi);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_runAcquisition(ViSession vi, ViBoolean run);

/* (end section: channel) */

/* ==== Triggering ================================================================== */
/* (section: trigger) */

DVQV4200_API ViStatus _VI_FUNC dvQV4200_setGeneralTrigger(ViSession vi, ViInt16 triggerSource,
                                                         ViBoolean triggerSlope, ViInt16 triggerCoupling,
                                                         ViInt16 hysteresis, ViInt16 triggerMode,
                                                         ViReal64 triggerLevel, ViReal64 holdoff);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setPulsTrigger(ViSession vi, ViInt16 pulseType, ViReal64 pulseWidth);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setDelayedTrigger(ViSession vi, ViInt16 armSource, ViBoolean armSlope,
                                                         ViInt16 armCoupling, ViInt16 hysteresis,
                                                         ViReal64 armLevel, ViReal64 delay, ViReal64 holdoff);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_setCountTrigger(ViSession vi, ViInt16 armSource, ViBoolean armSlope,
                                                       ViInt16 armCoupling, ViInt16 hysteresis,
                                                       ViReal64 armLevel, ViInt32 eventCount, ViReal64 holdoff);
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

/* The name under which dvQV4200_readChToFile() has the instrument store a trace for
 * the PC, in the instrument's memory and in the current directory. */
#define DVQV4200_TEMP_TRACE_FILE "___tmp__.TRC"

/*
 * Waveform outputs, common to dvQV4200_readChToArr(), dvQV4200_readFileToArr() and
 * dvQV4200_example():
 *   waveform        out: one value in volts per sample; room for DVQV4200_TRACE_POINTS
 *                   values for a fixed-header record, for the SIZE value of a
 *                   text-header record. Only samples that arrived are decoded: a record
 *                   cut short gives fewer points, never values from beyond it.
 *   numberOfPoints  out: the number of values written.
 *   reserved        accepted and ignored.
 *   sampleInterval  out: seconds between two samples.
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
 * sent after the query), VI_ERROR_INSTR_INTERPRETING_RESPONSE when the answer is no
 * block that fits 10300 bytes, DVQV4200_ERROR_FILE_CONTENT_INVALID (see above), any
 * VISA error, or the status check's result.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readChToArr(ViSession vi, ViInt16 channel, ViReal64 waveform[],
                                                   ViInt32 *numberOfPoints, ViInt32 reserved,
                                                   ViReal64 *sampleInterval);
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
 *           a control character is refused too. Else VI_ERROR_PARAMETER3, nothing sent.
 * Returns DVQV4200_ERROR_FILE_NOT_AVAILABLE (not in the catalog, or no such PC file),
 * VI_ERROR_INSTR_FILE_OPEN (the PC file cannot be read),
 * DVQV4200_ERROR_FILE_CONTENT_INVALID (see above), any VISA error, or the status
 * check's result.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readFileToArr(ViSession vi, ViInt16 location, ViChar fileName[],
                                                     ViReal64 waveform[], ViInt32 *numberOfPoints,
                                                     ViInt32 reserved, ViReal64 *sampleInterval);
/*
 * Stores the current trace of a channel as a trace file.
 *
 * Sends ":DISP:TRAC:STAT<n>?\r" (n = channel + 1). In the instrument: "MMEM:CAT?\r",
 * "MMEM:DEL \"<fileName>\"\r" when the name is there and overwrite is VI_TRUE, then
 * "MMEM:STOR:TRAC INT<n>,\"<fileName>\"\r". On the PC: "MMEM:STOR:TRAC
 * INT<n>,\"___tmp__.TRC\"\r", the download of dvQV4200_fileTransfer() into
 * ___tmp__.TRC in the current directory, a rename of that file to fileName (which
 * replaces an existing file only now, in one step), and "MMEM:DEL \"___tmp__.TRC\"\r".
 * Both end with "*ESR?\r".
 *
 * channel    0 to 3, else VI_ERROR_PARAMETER2.
 * location   0 or 1, else VI_ERROR_PARAMETER3.
 * overwrite  VI_FALSE or VI_TRUE, else VI_ERROR_PARAMETER5.
 * fileName   as for dvQV4200_readFileToArr(), else VI_ERROR_PARAMETER4; the name rules
 *            are checked after the channel query, a double quote or control character
 *            in an instrument name before any traffic.
 * Returns DVQV4200_ERROR_CHANNEL_NOT_ACTIVE, DVQV4200_ERROR_FILENAME_USED (the name
 * exists and overwrite is VI_FALSE; nothing stored), VI_ERROR_INSTR_FILE_WRITE (the
 * rename failed: the trace stays in ___tmp__.TRC, the target is unchanged), any status
 * of the transfer, any VISA error, or the status check's result.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readChToFile(ViSession vi, ViInt16 channel, ViInt16 location,
                                                    ViChar fileName[], ViBoolean overwrite);
/*
 * Loads a trace file of the instrument's memory into a reference memory.
 *
 * Sends "MMEM:CAT?\r", then "MMEM:LOAD:TRAC TRACE<memory>,\"<fileName>\"\r" and
 * "*ESR?\r".
 *
 * fileName  an instrument ".TRC" name of at most 12 characters, without double quotes
 *           or control characters, else VI_ERROR_PARAMETER3.
 * memory    1 to 4, else VI_ERROR_PARAMETER4 (checked first).
 * Returns DVQV4200_ERROR_FILE_NOT_AVAILABLE (not in the catalog), any VISA error, or
 * the status check's result.
 */
DVQV4200_API ViStatus _VI_FUNC dvQV4200_writeFileToMem(ViSession vi, ViChar fileName[], ViInt16 memory);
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
                                               ViInt16 sensitivity, ViInt16 coupling, ViReal64 waveform[],
                                               ViInt32 *numberOfPoints, ViInt32 reserved,
                                               ViReal64 *sampleInterval);

/* (end section: waveform) */

/* ==== Cursors and measurements ==================================================== */
/* (section: cursor) */

DVQV4200_API ViStatus _VI_FUNC dvQV4200_setCursors(ViSession vi, ViInt16 cursorMode, ViInt16 reference,
                                                  ViBoolean autoOff, ViReal64 position1, ViReal64 position2,
                                                  ViReal64 position3);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readCursors(ViSession vi, ViInt16 reference, ViReal64 *time1,
                                                   ViReal64 *time2, ViReal64 *deltaTime, ViReal64 *time3,
                                                   ViReal64 *voltage1, ViReal64 *voltage2,
                                                   ViReal64 *deltaVoltage, ViReal64 *voltage3);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readMeasurement(ViSession vi, ViInt16 measurement, ViInt16 reference,
                                                       ViReal64 *value, ViInt16 secondSource);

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
 * Upload (DVQV4200_TRANSFER_UPLOAD): the instrument's name is the last component of the
 * PC path fileName. Sends "MMEM:CAT?\r", "MMEM:DEL \"<name>\"\r" when the name is there
 * and overwrite is VI_TRUE, then in one write "MMEM:DATA \"<name>\"," followed by the
 * file (trace or setup file) or "MMEM:DATA \"<name>\", #<k><size>" followed by the file,
 * and "\r"; waits 1.5 s while the instrument stores it, then "*ESR?\r".
 * Download (DVQV4200_TRANSFER_DOWNLOAD): fileName is the instrument's name and the PC
 * path written. Sends "MMEM:CAT?\r", then "MMEM:DATA? \"<fileName>\"\r" and reads the
 * block (10000 ms timeout; on a serial line 20 bytes, then the rest of the block and 2
 * bytes, so a reply shorter than 20 bytes times out); writes the file; "*ESR?\r".
 *
 * fileName   refused with VI_ERROR_PARAMETER2 when its first "." comes after position
 *            8 and it is longer than 12 characters, or when the name that goes to the
 *            instrument holds a double quote or a control character.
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
DVQV4200_API ViStatus _VI_FUNC dvQV4200_fileTransfer(ViSession vi, ViChar fileName[], ViInt16 direction,
                                                    ViBoolean overwrite);
/*
 * Saves the instrument's setup or recalls a saved one, in the instrument's memory or in
 * a setup file (".CFG") on the PC, which holds the "SYST:SET?" block exactly: "#", n, n
 * length digits and the setup bytes (zero bytes included).
 *
 * Save, instrument: "MMEM:CAT?\r", "MMEM:DEL \"<fileName>\"\r" when the name is there
 * and overwrite is VI_TRUE, "MMEM:STORE:STATE \"<fileName>\"\r".
 * Save, PC: "SYST:SET?\r" (on a serial line 200 bytes, then the rest of the block and 2
 * bytes), the file written with the block.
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
 *            or a control character is refused too. Else VI_ERROR_PARAMETER4.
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
DVQV4200_API ViStatus _VI_FUNC dvQV4200_saveSetup(ViSession vi, ViBoolean operation, ViInt16 location,
                                                 ViChar fileName[], ViBoolean overwrite);

/* (end section: files) */

/* (section: hardcopy) */

DVQV4200_API ViStatus _VI_FUNC dvQV4200_setHardcopy(ViSession vi, ViInt16 hardcopyLanguage,
                                                   ViInt16 destination, ViChar fileName[], ViBoolean color);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_runHardcopy(ViSession vi, ViBoolean start);

/* (end section: hardcopy) */

/* ==== Multimeter ================================================================== */
/* (section: meter) */

DVQV4200_API ViStatus _VI_FUNC dvQV4200_Meterconfig(ViSession vi, ViInt16 input, ViInt16 meterFunction,
                                                   ViInt16 meterCoupling, ViBoolean autoRange, ViInt16 voltRange,
                                                   ViInt16 ohmRange, ViInt16 capaRange);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readMeterMeas(ViSession vi, ViInt16 input, ViReal64 *reading);

/* (end section: meter) */

#ifdef __cplusplus
}
#endif

#endif /* DVQV4200_H */
