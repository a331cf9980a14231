// The serial ports of this machine, as the system lists them: a tty of /sys/class/tty
// with a device behind it (virtual consoles and pseudo-terminals have none) that is not
// a serial-core port of unknown type (the phantom ttyS ports a PC's driver makes for
// UARTs that are not there report type 0), and whose /dev node exists. libserialport
// lists ports the same way.
#ifndef QVISA_SERIAL_PORTS_H
#define QVISA_SERIAL_PORTS_H

#include <filesystem>
#include <string>
#include <vector>

namespace qvisa {

// "ASRL<n>::INSTR" for ttyS<n-1>, "ASRL/dev/<name>::INSTR" for the others, sorted by
// family and number. The directories are those of the running system unless a test
// gives others.
std::vector<std::string> serialResources(const std::filesystem::path& sysClassTty = "/sys/class/tty",
                                         const std::filesystem::path& dev = "/dev");

}  // namespace qvisa

#endif  // QVISA_SERIAL_PORTS_H
