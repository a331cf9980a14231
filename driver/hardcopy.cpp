// Hardcopy: where the instrument prints its screen to and in which language or picture
// format, and starting or aborting a print.
#include <array>
#include <cstring>

#include "command.h"
#include "dvQV4200_internal.h"

namespace {

// A file destination carries the empty keyword: its name goes out in a command before.
constexpr std::array<const char*, 4> destinationKeywords{"SER", "CENT", "NET", ""};
constexpr std::array<const char*, 8> languageKeywords{"IBM", "EPS",  "CAN", "PCL",
                                                      "DPU", "POST", "BMP", "GIF"};

// The instrument takes hardcopy file names of exactly eight characters.
constexpr std::size_t hardcopyFileNameLength = 8;

static_assert(DVQV4200_HCOPY_DEST_FILE == dvQV4200_lastIndex(destinationKeywords),
              "the file destination is the last row");

}  // namespace

ViStatus _VI_FUNC dvQV4200_setHardcopy(ViSession vi, ViInt16 hardcopyLanguage, ViInt16 destination,
                                       ViChar fileName[], ViBoolean color) {
    if (dvQV4200_invalidIndex(hardcopyLanguage, languageKeywords)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidIndex(destination, destinationKeywords)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidViBooleanRange(color)) return VI_ERROR_PARAMETER5;
    const bool toFile = destination == DVQV4200_HCOPY_DEST_FILE;
    if (toFile && (fileName == VI_NULL || std::strlen(fileName) != hardcopyFileNameLength)) {
        return VI_ERROR_PARAMETER4;
    }
    // The name goes inside a quoted string: a quote or a line end would end it early.
    if (toFile && dvQV4200_unsafeQuotedText(fileName)) return VI_ERROR_PARAMETER4;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        if (toFile) {
            commands.print("HCOP:DEST \"%s\"\r", fileName);
            if (commands.endWithStatusCheck() < 0) return commands.status();
        }
        commands.write("HCOP:DEST \"%s\"\r", destinationKeywords[destination]);
        commands.write("HCOP:DEV:LANG %s; COL %i[b2]\r", languageKeywords[hardcopyLanguage], color);
        return commands.endWithStatusCheck();
    });
}

// No status check: the event status register is not read.
ViStatus _VI_FUNC dvQV4200_runHardcopy(ViSession vi, ViBoolean start) {
    return dvQV4200_call(vi, [&]() -> ViStatus {
        if (start != VI_FALSE) return dvQV4200_printf(vi, "HCOP:SDUM\r");
        return dvQV4200_printf(vi, "HCOP:SDUM:UNDO\r");
    });
}
