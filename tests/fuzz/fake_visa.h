// A VISA for the fuzz targets: one session whose instrument answers from a list of
// replies, in order, with the read semantics of a serial line (the termination
// character or the count ends a read, a short reply times out at once) or of a link
// with an END indicator (each reply is one message).
#ifndef DVQV4200_FUZZ_FAKE_VISA_H
#define DVQV4200_FUZZ_FAKE_VISA_H

#include <string>
#include <vector>

#include <visa.h>

namespace fuzzvisa {

constexpr ViSession session = 1;

// Starts a new exchange: the session as a call finds it (4000 ms timeout, reads ending
// at the termination character on a serial line).
void reset(bool serial, std::vector<std::string> replies);

ViAttrState timeout();
ViAttrState endIn();

}  // namespace fuzzvisa

#endif  // DVQV4200_FUZZ_FAKE_VISA_H
