// Block transfers change the session for a while: the timeout goes to 10000 ms, and on
// a serial line reads stop ending at carriage returns (the block holds any byte). Each
// transfer against the simulator sets both back, on the serial line and on the LAN
// link, so that the next short reply ends as usual.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

using qvinteg::DriverSession;

class Transfers : public DriverSession {};

TEST_P(Transfers, EveryBlockTransferSetsTheSessionBack) {
    struct Case {
        const char* name;
        std::function<ViStatus(ViSession)> call;
        std::vector<ViAttrState> timeouts;
        bool serialBlock;  // reads a block on a serial line
    };
    std::vector<ViReal64> volts(DVQV4200_TRACE_POINTS);
    ViInt32 points = 0;
    ViReal64 interval = 0.0;
    const std::vector<Case> cases{
        {"waveform of a channel",
         [&](ViSession vi) {
             return dvQV4200_readChToArr(vi, 0, volts.data(), &points, 0, &interval);
         },
         {10000, 4000},
         true},
        {"trace into a PC file",
         [&](ViSession vi) {
             std::string name = "PC.TRC";
             return dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name.data(), VI_FALSE);
         },
         {10000, 4000},
         true},
        {"trace file of the PC into an array",
         [&](ViSession vi) {
             std::string name = "PC.TRC";
             return dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_PC, name.data(), volts.data(),
                                           &points, 0, &interval);
         },
         {},
         false},
        {"trace file of the instrument into an array",
         [&](ViSession vi) {
             std::string name = "INST.TRC";
             const ViStatus stored =
                 dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_INSTRUMENT, name.data(), VI_FALSE);
             if (stored < 0) return stored;
             return dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_INSTRUMENT, name.data(),
                                           volts.data(), &points, 0, &interval);
         },
         {10000, 4000},
         true},
        {"download of a file",
         [&](ViSession vi) {
             std::string name = "INST.TRC";
             return dvQV4200_fileTransfer(vi, name.data(), DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE);
         },
         {10000, 4000},
         true},
        // The setup block comes within the usual timeout.
        {"setup saved on the PC",
         [&](ViSession vi) {
             std::string name = "PC.CFG";
             return dvQV4200_saveSetup(vi, DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_PC, name.data(),
                                       VI_FALSE);
         },
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvinteg::WireLog log;
        ASSERT_EQ(c.call(vi_), VI_SUCCESS);
        EXPECT_EQ(log.values(vi_, VI_ATTR_TMO_VALUE), c.timeouts);
        EXPECT_EQ(timeout(), 4000u);
        if (serial() && c.serialBlock) {
            EXPECT_EQ(log.values(vi_, VI_ATTR_ASRL_END_IN),
                      (std::vector<ViAttrState>{VI_ASRL_END_NONE, VI_ASRL_END_TERMCHAR}));
        } else {
            EXPECT_TRUE(log.values(vi_, VI_ATTR_ASRL_END_IN).empty());
        }
        if (serial()) {
            EXPECT_EQ(attribute<ViUInt16>(VI_ATTR_ASRL_END_IN), VI_ASRL_END_TERMCHAR);
        }
        // Nothing of the block is left over for the next query.
        EXPECT_EQ(query("*IDN?"), "DV Instruments,QV4204,SIM00001,1.02");
    }
    EXPECT_TRUE(std::filesystem::exists("PC.TRC"));
    EXPECT_TRUE(std::filesystem::exists("INST.TRC"));
    EXPECT_TRUE(std::filesystem::exists("PC.CFG"));
}

INSTANTIATE_TEST_SUITE_P(Integration, Transfers, qvinteg::everyTransport(), qvinteg::transportName);

}  // namespace
