// The descriptions of the statuses the layer returns (viStatusDesc).
#ifndef QVISA_STATUS_H
#define QVISA_STATUS_H

#include <string_view>

#include "visa.h"

namespace qvisa {

// What `status` means, as a cause reads it ("timeout expired before operation
// completed"); empty for a status the layer does not know.
std::string_view describeStatus(ViStatus status);

}  // namespace qvisa

#endif  // QVISA_STATUS_H
