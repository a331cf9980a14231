// The serial ports viFindRsrc lists are those the system says are there, read from a
// sysfs tree the test builds: a phantom ttyS (UART type 0), a console without a device
// and a port whose /dev node is gone are left out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial_ports.h"

namespace {

namespace fs = std::filesystem;

class SerialPorts : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("qvisa-sysfs-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "dev");
    }
    void TearDown() override { fs::remove_all(root_); }

    // A tty in the tree: with a device (a real one) or not, with a UART type or not,
    // with its /dev node or not.
    void tty(const std::string& name, bool device, int type, bool node = true) {
        const fs::path entry = root_ / "class" / name;
        fs::create_directories(entry);
        if (device) fs::create_directories(entry / "device");
        if (type >= 0) std::ofstream(entry / "type") << type << "\n";
        if (node) std::ofstream(root_ / "dev" / name).put('\0');
    }
    std::vector<std::string> listed() { return qvisa::serialResources(root_ / "class", root_ / "dev"); }

    fs::path root_;
};

TEST_F(SerialPorts, OnlyPortsTheSystemSaysAreThereByFamilyAndNumber) {
    tty("ttyS0", true, 4);      // a 16550A
    tty("ttyS1", true, 0);      // phantom: no UART answered
    tty("ttyS10", true, 4);
    tty("ttyUSB0", true, -1);   // a USB adapter tells no UART type
    tty("ttyACM2", true, -1);
    tty("tty1", false, -1);     // a virtual console
    tty("ttyS3", false, 4);     // no device behind it
    tty("ttyUSB1", true, -1, false);  // unplugged: the node is gone
    tty("ttySfoo", true, 4);    // not a port name
    // Families by name (ttyACM, ttyS, ttyUSB), each by number.
    EXPECT_EQ(listed(), (std::vector<std::string>{"ASRL/dev/ttyACM2::INSTR", "ASRL1::INSTR",
                                                  "ASRL11::INSTR", "ASRL/dev/ttyUSB0::INSTR"}));
}

TEST_F(SerialPorts, NoTreeNoPorts) {
    EXPECT_TRUE(qvisa::serialResources(root_ / "missing", root_ / "dev").empty());
}

}  // namespace
