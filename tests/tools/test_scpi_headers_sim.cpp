// The command headers the shell completes (data/scpi_headers.txt) against the
// simulator's command table, so that neither drifts from the other: every form of
// every pattern the simulator answers is in the file, and the file has nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <commands.h>  // the simulator's

#include "scpi_headers_file.h"

namespace {

// The short form of a pattern without optional nodes: capital letters, digits, '*'
// and the colons between nodes.
std::string shortForm(std::string_view pattern) {
    std::string out;
    for (char c : pattern) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == ':') out += c;
    }
    return out;
}

// Every form of a pattern, with each of its optional "[...]" nodes left out or kept.
void expand(std::string_view pattern, const std::string& prefix, std::set<std::string>& out) {
    const auto open = pattern.find('[');
    if (open == std::string_view::npos) {
        out.insert(shortForm(prefix + std::string(pattern)));
        return;
    }
    const auto close = pattern.find(']', open);
    const std::string before(pattern.substr(0, open));
    const std::string inside(pattern.substr(open + 1, close - open - 1));
    expand(pattern.substr(close + 1), prefix + before, out);
    expand(pattern.substr(close + 1), prefix + before + inside, out);
}

std::set<std::string> forms(std::string_view pattern) {
    std::set<std::string> out;
    expand(pattern, "", out);
    return out;
}

TEST(ScpiHeadersOfTheSimulator, APatternGivesEachOfItsShortForms) {
    struct Case {
        std::string_view pattern;
        std::set<std::string> forms;
    };
    const Case cases[] = {
        {"*IDN", {"*IDN"}},
        {"TRIGger[:SEQuence1]:SLOPe", {"TRIG:SLOP", "TRIG:SEQ1:SLOP"}},
        {"INPut#:COUPling", {"INP:COUP"}},
        {"[SENSe:]SWEep:TIME", {"SWE:TIME", "SENS:SWE:TIME"}},
        {"DISPlay[:WINDow]:TRACe[:STATe]",
         {"DISP:TRAC", "DISP:TRAC:STAT", "DISP:WIND:TRAC", "DISP:WIND:TRAC:STAT"}},
    };
    for (const Case& c : cases) EXPECT_EQ(forms(c.pattern), c.forms) << c.pattern;
}

TEST(ScpiHeadersOfTheSimulator, TheFileHasExactlyTheSimulatorsHeaders) {
    std::set<std::string> simulator;
    using Family = std::span<const qvsim::CommandEntry> (*)();
    for (Family family : {qvsim::commonCommands, qvsim::verticalCommands, qvsim::displayCommands,
                          qvsim::triggerCommands, qvsim::cursorMeasureCommands,
                          qvsim::fileCommands, qvsim::meterCommands}) {
        for (const qvsim::CommandEntry& entry : family()) {
            for (const std::string& form : forms(entry.pattern)) {
                if (entry.set) simulator.insert(form);
                if (entry.query) simulator.insert(form + "?");
            }
        }
    }
    const std::vector<std::string> lines = headersInFile(QV4200_SCPI_HEADERS_TXT);
    const std::set<std::string> file(lines.begin(), lines.end());
    EXPECT_EQ(file.size(), lines.size()) << "a header is in the file twice";
    std::vector<std::string> missing, extra;
    for (const std::string& h : simulator)
        if (!file.count(h)) missing.push_back(h);
    for (const std::string& h : file)
        if (!simulator.count(h)) extra.push_back(h);
    EXPECT_EQ(missing, std::vector<std::string>{}) << "the simulator answers these, the file lacks them";
    EXPECT_EQ(extra, std::vector<std::string>{}) << "the file has these, the simulator answers none";
}

}  // namespace
