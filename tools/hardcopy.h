// A copy of the instrument's screen: a hardcopy printed into a bitmap file in the
// instrument's memory under a name no file of the user's has, fetched, and removed again.
#ifndef QV4200_TOOL_HARDCOPY_H
#define QV4200_TOOL_HARDCOPY_H

#include <vector>

#include "session.h"

namespace qv4200 {

// The screen as the instrument's bitmap file (BMP), in colour unless `mono`. The file
// is removed from the instrument whether or not the fetch succeeds.
std::vector<unsigned char> takeHardcopy(const Session& session, bool mono);

// The bitmap converted to PNG, in memory. An instrument error when it is no bitmap the
// tool decodes.
std::vector<unsigned char> hardcopyPng(const std::vector<unsigned char>& bitmap);

}  // namespace qv4200

#endif
