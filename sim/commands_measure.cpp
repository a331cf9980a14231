// Cursors, automatic measurements and trace data.
#include "commands.h"
#include "errors.h"
#include "measure.h"
#include "setting_handlers.h"

namespace qvsim {

namespace {

using namespace field;

// With the automatic cursor state on, a voltage cursor sits where the reference trace
// crosses the time cursor of the same number; otherwise where it was put.
// (Hand-written: the answer follows the trace, not the field.)
void voltCursor(Model& m, const Call& c) {
    std::optional<int> n = args::suffix(m, c, 0, 1, int(m.settings.voltCursors.size()));
    if (!n || !args::count(m, c, 0)) return;
    const std::size_t i = std::size_t(*n - 1);
    if (!m.settings.cursorAuto) {
        reply::real(c, m.settings.voltCursors[i]);
        return;
    }
    const std::optional<Trace> trace = acquiredTrace(m, m.settings.cursorReference);
    if (!trace) return;
    std::vector<double> volts = trace->volts();
    std::optional<double> v =
        voltsAtTime(volts, trace->sampleInterval(), m.settings.timeCursors[i]);
    reply::text(c, measurementAnswer(v));
}

// "MEAS:<keyword>? INTn", the trace given or, without one, the cursor reference.
void measurement(Model& m, const Call& c) {
    // The trace may be left out, so an exact args::count check does not fit here: none or one
    // parameter passes, two or more enter -108.
    if (c.parameters.size() > 1) {
        m.status.error(errors::parameterNotAllowed);
        return;
    }
    // A trace given as parameter replaces the cursor reference for this query alone; the setting
    // itself is not changed.
    int channel = m.settings.cursorReference;
    if (c.parameters.size() == 1) {
        std::optional<int> t = args::trace(m, c, 0);
        if (!t) return;
        channel = *t;
    }
    const std::optional<Trace> trace = acquiredTrace(m, channel);
    if (!trace) return;
    std::vector<double> volts = trace->volts();
    // The tag is the Measurement number that the table row carries after its handlers, which lets
    // this one handler serve every row that names a Measurement.
    reply::text(c, measurementAnswer(measure(Measurement(c.tag), volts, trace->sampleInterval())));
}

// "MEAS:PHAS? INTa,INTb": both traces come from one acquisition.
void phaseMeasurement(Model& m, const Call& c) {
    if (!args::count(m, c, 2)) return;
    std::optional<int> a = args::trace(m, c, 0);
    if (!a) return;
    std::optional<int> b = args::trace(m, c, 1);
    if (!b) return;
    const std::optional<std::array<Trace, 4>> traces = acquiredTraces(m);
    if (!traces) return;
    // Traces are numbered from 1 and the array from 0, so INT1,INT3 takes elements 0 and 2. The
    // reference points into the local `traces`, which has to outlive it.
    const Trace& reference = (*traces)[std::size_t(*a - 1)];
    std::vector<double> first = reference.volts();
    std::vector<double> second = (*traces)[std::size_t(*b - 1)].volts();
    // The order of the parameters decides which trace is passed first, and the first trace's
    // sample interval stands for both.
    reply::text(c, measurementAnswer(phase(first, second, reference.sampleInterval())));
}

// "TRAC? INTn" answers the channel's current trace in the layout "FORM:DINT" chooses;
// "TRAC? TRACEn" a reference memory as it was loaded. While the instrument waits for a
// trigger event, the current trace is that of the last completed acquisition; when
// none has completed since power-on or *RST, the query answers nothing and enters
// -230.
void traceData(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    const Parameter& p = c.parameters[0];
    std::string_view name = p.text;
    // Five letters and one more character, as in "TRACE2", select a reference memory. A name of
    // another length, such as "TRACE12", goes on to the channel check below.
    if (p.kind == Parameter::Kind::Text && name.size() == 6 &&
        args::equalsIgnoringCase(name.substr(0, 5), "TRACE")) {
        std::optional<int> n = args::trace(m, c, 0, "TRACE");
        if (!n) return;
        const auto& stored = m.references[std::size_t(*n - 1)];
        // A reference memory that holds no trace enters -230 and gives no reply.
        if (!stored) {
            m.status.error(errors::dataCorruptOrStale);
            return;
        }
        reply::raw(c, traceAnswer(*stored));
        return;
    }
    std::optional<int> channel = args::trace(m, c, 0);
    if (!channel) return;
    RecordLayout layout =
        m.settings.dataInformation ? RecordLayout::TextHeader : RecordLayout::FixedHeader;
    // The acquisition is moved into the reply together with the channel and layout, so `acquired`
    // must not be read after this call.
    if (auto acquired = completedAcquisition(m))
        reply::record(c, std::move(acquired), *channel, layout);
}

constexpr CommandEntry table[] = {
    {"DISPlay:CURSor:REFerence", setSource<&Settings::cursorReference>,
     source<&Settings::cursorReference>},
    {"DISPlay:CURSor:STATe", setBoolean<&Settings::cursors>, boolean<&Settings::cursors>},
    {"DISPlay:CURSor:PHASe:STATe", setBoolean<&Settings::phaseCursors>,
     boolean<&Settings::phaseCursors>},
    {"DISPlay:CURSor:TIME#:POSition", setRealAt<&Settings::timeCursors, cursorLimits>,
     realAt<&Settings::timeCursors>},
    {"DISPlay:CURSor:VOLTage#:POSition", setRealAt<&Settings::voltCursors, voltCursorLimits>,
     voltCursor},
    {"DISPlay:CURSor:AUTO:STATe", setBoolean<&Settings::cursorAuto>,
     boolean<&Settings::cursorAuto>},
    {"MEASure:MINimum", nullptr, measurement, int(Measurement::Minimum)},
    {"MEASure:MAXimum", nullptr, measurement, int(Measurement::Maximum)},
    {"MEASure:PTPeak", nullptr, measurement, int(Measurement::PeakToPeak)},
    {"MEASure:LOW", nullptr, measurement, int(Measurement::Low)},
    {"MEASure:HIGH", nullptr, measurement, int(Measurement::High)},
    {"MEASure:AMPLitude", nullptr, measurement, int(Measurement::Amplitude)},
    {"MEASure:AC", nullptr, measurement, int(Measurement::AcValue)},
    {"MEASure:VOLTage", nullptr, measurement, int(Measurement::VoltageValue)},
    {"MEASure:RISE:OVERshoot", nullptr, measurement, int(Measurement::RiseOvershoot)},
    {"MEASure:FALL:OVERshoot", nullptr, measurement, int(Measurement::FallOvershoot)},
    {"MEASure:RTIMe", nullptr, measurement, int(Measurement::RiseTime)},
    {"MEASure:FTIMe", nullptr, measurement, int(Measurement::FallTime)},
    {"MEASure:PWIDth", nullptr, measurement, int(Measurement::PositiveWidth)},
    {"MEASure:NWIDth", nullptr, measurement, int(Measurement::NegativeWidth)},
    {"MEASure:PERiod", nullptr, measurement, int(Measurement::Period)},
    {"MEASure:FREQuency", nullptr, measurement, int(Measurement::Frequency)},
    {"MEASure:PDUTycycle", nullptr, measurement, int(Measurement::PositiveDuty)},
    {"MEASure:PULse:COUNt", nullptr, measurement, int(Measurement::PulseCount)},
    {"MEASure:PHASe", nullptr, phaseMeasurement},
    {"TRACe[:DATA]", nullptr, traceData},
};

}  // namespace

// The span refers to the constant table, which lasts for the whole program, so callers may keep
// it.
std::span<const CommandEntry> cursorMeasureCommands() {
    return table;
}

}  // namespace qvsim
