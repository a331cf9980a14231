// The command headers the shell completes: the tool's table is the data file, in any
// build (with or without the simulator).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "scpi_headers.h"
#include "scpi_headers_file.h"

namespace {

std::vector<std::string> tableHeaders() {
    std::vector<std::string> out;
    for (std::string_view h : qv4200::scpiHeaders()) out.emplace_back(h);
    return out;
}

TEST(ScpiHeaders, TheTableHoldsEveryLineOfTheFileInItsOrder) {
    const std::vector<std::string> file = headersInFile(QV4200_SCPI_HEADERS_TXT);
    ASSERT_FALSE(file.empty()) << "cannot read " << QV4200_SCPI_HEADERS_TXT;
    EXPECT_EQ(tableHeaders(), file);
}

TEST(ScpiHeaders, TheTableHasTheHeadersUsersTypeFirst) {
    const std::vector<std::string> table = tableHeaders();
    for (const char* header : {"*IDN?", "*RST", "SYST:ERR?", "TRAC?", "DISP:TRAC:X:PDIV",
                               "MMEM:DATA?", "TRIG:SEQ1:SLOP", "TRIG:SLOP"}) {
        EXPECT_NE(std::find(table.begin(), table.end(), header), table.end()) << header;
    }
}

}  // namespace
