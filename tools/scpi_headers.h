// The command headers the shell completes, in their short forms ("DISP:TRAC:STAT",
// "*IDN?"), from the tool's table of them (data/scpi_headers.txt).
#ifndef QV4200_TOOL_SCPI_HEADERS_H
#define QV4200_TOOL_SCPI_HEADERS_H

#include <span>
#include <string_view>

namespace qv4200 {

std::span<const std::string_view> scpiHeaders();

}  // namespace qv4200

#endif
