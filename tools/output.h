// What the tool prints and writes about traces.
#ifndef QV4200_TOOL_OUTPUT_H
#define QV4200_TOOL_OUTPUT_H

#include <span>
#include <string>

#include "session.h"
#include "trace.h"

namespace qv4200 {

void writeCsvFile(const std::string& fileName, std::span<const Trace> traces);
void printSummaries(const Session& session, std::span<const Trace> traces);

}  // namespace qv4200

#endif
