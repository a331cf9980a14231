// Waveforms: a channel's trace or a trace file read into volts, a trace stored as a
// trace file in the instrument or on the PC, a trace file loaded into a reference
// memory, and the one-call quick acquisition.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "dvQV4200_internal.h"
#include "dvQV4200/instrument_tables.h"

namespace {

constexpr ViInt16 locationPc = DVQV4200_LOCATION_PC;
constexpr ViInt16 locationInstrument = DVQV4200_LOCATION_INSTRUMENT;
constexpr const char* traceExtension = ".TRC";

// Channels are numbered 0 to 3 here (sent as INT1 to INT4); the reference memories 1 to 4.
constexpr ViInt16 lastChannelIndex = qv4200::instrument::channels - 1;
constexpr ViInt16 referenceMemories = 4;

// The instrument writes a trace for the PC under this name in its memory.
constexpr const ViChar* temporaryTraceFile = DVQV4200_TEMP_TRACE_FILE;

// The store, fetch and delete of a trace for the PC must not interleave with another
// client's. A serial line has one client, and the trace goes under the usual name. A
// VXI-11 link locks the device for the three steps (device_lock): other links wait.
// A link that cannot lock the device for others (a raw socket) parks the trace under a
// name of this session's own, "QVxxxxxx.TRC". A file of the user's that has the name
// is left alone: the catalog is asked first, and the trace goes under the first of the
// session's own names that is free.
class TraceParking {
public:
    explicit TraceParking(ViSession vi) : vi_(vi) {
        std::array<ViChar, 32> resourceClass{};
        socket_ = viGetAttribute(vi, VI_ATTR_RSRC_CLASS, resourceClass.data()) >= 0 &&
                  std::string_view(resourceClass.data()) == "SOCKET";
        seed_ = static_cast<unsigned>(::getpid()) * 2654435761u ^ vi;
        if (!socket_ && !dvQV4200_isSerial(vi)) {
            status_ = viLock(vi, VI_EXCLUSIVE_LOCK, dvQV4200_callWaitBound(vi, transferTimeoutMs),
                             VI_NULL, VI_NULL);
            // A link without a device lock of its own has no other clients to keep out.
            if (status_ == VI_ERROR_NSUP_OPER) status_ = VI_SUCCESS;
            locked_ = status_ >= VI_SUCCESS;
        }
    }
    ~TraceParking() {
        if (locked_) viUnlock(vi_);
    }
    TraceParking(const TraceParking&) = delete;
    TraceParking& operator=(const TraceParking&) = delete;
    ViStatus status() const { return status_; }
    const ViChar* name() const { return name_.data(); }

