// The table of transports by resource prefix.
#ifndef QVISA_REGISTRY_H
#define QVISA_REGISTRY_H

#include <string_view>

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
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix);

}  // namespace qvisa

#endif  // QVISA_REGISTRY_H
