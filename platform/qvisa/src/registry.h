// The table of transports by resource prefix.
#ifndef QVISA_REGISTRY_H
#define QVISA_REGISTRY_H

#include <string_view>

#include "ascii.h"
#include "transport.h"

namespace qvisa {

// The factory whose prefix starts `resource` (the longest such prefix, compared
// without regard to case), or null.
TransportFactory findTransport(std::string_view resource);

// The transports built into the library; findTransport registers them on first use.
void registerSerialTransport();
void registerLoopTransport();
void registerVxi11Transport();
void registerSocketTransport();

// Compares ASCII text without regard to case.
using dvqv::ascii::endsWithIgnoringCase;
using dvqv::ascii::equalsIgnoringCase;
using dvqv::ascii::startsWithIgnoringCase;

}  // namespace qvisa

#endif  // QVISA_REGISTRY_H
