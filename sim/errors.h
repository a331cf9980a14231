// The instrument's error numbers and texts (SCPI error queue entries). The class of a
// number decides the event status bit it sets: -100 to -199 command error, -200 to -299
// execution error, -300 to -399 device-dependent error, -400 to -499 query error.
#ifndef QVSIM_ERRORS_H
#define QVSIM_ERRORS_H

#include <string_view>

namespace qvsim::errors {

inline constexpr int noError = 0;
inline constexpr int commandError = -100;
inline constexpr int syntaxError = -102;
inline constexpr int dataTypeError = -104;
inline constexpr int parameterNotAllowed = -108;
inline constexpr int missingParameter = -109;
inline constexpr int headerSeparatorError = -111;
inline constexpr int undefinedHeader = -113;
inline constexpr int headerSuffixOutOfRange = -114;
inline constexpr int numericDataError = -120;
inline constexpr int invalidStringData = -151;
inline constexpr int invalidBlockData = -161;
inline constexpr int executionError = -200;
inline constexpr int commandProtected = -203;
inline constexpr int settingsConflict = -221;
inline constexpr int dataOutOfRange = -222;
// A multimeter range that matches neither a keyword nor a row's value ends here.
inline constexpr int illegalParameterValue = -224;
// Trace queries enter this when the reference memory asked for is empty.
inline constexpr int dataCorruptOrStale = -230;
inline constexpr int massStorageError = -250;
inline constexpr int mediaFull = -254;
inline constexpr int directoryFull = -255;
inline constexpr int fileNameNotFound = -256;
inline constexpr int fileNameError = -257;
inline constexpr int selfTestFailed = -330;
inline constexpr int queueOverflow = -350;
inline constexpr int inputBufferOverrun = -363;
inline constexpr int queryInterrupted = -410;
inline constexpr int queryUnterminated = -420;
inline constexpr int queryDeadlocked = -430;

// The text is a view and owns nothing, so it has to refer to storage that lasts, as the string
// literals below do.
struct ErrorText {
    int code;
    std::string_view text;
};

inline constexpr ErrorText errorTexts[] = {
    {noError, "No error"},
    {commandError, "Command error"},
    {syntaxError, "Syntax error"},
    {dataTypeError, "Data type error"},
    {parameterNotAllowed, "Parameter not allowed"},
    {missingParameter, "Missing parameter"},
    {headerSeparatorError, "Header separator error"},
    {undefinedHeader, "Undefined header"},
    {headerSuffixOutOfRange, "Header suffix out of range"},
    {numericDataError, "Numeric data error"},
    {invalidStringData, "Invalid string data"},
    {invalidBlockData, "Invalid block data"},
    {executionError, "Execution error"},
    {commandProtected, "Command protected"},
    {settingsConflict, "Settings conflict"},
    {dataOutOfRange, "Data out of range"},
    {illegalParameterValue, "Illegal parameter value"},
    {dataCorruptOrStale, "Data corrupt or stale"},
    {massStorageError, "Mass storage error"},
    {mediaFull, "Media full"},
    {directoryFull, "Directory full"},
    {fileNameNotFound, "File name not found"},
    {fileNameError, "File name error"},
    {selfTestFailed, "Self-test failed"},
    {queueOverflow, "Queue overflow"},
    {inputBufferOverrun, "Input buffer overrun"},
    {queryInterrupted, "Query INTERRUPTED"},
    {queryUnterminated, "Query UNTERMINATED"},
    {queryDeadlocked, "Query DEADLOCKED"},
};

// The rows are searched from the top and the first with the same number wins, so their order is
// free as long as no number appears twice. For example, -222 gives "Data out of range". The
// returned view stays valid because it refers to a literal.
inline constexpr std::string_view errorText(int code) {
    for (const auto& e : errorTexts)
        if (e.code == code) return e.text;
    // A number without a row still gets a text, so callers need not handle an empty answer.
    return "Unknown error";
}

}  // namespace qvsim::errors

#endif  // QVSIM_ERRORS_H
