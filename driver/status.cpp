// The driver's status codes with their messages, dvQV4200_errorMessage, and the
// parameter checks every operation runs before it talks to the instrument.
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "call.h"
#include "dvQV4200_internal.h"

namespace {

struct StatusRow {
    ViStatus code;
    const ViChar* message;
};

// Searched in this order; the last row (0, null) ends the table.
constexpr std::array<StatusRow, 26> statusTable{{
    {VI_ERROR_PARAMETER1, "ERROR: Parameter 1 out of range"},
    {VI_ERROR_PARAMETER2, "ERROR: Parameter 2 out of range"},
    {VI_ERROR_PARAMETER3, "ERROR: Parameter 3 out of range"},
    {VI_ERROR_PARAMETER4, "ERROR: Parameter 4 out of range"},
    {VI_ERROR_PARAMETER5, "ERROR: Parameter 5 out of range"},
    {VI_ERROR_PARAMETER6, "ERROR: Parameter 6 out of range"},
    {VI_ERROR_PARAMETER7, "ERROR: Parameter 7 out of range"},
    {VI_ERROR_PARAMETER8, "ERROR: Parameter 8 out of range"},
    {VI_ERROR_INSTR_PARAMETER9, "ERROR: Parameter 9 out of range"},
    {VI_ERROR_FAIL_ID, "ERROR: Identification query failed"},
    {VI_ERROR_INSTR_FILE_OPEN, "ERROR: Opening the specified file"},
    {VI_ERROR_INSTR_FILE_WRITE, "ERROR: Writing to the specified file"},
    {VI_ERROR_INSTR_INTERPRETING_RESPONSE, "ERROR: Interpreting the instrument's response"},
    {DVQV4200_ERROR_INSTRUMENT_SPECIFIC, "ERROR: Instrument specific error"},
    {DVQV4200_ERROR_PARAMETER3_INCONSISTENT, "ERROR: Parameter 3 is INCONSISTENT"},
    {DVQV4200_ERROR_PARAMETER5_INCONSISTENT, "ERROR: Parameter 5 is INCONSISTENT"},
    {DVQV4200_ERROR_PARAMETER6_INCONSISTENT, "ERROR: Parameter 6 is INCONSISTENT"},
    {DVQV4200_ERROR_PARAMETER7_INCONSISTENT, "ERROR: Parameter 7 is INCONSISTENT"},
    {DVQV4200_ERROR_SELF_TEST, "ERROR: Performing a self-test"},
    {DVQV4200_ERROR_CHANNEL_NOT_ACTIVE, "ERROR: Channel is not active"},
    {DVQV4200_ERROR_NO_CHANNEL_ENABLED, "ERROR: No channel is enabled"},
    {DVQV4200_ERROR_FILE_NOT_AVAILABLE, "ERROR: File not available on support"},
    {DVQV4200_ERROR_FILENAME_USED, "ERROR: Filename already used"},
    {DVQV4200_ERROR_FILE_CONTENT_INVALID, "ERROR: File content is invalid"},
    {DVQV4200_ERROR_OUT_OF_STEP, "ERROR: The link to the instrument is out of step"},
    {0, nullptr},
}};

// A file name in the instrument's memory, or the last component of a PC path.
constexpr std::size_t maxNameLength = 12;

template <typename T>
ViBoolean outside(T value, T min, T max) {
    return (value < min || value > max) ? VI_TRUE : VI_FALSE;
}

// A value below the minimum, or one for which value <= max does not hold (NaN), is
// invalid.
template <typename T>
ViBoolean outsideReal(T value, T min, T max) {
    return (value < min || !(value <= max)) ? VI_TRUE : VI_FALSE;
}

// ": " and the cause after the text in `target` (its full stop dropped), cut so that
// the terminator fits.
void appendCause(std::span<ViChar> target, const char* cause) {
    std::size_t used = std::strlen(target.data());
    if (used > 0 && target[used - 1] == '.') --used;
    for (const char* part : {": ", cause}) {
        for (; *part != '\0' && used + 1 < target.size(); ++part) target[used++] = *part;
    }
    target[used] = '\0';
}

thread_local std::array<char, DVQV4200_ERROR_MESSAGE_SIZE> systemCause{};

}  // namespace

