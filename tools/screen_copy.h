// A copy of the instrument's screen: a hardcopy printed into a bitmap file in the
// instrument's memory under a name no file of the user's has, fetched, and removed.
// The qv4200 tool writes it to a file; the TANGO device answers it as PNG bytes.
#ifndef QV4200_TOOL_SCREEN_COPY_H
#define QV4200_TOOL_SCREEN_COPY_H

#include <cstdint>
#include <vector>

#include "bitmap.h"
#include "session.h"

namespace qv4200 {

// The screen as the instrument's bitmap (BMP) file; ToolError on a failure, with the
// instrument's file removed whenever it was printed.
std::vector<std::uint8_t> copyScreen(const Session& session, bool mono);

// The bitmap converted to PNG bytes; ToolError when it is no bitmap the decoder takes.
std::vector<std::uint8_t> bitmapToPng(const std::vector<std::uint8_t>& bitmap);

}  // namespace qv4200

#endif
