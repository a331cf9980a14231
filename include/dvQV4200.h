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
/* Instrument-driver codes shared by VXIplug&play drivers (defined here unless the
 * VISA in use already provides them). */
#ifndef VI_ERROR_PARAMETER1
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
#define VI_ERROR_FAIL_ID (_VI_ERROR + 0x3FFC0011L)
#endif
#ifndef VI_ERROR_INSTR_FILE_OPEN
#define VI_ERROR_INSTR_FILE_OPEN (_VI_ERROR + 0x3FFC0800L)
#define VI_ERROR_INSTR_FILE_WRITE (_VI_ERROR + 0x3FFC0801L)
#define VI_ERROR_INSTR_INTERPRETING_RESPONSE (_VI_ERROR + 0x3FFC0803L)
#endif
#ifndef VI_ERROR_INSTR_PARAMETER9
#define VI_ERROR_INSTR_PARAMETER9 (_VI_ERROR + 0x3FFC0809L)
#endif

/* The driver's own codes. */
#define DVQV4200_ERROR_INSTRUMENT_SPECIFIC (_VI_ERROR + 0x3FFC0900L)
#define DVQV4200_ERROR_PARAMETER3_INCONSISTENT (_VI_ERROR + 0x3FFC0903L)
#define DVQV4200_ERROR_PARAMETER5_INCONSISTENT (_VI_ERROR + 0x3FFC0905L)
#define DVQV4200_ERROR_PARAMETER6_INCONSISTENT (_VI_ERROR + 0x3FFC0906L)
#define DVQV4200_ERROR_PARAMETER7_INCONSISTENT (_VI_ERROR + 0x3FFC0907L)
#define DVQV4200_ERROR_SELF_TEST (_VI_ERROR + 0x3FFC090BL)
#define DVQV4200_ERROR_CHANNEL_NOT_ACTIVE (_VI_ERROR + 0x3FFC090CL)
#define DVQV4200_ERROR_FILE_NOT_AVAILABLE (_VI_ERROR + 0x3FFC090DL)
#define DVQV4200_ERROR_FILENAME_USED (_VI_ERROR + 0x3FFC090EL)
#define DVQV4200_ERROR_NO_CHANNEL_ENABLED (_VI_ERROR + 0x3FFC090FL)
#define DVQV4200_ERROR_FILE_CONTENT_INVALID (_VI_ERROR + 0x3FFC0910L)

/* ==== Session and utilities ======================================================= */
/* (section: session) */

DVQV4200_API ViStatus _VI_FUNC dvQV4200_init(ViRsrc resourceName, ViBoolean IDQuery, ViPSession vi);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_close(ViSession vi);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_reset(ViSession vi);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_selfTest(ViSession vi, ViPInt16 testResult, ViChar testMessage[]);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_errorQuery(ViSession vi, ViPInt32 errorCode, ViChar errorText[]);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_errorMessage(ViSession vi, ViStatus statusCode, ViChar message[]);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_revisionQuery(ViSession vi, ViChar driverRevision[],
                                                     ViChar instrumentRevision[]);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_writeInstrData(ViSession vi, ViChar writeBuffer[]);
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

DVQV4200_API ViStatus _VI_FUNC dvQV4200_readChToArr(ViSession vi, ViInt16 channel, ViReal64 waveform[],
                                                   ViInt32 *numberOfPoints, ViInt32 reserved,
                                                   ViReal64 *sampleInterval);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readFileToArr(ViSession vi, ViInt16 location, ViChar fileName[],
                                                     ViReal64 waveform[], ViInt32 *numberOfPoints,
                                                     ViInt32 reserved, ViReal64 *sampleInterval);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_readChToFile(ViSession vi, ViInt16 channel, ViInt16 location,
                                                    ViChar fileName[], ViBoolean overwrite);
DVQV4200_API ViStatus _VI_FUNC dvQV4200_writeFileToMem(ViSession vi, ViChar fileName[], ViInt16 memory);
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

DVQV4200_API ViStatus _VI_FUNC dvQV4200_fileTransfer(ViSession vi, ViChar fileName[], ViInt16 direction,
                                                    ViBoolean overwrite);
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