    // One "MMEM:CAT?" picks the name: the usual one where the link allows it and no file
    // has it, else the first free one of the session's own. DVQV4200_ERROR_FILENAME_USED
    // when every one is taken (nothing is stored then).
    ViStatus choose() {
        std::array<std::array<ViChar, nameSize>, ownNames> own{};
        std::array<std::string_view, ownNames + 1> names{};
        std::size_t count = 0;
        if (!socket_) names[count++] = temporaryTraceFile;
        for (std::size_t i = 0; i < ownNames; ++i) {
            const auto number = static_cast<ViUInt32>((seed_ + i) & 0xFFFFFFu);
            rt::Fmt(own[i], "QV%x[uw6p0].TRC", number);
            names[count++] = own[i].data();
        }
        std::size_t first = 0;
        const ViStatus status =
            dvQV4200_firstNameNotInCatalog(vi_, std::span(names).first(count), &first);
        if (status < VI_SUCCESS) return status;
        if (first == count) return DVQV4200_ERROR_FILENAME_USED;
        rt::Fmt(name_, "%s<%s", names[first].data());
        return status;
    }

private:
    static constexpr std::size_t nameSize = 16;
    static constexpr std::size_t ownNames = 8;
    ViSession vi_;
    bool socket_ = false;
    unsigned seed_ = 0;
    std::array<ViChar, nameSize> name_{};
    ViStatus status_ = VI_SUCCESS;
    bool locked_ = false;
};

// ":DISP:TRAC:STAT<n>?": only the answer 1 means the channel's trace is on; anything
// else, or an answer that is no number, means it is off.
ViStatus channelActive(ViSession vi, ViInt16 channel, bool* active) {
    ViStatus status =
        dvQV4200_printf(vi, ":DISP:TRAC:STAT%hd?\r", static_cast<ViInt16>(channel + 1));
    if (status < VI_SUCCESS) return status;
    std::array<ViChar, channelStateReplyMax> reply{};
    ViUInt32 count = 0;
    status = dvQV4200_readReply(vi, reply, &count);
    if (status < VI_SUCCESS) return status;
    ViInt16 state = 0;
    const std::string_view answer(reply.data(), std::min<std::size_t>(count, reply.size()));
    *active = rt::Scan(answer, "%i[b2]", &state) == 1 && state == 1;
    // A state is one integer: a reply of another form (empty, a number with a fraction,
    // a text) may belong to another query; the trace then counts as off, and the link
    // is suspect.
    if (!dvQV4200_isWholeInteger(answer)) {
        *active = false;
        dvQV4200_markLinkSuspect(vi);
    }
    return VI_SUCCESS;
}

// Decodes what arrived and ends with the status check.
ViStatus decodeAndCheck(ViSession vi, std::span<const ViByte> received, ViReal64 waveform[],
                        ViInt32* numberOfPoints, ViInt32 reserved, ViReal64* sampleInterval) {
    const ViStatus status =
        dvQV4200_makeDataReadable(received, waveform, numberOfPoints, reserved, sampleInterval);
    // A record that does not decode may be another query's reply.
    if (status < VI_SUCCESS) {
        dvQV4200_markLinkSuspect(vi);
        return status;
    }
    return dvQV4200_instrStatus(vi);
}

}  // namespace

ViStatus _VI_FUNC dvQV4200_readChToArr(ViSession vi, ViInt16 channel, ViReal64 waveform[],
                                       ViInt32* numberOfPoints, ViInt32 reserved,
                                       ViReal64* sampleInterval) {
    if (dvQV4200_invalidViInt16Range(channel, 0, lastChannelIndex)) return VI_ERROR_PARAMETER2;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        bool active = false;
        ViStatus status = channelActive(vi, channel, &active);
        if (status < VI_SUCCESS) return status;
        if (!active) return DVQV4200_ERROR_CHANNEL_NOT_ACTIVE;

        std::array<ViChar, commandBufferSize> query{};
        rt::Fmt(query, "TRAC? INT%i[b2]\r", static_cast<ViInt16>(channel + 1));
        std::vector<ViByte> record(recordBufferSize);
        ViUInt32 count = 0;
        status = dvQV4200_readBlock(vi, traceBlockPlan, query.data(), record, &count);
        if (status < VI_SUCCESS) return status;

        return decodeAndCheck(vi,
                              std::span(record).first(std::min<std::size_t>(count, record.size())),
                              waveform, numberOfPoints, reserved, sampleInterval);
    });
}

ViStatus _VI_FUNC dvQV4200_readFileToArr(ViSession vi, ViInt16 location, ViChar fileName[],
                                         ViReal64 waveform[], ViInt32* numberOfPoints,
                                         ViInt32 reserved, ViReal64* sampleInterval) {
    if (dvQV4200_invalidViInt16Range(location, locationPc, locationInstrument)) {
        return VI_ERROR_PARAMETER2;
    }
    if (fileName == VI_NULL || dvQV4200_invalidFilename(fileName, location, traceExtension)) {
        return VI_ERROR_PARAMETER3;
    }
    if (location == locationInstrument && dvQV4200_unsafeQuotedText(fileName)) {
        return VI_ERROR_PARAMETER3;
    }

    return dvQV4200_call(vi, [&]() -> ViStatus {
        std::vector<ViByte> record(recordBufferSize);
        std::size_t received = 0;
        if (location == locationInstrument) {
            std::array<ViChar, commandBufferSize> query{};
            rt::Fmt(query, "MMEM:DATA? \"%s\"\r", fileName);
            ViBoolean present = VI_FALSE;
            ViStatus status = dvQV4200_fileInCatalog(vi, fileName, &present);
            if (status < VI_SUCCESS) return status;
            if (!present) return DVQV4200_ERROR_FILE_NOT_AVAILABLE;
            ViUInt32 count = 0;
            status = dvQV4200_readBlock(vi, fileBlockPlan, query.data(), record, &count);
            if (status < VI_SUCCESS) return status;
            received = count;
        } else {
            long size = 0;
            if (rt::GetFileInfo(fileName, &size) == 0) return DVQV4200_ERROR_FILE_NOT_AVAILABLE;
            const long count = rt::FileToArray(fileName, record);
            if (count < 0) return VI_ERROR_INSTR_FILE_OPEN;
            received = static_cast<std::size_t>(count);
        }
        return decodeAndCheck(vi, std::span(record).first(std::min(received, record.size())),
                              waveform, numberOfPoints, reserved, sampleInterval);
    });
}

