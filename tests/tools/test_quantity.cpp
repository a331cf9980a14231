// The strict quantity parser against the shared table of how users write quantities,
// and the instrument tables the tool offers against the keywords the driver sends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalog.h"
#include "dvQV4200/instrument_tables.h"
#include "quantity.h"
#include "rows.h"
#include "text.h"

namespace {

using qv4200::QuantityKind;

// One data line of the shared table. `kind` must be a key of `kinds`; `outcome` is either a number
// or "refused", optionally followed by text the error must contain; `line` is the line number in
// the file, counted from 1.
struct Row {
    std::string kind, input, outcome;
    int line;
};

// Splits each line at its first two tabs. The third read has no tab delimiter, so any later tab
// stays inside the outcome. A file that cannot be opened gives no rows rather than an error, which
// the caller's size check turns into a failure.
std::vector<Row> tableRows() {
    std::ifstream in(QV4200_QUANTITIES_TSV);
    std::vector<Row> rows;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in a failure message
        // matches the file.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Row r;
        std::getline(fields, r.kind, '\t');
        std::getline(fields, r.input, '\t');
        std::getline(fields, r.outcome);
        r.line = number;
        rows.push_back(r);
    }
    return rows;
}

// The first column of the table mapped to the parser's kind. A new kind in the table needs an
// entry here, or the test stops at that row.
const std::map<std::string, QuantityKind> kinds{
    {"timebase", QuantityKind::Timebase},   {"range", QuantityKind::Range},
    {"voltage", QuantityKind::Voltage},     {"time", QuantityKind::Time},
    {"frequency", QuantityKind::Frequency}, {"resistance", QuantityKind::Resistance},
    {"current", QuantityKind::Current},     {"capacitance", QuantityKind::Capacitance},
    {"percent", QuantityKind::Percent}};

TEST(Quantity, AcceptsAndRefusesAsTheSharedTableSays) {
    const auto rows = tableRows();
    // Without a minimum, a missing or nearly empty table would let the loop pass with little or
    // nothing checked.
    ASSERT_GT(rows.size(), 40u);
    for (const Row& r : rows) {
        SCOPED_TRACE("quantities.tsv line " + std::to_string(r.line) + ": " + r.kind + " '" +
                     r.input + "'");
        ASSERT_TRUE(kinds.count(r.kind));
        const auto result = qv4200::parseQuantity(r.input, kinds.at(r.kind));
        if (r.outcome.rfind("refused", 0) == 0) {
            EXPECT_FALSE(result.value.has_value());
            // Skips the seven letters of "refused" and one separator: "refused unit" looks for
            // "unit" in the error. A bare "refused" leaves an empty text, which is found in every
            // error, so only the refusal itself is checked.
            const std::string text = r.outcome.size() > 8 ? r.outcome.substr(8) : "";
            EXPECT_NE(result.error.find(text), std::string::npos) << result.error;
        } else {
            ASSERT_TRUE(result.value.has_value()) << result.error;
            const double expected = std::strtod(r.outcome.c_str(), nullptr);
            // The tolerance is relative, so nanoseconds and kilovolts are held to the same
            // precision. An expected 0 gives a tolerance of 0 and must match exactly.
            EXPECT_NEAR(*result.value, expected, 1e-12 * std::abs(expected));
        }
    }
}

// What the tool offers is what the driver sends: each row's value is the number its
// keyword spells.
TEST(InstrumentTables, TimebaseKeywordsSpellTheirSeconds) {
    for (std::size_t i = 0; i < qv4200::instrument::timebaseRows.size(); ++i) {
        const auto& row = qv4200::instrument::timebaseRows[i];
        EXPECT_DOUBLE_EQ(std::strtod(row.keyword, nullptr), row.secondsPerDivision) << row.keyword;
        // The name the tool lists a row under reads back as that row.
        const auto back = qv4200::parseQuantity(qv4200::timebaseName(static_cast<int>(i)),
                                                QuantityKind::Timebase);
        // An assertion rather than an expectation, because the next line dereferences the value.
        ASSERT_TRUE(back.value) << back.error;
        EXPECT_EQ(qv4200::timebaseRowFor(*back.value).row, static_cast<int>(i));
    }
}

TEST(InstrumentTables, SensitivityKeywordsReadBackAsTheirRange) {
    for (std::size_t i = 0; i < qv4200::instrument::sensitivityRows.size(); ++i) {
        const auto& row = qv4200::instrument::sensitivityRows[i];
        const auto parsed = qv4200::parseQuantity(row.range, QuantityKind::Range);
        ASSERT_TRUE(parsed.value) << row.range << ": " << parsed.error;
        EXPECT_DOUBLE_EQ(*parsed.value, row.fullScale);
        // Checks the row index as well as the value, so two rows sharing a full scale, or a lookup
        // landing on a neighbour, would fail.
        EXPECT_EQ(qv4200::sensitivityRowFor(*parsed.value).row, static_cast<int>(i));
    }
}

TEST(InstrumentTables, MeterRangeKeywordsSpellTheirValues) {
    for (const auto* ranges : {&qv4200::instrument::ohmRanges, &qv4200::instrument::capaRanges}) {
        for (const auto& r : *ranges) EXPECT_DOUBLE_EQ(std::strtod(r.keyword, nullptr), r.value);
    }
    for (const auto& r : qv4200::instrument::voltRanges)
        EXPECT_DOUBLE_EQ(std::strtod(r.keyword, nullptr), r.value);
}

TEST(Catalog, EntriesAreQuotedFieldsNotCommaSplits) {
    // The first entry has a comma in its name, so only its last two commas separate type and size.
    // The third holds a doubled quote, which reads back as one. The line end must not disturb the
    // last entry.
    const auto c = qv4200::parseCatalog(
        "120,4194184,\"A,B.TXT,TXT,20\",\"WAVE1.TRC,TRC,100\",\"Q\"\"X.BIN,BIN,0\"\r\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->used, 120u);
    EXPECT_EQ(c->free, 4194184u);
    ASSERT_EQ(c->entries.size(), 3u);
    EXPECT_EQ(c->entries[0].name, "A,B.TXT");
    EXPECT_EQ(c->entries[0].size, 20u);
    EXPECT_EQ(c->entries[1].name, "WAVE1.TRC");
    EXPECT_EQ(c->entries[1].type, "TRC");
    EXPECT_EQ(c->entries[2].name, "Q\"X.BIN");
    // Two ways to be refused: a quote that is never closed, and a text with no comma, which gives
    // one field where at least two are needed.
    EXPECT_FALSE(qv4200::parseCatalog("12,\"open"));
    EXPECT_FALSE(qv4200::parseCatalog("not a catalog"));
}

TEST(Text, ControlCharactersAreEscaped) {
    EXPECT_EQ(qv4200::printable("DV\x1b]2;owned\x07,QV4204\r\n"),
              "DV\\x1B]2;owned\\x07,QV4204\\r\\n");
    // The backslash is doubled so that a literal one cannot be mistaken for the start of an
    // escape. DEL and a byte above ASCII are escaped too.
    EXPECT_EQ(qv4200::printable("a\\b\x7f\xc2"), "a\\\\b\\x7F\\xC2");
}

}  // namespace
