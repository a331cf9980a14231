// Mass memory, setups and hardcopy.
#include "commands.h"
#include "errors.h"
#include "screen.h"
#include "setting_handlers.h"

namespace qvsim {

namespace {

using namespace field;

// Moves data between the mass memory and the instrument's state: raw files, traces, setups and
// screen pictures. Writing goes through store and reading through stored, which turn a failure
// into an entry in the error queue, so their callers add no error of their own. Loaded traces and
// setups are decoded completely before anything is assigned, so bad content leaves the state as it
// was. A hardcopy uses the destination and language set by earlier commands.
int storeError(MassMemory::Result result) {
    switch (result) {
        case MassMemory::Result::Ok:
            return errors::noError;
        case MassMemory::Result::BadName:
            return errors::fileNameError;
        case MassMemory::Result::NotFound:
            return errors::fileNameNotFound;
        case MassMemory::Result::Full:
            return errors::mediaFull;
        case MassMemory::Result::TooManyFiles:
            return errors::directoryFull;
        // A host failure leaves the switch and shares the general mass storage error below.
        case MassMemory::Result::HostError:
            break;
    }
    return errors::massStorageError;
}

void store(Model& m, std::string_view name, std::span<const std::uint8_t> content) {
    if (int code = storeError(m.memory.store(name, content)); code != errors::noError)
        m.status.error(code);
}

// The content still belongs to the mass memory; the caller only borrows it. Null means the error
// has already been entered.
const std::vector<std::uint8_t>* stored(Model& m, std::string_view name) {
    const std::vector<std::uint8_t>* content = m.memory.find(name);
    if (content == nullptr) m.status.error(errors::fileNameNotFound);
    return content;
}

void catalog(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::text(c, m.memory.catalog());
}

void remove(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    std::optional<std::string> name = args::string(m, c, 0);
    // Any failed removal is entered as a name not found, whereas store distinguishes the causes.
    if (name && m.memory.remove(*name) != MassMemory::Result::Ok)
        m.status.error(errors::fileNameNotFound);
}

// "MMEM:DATA \"NAME\",#<n><length><bytes>": the block's bytes become the file.
void setData(Model& m, const Call& c) {
    if (!args::count(m, c, 2)) return;
    std::optional<std::string> name = args::string(m, c, 0);
    if (!name) return;
    const std::vector<std::uint8_t>* data = args::block(m, c, 1);
    // The test is for a missing block, not an empty one; a block of no bytes is passed on to
    // store.
    if (data != nullptr) store(m, *name, *data);
}

void data(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    std::optional<std::string> name = args::string(m, c, 0);
    if (!name) return;
    if (const auto* content = stored(m, *name)) reply::block(c, *content);
}

void storeTrace(Model& m, const Call& c) {
    if (!args::count(m, c, 2)) return;
    std::optional<int> channel = args::trace(m, c, 0);
    if (!channel) return;
    std::optional<std::string> name = args::string(m, c, 1);
    if (!name) return;
    // When there is no acquisition, acquiredTrace enters the error itself and no file is written.
    if (const std::optional<Trace> trace = acquiredTrace(m, *channel))
        store(m, *name, traceFileContent(*trace));
}

// "MMEM:LOAD:TRAC TRACEn,\"NAME\"": a trace file into reference memory n.
void loadTrace(Model& m, const Call& c) {
    if (!args::count(m, c, 2)) return;
    std::optional<int> memory = args::trace(m, c, 0, "TRACE");
    if (!memory) return;
    std::optional<std::string> name = args::string(m, c, 1);
    if (!name) return;
    const auto* content = stored(m, *name);
    if (content == nullptr) return;
    std::optional<Trace> trace = parseTraceFile(*content);
    if (!trace) {
        m.status.error(errors::dataCorruptOrStale);
        return;
    }
    // Trace names count from 1 and the array from 0, so TRACE1 fills element 0. An earlier
    // reference there is replaced.
    m.references[std::size_t(*memory - 1)] = *trace;
}

void storeState(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    std::optional<std::string> name = args::string(m, c, 0);
    if (name) store(m, *name, encodeSetup(m.settings));
}

void loadState(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    std::optional<std::string> name = args::string(m, c, 0);
    if (!name) return;
    const auto* content = stored(m, *name);
    if (content == nullptr) return;
    std::optional<Settings> settings = decodeSetup(*content);
    if (!settings) {
        m.status.error(errors::dataCorruptOrStale);
        return;
    }
    // All settings are replaced together, including those the file's writer never changed.
    m.settings = *settings;
}

void setSetup(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    const std::vector<std::uint8_t>* data = args::block(m, c, 0);
    if (data == nullptr) return;
    std::optional<Settings> settings = decodeSetup(*data);
    if (!settings) {
        // The same decoding failure has a different error from the one in loadState, because here
        // the bad bytes came in the message itself and not from a file.
        m.status.error(errors::invalidBlockData);
        return;
    }
    m.settings = *settings;
}

void setup(Model& m, const Call& c) {
    // The block has the form setSetup accepts, so a client can send it back later to restore the
    // settings.
    if (args::count(m, c, 0)) reply::block(c, encodeSetup(m.settings));
}

// "HCOP:DEST \"SER\"" (or CENT, NET) prints to a port; any other name chooses a file
// of that name, and the empty name a file of the name chosen before.
void setDestination(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    std::optional<std::string> name = args::string(m, c, 0);
    if (!name) return;
    // Port names are tried first and without regard to case, so "ser" selects the port and cannot
    // name a hardcopy file.
    for (std::size_t k = 0; k < hardcopyPortKeywords.size(); ++k) {
        if (args::equalsIgnoringCase(*name, hardcopyPortKeywords[k])) {
            m.settings.hardcopyPort = int(k);
            return;
        }
    }
    if (!name->empty()) {
        // The name is checked before anything is assigned, so a refused name leaves both the port
        // and the earlier file in force.
        if (!MassMemory::acceptableName(*name)) {
            m.status.error(errors::fileNameError);
            return;
        }
        m.settings.hardcopyFile = *name;
    }
    // A value of -1 means "to a file". Choosing a port leaves hardcopyFile alone, so "PIC.BMP",
    // then "SER", then the empty name leads back to PIC.BMP.
    m.settings.hardcopyPort = -1;
}

void destination(Model& m, const Call& c) {
    if (!args::count(m, c, 0)) return;
    int port = m.settings.hardcopyPort;
    // With no port chosen this is the file name, which is empty if none has been set.
    reply::quoted(c, port < 0 ? std::string_view(m.settings.hardcopyFile)
                              : hardcopyPortKeywords[std::size_t(port)]);
}

std::vector<std::uint8_t> screenPicture(Model& m) {
    const Settings& s = m.settings;
    // Before any acquisition has completed the screen shows no live trace.
    const std::optional<std::array<Trace, 4>> live = m.acquireTraces();
    std::vector<std::vector<double>> volts;
    std::vector<ScreenTrace> traces;
    // volts holds the samples until the picture is rendered. Eight places cover four live traces
    // and four references, so it need not grow while add fills it.
    volts.reserve(8);
    auto add = [&](const Trace& t, bool reference) {
        volts.push_back(t.volts());
        ScreenTrace st;
        st.channel = t.channel;
        st.reference = reference;
        st.volts = volts.back();
        st.voltsPerDivision = t.voltsPerDivision();
        st.centreVolts = t.vertical.offset;
        traces.push_back(st);
    };
    // Without an acquisition, live is empty and must not be dereferenced. Live traces are added
    // before the references.
    for (std::size_t i = 0; i < 4; ++i)
        if (live && s.channels[i].displayed) add((*live)[i], false);
    for (const auto& r : m.references)
        if (r) add(*r, true);
    ScreenContent content;
    content.traces = traces;
    // Phase cursors take precedence when both kinds are switched on.
    content.cursors.mode = s.phaseCursors ? CursorMode::Phase
                           : s.cursors    ? CursorMode::Time
                                          : CursorMode::Off;
    content.cursors.seconds = s.timeCursors;
    content.cursors.secondsPerDivision =
        timebaseRows[std::size_t(s.timebaseRow)].secondsPerDivision;
    return renderHardcopy(content, s.hardcopyColour);
}

// "HCOP:SDUM": a hardcopy in the chosen language to the chosen destination. The
// instrument renders bitmaps only; to a port it goes out at once (nothing is attached).
void hardcopy(Model& m, const Call& c) {
    if (!args::count(m, c, 0)) return;
    // The language is checked first, so an unsupported one is an error even when the destination
    // is a port.
    if (m.settings.hardcopyLanguage != hardcopyBmp) {
        m.status.error(errors::executionError);
        return;
    }
    // For a port the command succeeds without rendering a picture.
    if (m.settings.hardcopyPort >= 0) return;
    // This is the state before any file name has been given: output goes to a file, but there is
    // no name to store it under.
    if (m.settings.hardcopyFile.empty()) {
        m.status.error(errors::settingsConflict);
        return;
    }
    std::vector<std::uint8_t> picture = screenPicture(m);
    store(m, m.settings.hardcopyFile, picture);
}

void abortHardcopy(Model& m, const Call& c) {
    // A hardcopy is finished before the next command runs, so there is never one to stop.
    args::count(m, c, 0);
}

constexpr CommandEntry table[] = {
    {"MMEMory:CATalog", nullptr, catalog},
    {"MMEMory:DELete", remove, nullptr},
    {"MMEMory:DATA", setData, data},
    {"MMEMory:STORe:TRACe", storeTrace, nullptr},
    {"MMEMory:LOAD:TRACe", loadTrace, nullptr},
    {"MMEMory:STORe:STATe", storeState, nullptr},
    {"MMEMory:LOAD:STATe", loadState, nullptr},
    {"SYSTem:SET", setSetup, setup},
    {"HCOPy:DESTination", setDestination, destination},
    {"HCOPy:DEVice:LANGuage", setKeyword<&Settings::hardcopyLanguage, hardcopyLanguageKeywords>,
     keyword<&Settings::hardcopyLanguage, hardcopyLanguageKeywords>},
    {"HCOPy:DEVice:COLor", setBoolean<&Settings::hardcopyColour>,
     boolean<&Settings::hardcopyColour>},
    {"HCOPy:SDUMp", hardcopy, nullptr},
    {"HCOPy:SDUMp:UNDO", abortHardcopy, nullptr},
};

}  // namespace

std::span<const CommandEntry> fileCommands() {
    return table;
}

}  // namespace qvsim