ViStatus _VI_FUNC dvQV4200_readChToFile(ViSession vi, ViInt16 channel, ViInt16 location,
                                        ViChar fileName[], ViBoolean overwrite) {
    if (dvQV4200_invalidViInt16Range(channel, 0, lastChannelIndex)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidViInt16Range(location, locationPc, locationInstrument)) {
        return VI_ERROR_PARAMETER3;
    }
    if (dvQV4200_invalidViBooleanRange(overwrite)) return VI_ERROR_PARAMETER5;
    if (fileName == VI_NULL) return VI_ERROR_PARAMETER4;
    // An instrument name goes inside quoted commands: refused before any traffic.
    if (location == locationInstrument && dvQV4200_unsafeQuotedText(fileName)) {
        return VI_ERROR_PARAMETER4;
    }

    return dvQV4200_call(vi, [&]() -> ViStatus {
        // A trace for the PC holds a VXI-11 device from the first query on, so that two
        // clients storing traces take turns instead of failing on each other's lock.
        std::optional<TraceParking> parking;
        if (location == locationPc) {
            parking.emplace(vi);
            if (parking->status() < VI_SUCCESS) return parking->status();
        }
        bool active = false;
        ViStatus status = channelActive(vi, channel, &active);
        if (status < VI_SUCCESS) return status;
        if (!active) return DVQV4200_ERROR_CHANNEL_NOT_ACTIVE;
        if (dvQV4200_invalidFilename(fileName, location, traceExtension)) {
            return VI_ERROR_PARAMETER4;
        }

        const auto input = static_cast<ViInt16>(channel + 1);
        if (location == locationInstrument) {
            ViBoolean present = VI_FALSE;
            status = dvQV4200_fileInCatalog(vi, fileName, &present);
            if (status < VI_SUCCESS) return status;
            if (present) {
                if (!overwrite) return DVQV4200_ERROR_FILENAME_USED;
                status = dvQV4200_printf(vi, "MMEM:DEL \"%s\"\r", fileName);
                if (status < VI_SUCCESS) return status;
            }
            status = dvQV4200_printf(vi, "MMEM:STOR:TRAC INT%hd,\"%s\"\r", input, fileName);
            if (status < VI_SUCCESS) return status;
            return dvQV4200_instrStatus(vi);
        }

        // To the PC: the instrument writes the trace under its temporary name, and the
        // download writes the target whole, through a temporary file of its own beside
        // it, so that an existing file stays until the new trace has arrived.
        long size = 0;
        if (rt::GetFileInfo(fileName, &size) != 0 && !overwrite) {
            return DVQV4200_ERROR_FILENAME_USED;
        }
        status = parking->choose();
        if (status < VI_SUCCESS) return status;
        status = dvQV4200_printf(vi, "MMEM:STOR:TRAC INT%hd,\"%s\"\r", input, parking->name());
        if (status < VI_SUCCESS) return status;
        status = dvQV4200_downloadFile(vi, parking->name(), fileName, overwrite, true);
        if (status < VI_SUCCESS) return status;
        status = dvQV4200_printf(vi, "MMEM:DEL \"%s\"\r", parking->name());
        if (status < VI_SUCCESS) return status;
        return dvQV4200_instrStatus(vi);
    });
}

