// Formatted I/O: viPrintf's conversions into text, and viScanf's out of a reply. The
// argument lists are passed by address so that viQueryf can use one list for both.
#ifndef QVISA_FORMATTED_H
#define QVISA_FORMATTED_H

#include <cstdarg>
#include <string>
#include <string_view>

#include "session.h"

namespace qvisa {

// Formats `format` with the arguments into `out`. VI_ERROR_INV_FMT for a malformed
// template, VI_ERROR_NSUP_FMT for a conversion the layer does not have.
ViStatus formatText(std::string& out, const char* format, va_list* args);

// Converts `reply` by `format` into the targets. Returns the number of bytes of the
// reply that the template consumed; a conversion that does not match stops the scan
// and leaves its target and all that follow untouched.
struct ScanResult {
    ViStatus status = VI_SUCCESS;  // VI_ERROR_INV_FMT / VI_ERROR_NSUP_FMT, else success
    std::size_t consumed = 0;
};
ScanResult scanText(std::string_view reply, const char* format, va_list* args);

// viVPrintf and viVScanf on a session whose operation lock the caller holds.
ViStatus printfLocked(Session& s, const char* format, va_list* args);
ViStatus scanfLocked(Session& s, const char* format, va_list* args);

}  // namespace qvisa

#endif  // QVISA_FORMATTED_H