void dvQV4200_keepSystemCause(const char* cause) noexcept {
    std::size_t used = 0;
    for (; cause[used] != '\0' && used + 1 < systemCause.size(); ++used) {
        systemCause[used] = cause[used];
    }
    systemCause[used] = '\0';
}

const char* dvQV4200_systemCause() noexcept {
    return systemCause.data();
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_errorMessage(ViSession vi, ViStatus statusCode,
                                                     ViChar message[]) {
    if (message == VI_NULL) return VI_ERROR_PARAMETER3;
    return dvQV4200_guarded([&]() -> ViStatus {
        // VISA's own description wins, whatever its status says, unless it does not know
        // the code.
        const std::span<ViChar> target(message, DVQV4200_ERROR_MESSAGE_SIZE);
        if (viStatusDesc(vi, statusCode, message) != VI_WARN_UNKNOWN_STATUS) {
            if (statusCode == VI_ERROR_SYSTEM_ERROR && *dvQV4200_systemCause() != '\0') {
                appendCause(target, dvQV4200_systemCause());
            }
            return VI_SUCCESS;
        }

        for (const StatusRow& row : statusTable) {
            if (row.message == nullptr) break;
            if (row.code == statusCode) {
                rt::Fmt(target, "%s<%s", row.message);
                return VI_SUCCESS;
            }
        }
        rt::Fmt(target, "%s<Unknown Error 0x%x[uw8p0]", static_cast<ViUInt32>(statusCode));
        return VI_WARN_UNKNOWN_STATUS;
    });
}

ViBoolean dvQV4200_invalidViBooleanRange(ViBoolean value) {
    return (value != VI_FALSE && value != VI_TRUE) ? VI_TRUE : VI_FALSE;
}

ViBoolean dvQV4200_invalidViInt16Range(ViInt16 value, ViInt16 min, ViInt16 max) {
    return outside(value, min, max);
}

ViBoolean dvQV4200_invalidViInt32Range(ViInt32 value, ViInt32 min, ViInt32 max) {
    return outside(value, min, max);
}

ViBoolean dvQV4200_invalidViUInt16Range(ViUInt16 value, ViUInt16 min, ViUInt16 max) {
    return outside(value, min, max);
}

ViBoolean dvQV4200_invalidViUInt32Range(ViUInt32 value, ViUInt32 min, ViUInt32 max) {
    return outside(value, min, max);
}

ViBoolean dvQV4200_invalidViReal32Range(ViReal32 value, ViReal32 min, ViReal32 max) {
    return outsideReal(value, min, max);
}

ViBoolean dvQV4200_invalidViReal64Range(ViReal64 value, ViReal64 min, ViReal64 max) {
    return outsideReal(value, min, max);
}

ViBoolean dvQV4200_invalidFilename(const ViChar fileName[], ViInt16 location,
                                   const ViChar extension[]) {
    const std::string_view whole(fileName);

    // On the PC only the last component of the path is the file's name; in the
    // instrument the whole text is, backslashes included.
    std::string_view name = whole;
    if (location == 0) {
        const auto separator = whole.find_last_of("\\/");
        if (separator != std::string_view::npos) name = whole.substr(separator + 1);
    }
    if (name.size() > maxNameLength) return VI_TRUE;

    // The last dot of the whole text starts the extension, so a dot in a directory name
    // does not make a name without an extension valid.
    const auto dot = whole.rfind('.');
    if (dot == std::string_view::npos) return VI_TRUE;
    return dvQV4200_sameLetters(whole.substr(dot), extension) ? VI_FALSE : VI_TRUE;
}

bool dvQV4200_sameLetters(std::string_view a, std::string_view b) {
    constexpr auto upper = [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

ViBoolean dvQV4200_unsafeQuotedText(const ViChar text[]) {
    for (const char c : std::string_view(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || byte < 0x20 || byte == 0x7F) return VI_TRUE;
    }
    return VI_FALSE;
}