ViStatus _VI_FUNC dvQV4200_writeFileToMem(ViSession vi, ViChar fileName[], ViInt16 memory) {
    // The statuses are one above the positions.
    if (dvQV4200_invalidViInt16Range(memory, 1, referenceMemories)) return VI_ERROR_PARAMETER4;
    if (fileName == VI_NULL ||
        dvQV4200_invalidFilename(fileName, locationInstrument, traceExtension) ||
        dvQV4200_unsafeQuotedText(fileName)) {
        return VI_ERROR_PARAMETER3;
    }

    return dvQV4200_call(vi, [&]() -> ViStatus {
        ViBoolean present = VI_FALSE;
        ViStatus status = dvQV4200_fileInCatalog(vi, fileName, &present);
        if (status < VI_SUCCESS) return status;
        if (!present) return DVQV4200_ERROR_FILE_NOT_AVAILABLE;
        status = dvQV4200_printf(vi, "MMEM:LOAD:TRAC TRACE%hd,\"%s\"\r", memory, fileName);
        if (status < VI_SUCCESS) return status;
        return dvQV4200_instrStatus(vi);
    });
}

// The quick acquisition: a channel, the timebase and an edge trigger set up with fixed
// values, acquisition started, and the channel's trace read.
namespace {
constexpr ViInt16 exampleLastTimebase =
    qv4200::instrument::quickLastTimebase;  // the last row is refused here
static_assert(exampleLastTimebase < dvQV4200_lastIndex(qv4200::instrument::timebaseRows));
constexpr ViInt16 exampleLastSensitivity = dvQV4200_lastIndex(qv4200::instrument::sensitivityRows);
constexpr ViInt16 exampleLastCoupling = dvQV4200_lastIndex(qv4200::instrument::couplingKeywords);
constexpr ViInt16 exampleProbe = 1;
constexpr ViReal64 exampleOffset = 0.0;
constexpr ViReal64 exampleHorizontalOffset = qv4200::instrument::quickHorizontalOffset;
constexpr ViBoolean exampleRisingSlope = 1;
constexpr ViInt16 exampleTriggerCoupling = 0;  // AC
constexpr ViInt16 exampleHysteresis = 0;
constexpr ViInt16 exampleTriggerMode = 1;  // automatic
constexpr ViReal64 exampleTriggerLevel = 0.0;
constexpr ViReal64 exampleHoldoff = 4e-8;  // the smallest holdoff
}  // namespace

ViStatus _VI_FUNC dvQV4200_example(ViSession vi, ViInt16 channel, ViInt16 timebase,
                                   ViInt16 sensitivity, ViInt16 coupling, ViReal64 waveform[],
                                   ViInt32* numberOfPoints, ViInt32 reserved,
                                   ViReal64* sampleInterval) {
    if (dvQV4200_invalidViInt16Range(channel, 0, lastChannelIndex)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidViInt16Range(timebase, 0, exampleLastTimebase)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidViInt16Range(sensitivity, 0, exampleLastSensitivity)) {
        return VI_ERROR_PARAMETER4;
    }
    if (dvQV4200_invalidViInt16Range(coupling, 0, exampleLastCoupling)) return VI_ERROR_PARAMETER5;

    // One call for the caller: the five steps do not interleave with another thread's.
    return dvQV4200_call(vi, [&]() -> ViStatus {
        // verticalSetup numbers the channels 1 to 4; the trigger and the read 0 to 3.
        ViStatus status =
            dvQV4200_verticalSetup(vi, static_cast<ViInt16>(channel + 1), VI_TRUE, coupling,
                                   exampleProbe, sensitivity, exampleOffset, VI_TRUE);
        if (status < VI_SUCCESS) return status;
        status = dvQV4200_horizontalSetup(vi, timebase, exampleHorizontalOffset);
        if (status < VI_SUCCESS) return status;
        status = dvQV4200_setGeneralTrigger(vi, channel, exampleRisingSlope, exampleTriggerCoupling,
                                            exampleHysteresis, exampleTriggerMode,
                                            exampleTriggerLevel, exampleHoldoff);
        if (status < VI_SUCCESS) return status;
        status = dvQV4200_runAcquisition(vi, VI_TRUE);
        if (status < VI_SUCCESS) return status;
        return dvQV4200_readChToArr(vi, channel, waveform, numberOfPoints, reserved,
                                    sampleInterval);
    });
}
