// The simulated instrument behind the LAN front (apart from the front itself, so that
// the front can serve other devices in tests).
#include "instrument.h"
#include "vxi11_front.h"

namespace qvsim {

void InstrumentDevice::receive(std::span<const std::uint8_t> bytes, bool end) {
    instrument_.receive(bytes, end);
}

bool InstrumentDevice::waitResponse(std::vector<std::uint8_t>& response,
                                    std::chrono::milliseconds timeout) {
    return instrument_.waitResponse(response, timeout);
}

void InstrumentDevice::deviceClear() {
    instrument_.deviceClear();
}

std::uint8_t InstrumentDevice::statusByte() {
    return instrument_.statusByte();
}

}  // namespace qvsim
