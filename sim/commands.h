// The command table: a header pattern per command with the handlers of its set and
// query forms, and the helpers handlers use to take their parameters and answer.
//
// Header patterns are written as SCPI documents them: the upper-case letters of a
// mnemonic are its short form, the whole mnemonic its long form, and the instrument
// takes either, in any letter case ("TRACe" matches TRAC, trace, TRACE). A "#" after
// a mnemonic takes a numeric suffix (1 when none is written), digits fix it, and a node
// in brackets may be left out: "TRIGger[:SEQuence1]:SLOPe" matches TRIG:SLOP and
// TRIG:SEQ1:SLOP. Common commands are written with their "*".
#ifndef QVSIM_COMMANDS_H
#define QVSIM_COMMANDS_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "ascii.h"
#include "program_message.h"
#include "record.h"
#include "settings.h"

namespace qvsim {

// A trace record that is captured and encoded after the instrument has been released
// (the answer of "TRAC? INTn"): the acquisition, taken while the unit ran, holds all
// that the record depends on.
struct DeferredRecord {
    std::shared_ptr<const CompletedAcquisition> acquisition;
    int channel = 1;
    RecordLayout layout = RecordLayout::FixedHeader;
};

// What one query unit answers: text, a block that carries its own trailer, or a record
// still to be made (with its trailer).
struct Answer {
    std::vector<std::uint8_t> bytes;
    bool carriesTrailer = false;
    std::optional<DeferredRecord> record;
};

struct Call {
    std::span<const Parameter> parameters;
    std::array<int, 4> suffixes{1, 1, 1, 1};  // in the order of the pattern's "#"
    int tag = 0;                              // the table entry's own number
    Answer* answer = nullptr;                 // queries only
};

using Handler = void (*)(Model&, const Call&);

struct CommandEntry {
    std::string_view pattern;
    Handler set = nullptr;
    Handler query = nullptr;
    int tag = 0;
};

// The families of the table, each defined next to its handlers.
std::span<const CommandEntry> commonCommands();
std::span<const CommandEntry> verticalCommands();
std::span<const CommandEntry> displayCommands();
std::span<const CommandEntry> triggerCommands();
std::span<const CommandEntry> cursorMeasureCommands();
std::span<const CommandEntry> fileCommands();
std::span<const CommandEntry> meterCommands();

// Whether a unit's resolved header matches a pattern, and the suffixes it carries.
bool matchHeader(std::string_view pattern, bool common, std::span<const HeaderNode> header,
                 std::array<int, 4>& suffixes);

// Runs one unit: finds its entry and calls the handler of its form, or enters
// -113 "Undefined header". Query answers go to `answer`.
void dispatch(Model& model, const ProgramUnit& unit, std::span<const HeaderNode> header,
              Answer& answer);

// The current acquisition, or the trace of a channel (1 to 4) or of all four from it;
// when no acquisition has completed since power-on or *RST (normal trigger mode and no
// trigger event), enters -230 "Data corrupt or stale" and gives nothing.
std::shared_ptr<const CompletedAcquisition> completedAcquisition(Model& model);
std::optional<Trace> acquiredTrace(Model& model, int channel);
std::optional<std::array<Trace, 4>> acquiredTraces(Model& model);

// Parameter helpers. Each enters the error the instrument reports (and returns nothing)
// when the parameter is missing, of the wrong kind or out of range.
namespace args {

bool count(Model& m, const Call& c, std::size_t expected);
std::optional<double> real(Model& m, const Call& c, std::size_t i, Limits limits);
std::optional<double> anyReal(Model& m, const Call& c, std::size_t i);
std::optional<int> integer(Model& m, const Call& c, std::size_t i, Limits limits);
std::optional<bool> boolean(Model& m, const Call& c, std::size_t i);
// The index of a keyword of `table`, letters compared without regard to case.
std::optional<int> keyword(Model& m, const Call& c, std::size_t i, KeywordTable table);
// A trace name: "INT1" to "INT4" (or "TRACE1" to "TRACE4" with `prefix` "TRACE").
std::optional<int> trace(Model& m, const Call& c, std::size_t i, std::string_view prefix = "INT");
std::optional<std::string> string(Model& m, const Call& c, std::size_t i);
const std::vector<std::uint8_t>* block(Model& m, const Call& c, std::size_t i);
// The pattern's suffix number `i`, which must lie in [low, high] (-114 otherwise).
std::optional<int> suffix(Model& m, const Call& c, std::size_t i, int low, int high);

// Parses an <NRf> number (1, -2.5, 4e-08, 5E-6, +.5); nothing for anything else.
std::optional<double> parseNumber(std::string_view text);
using dvqv::ascii::equalsIgnoringCase;

}  // namespace args

// Answer helpers for query handlers.
namespace reply {

void text(const Call& c, std::string_view text);
void integer(const Call& c, long long value);
void real(const Call& c, double value);
void boolean(const Call& c, bool value);
void quoted(const Call& c, std::string_view text);
// A definite-length block followed by the 2-byte trailer CR LF.
void block(const Call& c, std::span<const std::uint8_t> data);
void raw(const Call& c, std::vector<std::uint8_t> bytes);  // with its own trailer
// The complete answer to "TRAC? INTn" for a channel (1 to 4) of an acquisition, made
// once the instrument is released.
void record(const Call& c, std::shared_ptr<const CompletedAcquisition> acquisition, int channel,
            RecordLayout layout);

// The text of a real as the instrument writes it: the shortest that reads back exactly.
std::string formatReal(double value);

}  // namespace reply

}  // namespace qvsim

#endif  // QVSIM_COMMANDS_H
