// What the simulated instrument is started with.
#ifndef QVSIM_OPTIONS_H
#define QVSIM_OPTIONS_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "input_signal.h"

namespace qvsim {

struct Options {
    // The signals at the four inputs (index 0 is channel 1).
    std::array<Signal, 4> signals{defaultSignal(1), defaultSignal(2), defaultSignal(3),
                                  defaultSignal(4)};
    // Seeds the acquisition timing (the trigger instants); with the same seed and the
    // same commands the instrument answers the same bytes.
    std::uint64_t seed = 1;
    // Where the mass memory keeps its files so that they survive a restart; in memory
    // only when empty.
    std::optional<std::filesystem::path> storageDirectory;
    // "*TST?" answers this code when non-zero (0 is a passed self-test).
    int selfTestResult = 0;
    // The "*IDN?" fields.
    std::string manufacturer = "DV Instruments";
    std::string model = "QV4204";
    std::string serialNumber = "SIM00001";
    std::string firmware = "1.02";
};

// The default start options, with a 1 kHz sine on channel 1 and a 1 kHz square on
// channel 2.
inline Options defaultOptions() {
    return Options{};
}

}  // namespace qvsim

#endif  // QVSIM_OPTIONS_H
