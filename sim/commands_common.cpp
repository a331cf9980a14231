// IEEE 488.2 common commands, the error queue and the data format.
#include "commands.h"
#include "errors.h"
#include "setting_handlers.h"

namespace qvsim {

namespace {

using namespace field;

// The enable registers hold a byte.
constexpr Limits registerByte{0, 255};

// Answers the common commands and the error queue from m.status and m.options, and keeps the data
// format switch in m.settings. Each handler checks its parameter count before it acts, so a
// malformed command does not reset the instrument, clear the status or take an entry from the
// error queue. Commands run to completion one after another, which is why the synchronising
// commands have nothing to wait for.
void identify(Model& m, const Call& c) {
    if (!args::count(m, c, 0)) return;
    const Options& o = m.options;
    // The commas separate the four fields, so an option that itself contains a comma would shift
    // the fields for a client.
    reply::text(c, o.manufacturer + "," + o.model + "," + o.serialNumber + "," + o.firmware);
}

void reset(Model& m, const Call& c) {
    if (args::count(m, c, 0)) m.reset();
}

void clearStatus(Model& m, const Call& c) {
    if (args::count(m, c, 0)) m.status.clear();
}

void eventRegister(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::integer(c, m.status.readEventRegister());
}

void statusByte(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::integer(c, m.status.statusByte(false));
}

void operationComplete(Model& m, const Call& c) {
    // Every command has finished when the next one is parsed.
    if (args::count(m, c, 0)) m.status.setEvent(esr::operationComplete);
}

void operationCompleteQuery(Model& m, const Call& c) {
    // The answer is a constant because earlier commands have already finished when this query
    // runs.
    if (args::count(m, c, 0)) reply::integer(c, 1);
}

void wait(Model& m, const Call& c) {
    // Only the parameter count is checked, and the call enters the error if there is one.
    args::count(m, c, 0);
}

void selfTest(Model& m, const Call& c) {
    if (!args::count(m, c, 0)) return;
    // A non-zero result enters an error and is still answered, so the client gets its number
    // either way.
    if (m.options.selfTestResult != 0) m.status.error(errors::selfTestFailed);
    reply::integer(c, m.options.selfTestResult);
}

void nextError(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::text(c, m.status.nextError());
}

void errorCount(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::integer(c, (long long)m.status.errorCount());
}

void setDataFormat(Model& m, const Call& c) {
    // "FORM INT" and "FORM INT,32": samples are 32-bit integers, the only format.
    if (c.parameters.empty() || c.parameters.size() > 2) {
        // With none or more than two parameters this check cannot succeed; it is called for the
        // error it enters.
        args::count(m, c, 1);
        return;
    }
    // This tests whether a keyword was found, not its index, so index 0 is accepted too.
    if (!args::keyword(m, c, 0, dataFormatKeywords)) return;
    // Equal limits admit 32 alone. The value is dropped because there is no other width to store.
    if (c.parameters.size() == 2) args::integer(m, c, 1, {32, 32});
}

void dataFormat(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::text(c, "INT,32");
}

constexpr CommandEntry table[] = {
    {"*IDN", nullptr, identify},
    {"*RST", reset, nullptr},
    {"*CLS", clearStatus, nullptr},
    {"*ESR", nullptr, eventRegister},
    {"*ESE", setInteger<&StatusModel::eventEnable, registerByte>,
     integer<&StatusModel::eventEnable>},
    {"*SRE", setInteger<&StatusModel::serviceEnable, registerByte>,
     integer<&StatusModel::serviceEnable>},
    {"*STB", nullptr, statusByte},
    {"*OPC", operationComplete, operationCompleteQuery},
    {"*WAI", wait, nullptr},
    {"*TST", nullptr, selfTest},
    {"SYSTem:ERRor[:NEXT]", nullptr, nextError},
    {"SYSTem:ERRor:COUNt", nullptr, errorCount},
    {"FORMat[:DATA]", setDataFormat, dataFormat},
    {"FORMat:DINTerchange", setBoolean<&Settings::dataInformation>,
     boolean<&Settings::dataInformation>},
};

}  // namespace

std::span<const CommandEntry> commonCommands() {
    return table;
}

}  // namespace qvsim
