// Reporting to the observer installed with qvisaSetTrace.
#ifndef QVISA_TRACE_H
#define QVISA_TRACE_H

#include <cstddef>
#include <span>
#include <string_view>

#include "qvisa_ext.h"

namespace qvisa {

bool tracing();
void traceOpen(ViSession vi, std::string_view resource, ViStatus status);
void traceClose(ViSession vi, ViStatus status);
void traceWrite(ViSession vi, std::span<const std::byte> bytes, ViStatus status);
void traceRead(ViSession vi, std::span<const std::byte> bytes, ViStatus status);
void traceProgress(ViSession vi, std::size_t soFar, std::size_t of);
void traceSetAttribute(ViSession vi, ViAttr attribute, ViAttrState value, ViStatus status);
void traceSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size, ViStatus status);

}  // namespace qvisa

#endif  // QVISA_TRACE_H
