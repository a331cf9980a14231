// Fuzzes the waveform record decoder with records of any content and length: it must
// never read past the bytes given, never write more samples than arrived, and leave
// its outputs untouched when it refuses a record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "dvQV4200_internal.h"

namespace {
constexpr double untouched = -7777.0;
constexpr ViInt32 untouchedPoints = -77;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > recordBufferSize) return -1;
    // A copy of exactly the bytes received, so that a read past them is caught.
    const std::vector<ViByte> record(data, data + size);
    // Samples start 7 bytes or more into the record: size / 4 is room for all that
    // can arrive, and no more.
    std::vector<ViReal64> waveform(size / 4, untouched);
    ViInt32 points = untouchedPoints;
    ViReal64 interval = untouched;
    const ViStatus status = dvQV4200_makeDataReadable(std::span<const ViByte>(record),
                                                      waveform.data(), &points, 0, &interval);
    if (status == VI_SUCCESS) {
        if (points > static_cast<ViInt32>(waveform.size())) std::abort();
    } else if (status != DVQV4200_ERROR_FILE_CONTENT_INVALID || points != untouchedPoints ||
               interval != untouched) {
        std::abort();
    }
    return 0;
}
