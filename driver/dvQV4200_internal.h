// Shared by the driver's subsystems: the status check, the parameter checks, the block
// read, the catalog check, the attribute guard and the library-wide arming mode, with
// the link's writes and reads (link.h) and the frame of every exported call (call.h).
// Nothing here is exported from the shared library.
#ifndef DVQV4200_INTERNAL_H
#define DVQV4200_INTERNAL_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <visa.h>

#include "call.h"
#include "dvQV4200.h"
#include "link.h"
#include "runtime.h"

// ---- Sizes and times -------------------------------------------------------------
inline constexpr ViUInt32 commandBufferSize = 512;   // one command, formatted with Fmt
inline constexpr ViUInt32 replyBufferSize = 512;     // short replies
inline constexpr ViUInt32 recordBufferSize = 10300;  // blocks and catalog replies
inline constexpr ViUInt32 setupCommandBufferSize = 2000;
inline constexpr ViUInt32 statusReplyMax = 50;       // "*ESR?" and "*TST?" replies
inline constexpr ViUInt32 channelStateReplyMax = 5;  // "DISP:TRAC:STAT<n>?" replies
inline constexpr ViAttrState normalTimeoutMs = 4000;
inline constexpr ViAttrState transferTimeoutMs = 10000;
inline constexpr ViAttrState selfTestTimeoutMs = 80000;

// ---- The library-wide arming mode ------------------------------------------------
// 0 normal, 1 automatic, 2 single; recorded by dvQV4200_setGeneralTrigger and followed
// by the arming tail of the pulse, delayed, count and video triggers.
extern std::atomic<ViInt16> TrigMode;

// ---- Status check ----------------------------------------------------------------
// "*ESR?": a command error (0x20) or an execution error (0x10) gives
// DVQV4200_ERROR_INSTRUMENT_SPECIFIC; otherwise the status of the read.
ViStatus dvQV4200_instrStatus(ViSession vi);

// ---- Session internals -----------------------------------------------------------
ViStatus dvQV4200_defaultInstrSetup(ViSession vi);
ViStatus dvQV4200_initCleanUp(ViSession rmSession, ViPSession vi, ViStatus status);

// ---- Parameter checks: VI_TRUE when the value is invalid --------------------------
ViBoolean dvQV4200_invalidViBooleanRange(ViBoolean value);
ViBoolean dvQV4200_invalidViInt16Range(ViInt16 value, ViInt16 min, ViInt16 max);
ViBoolean dvQV4200_invalidViInt32Range(ViInt32 value, ViInt32 min, ViInt32 max);
ViBoolean dvQV4200_invalidViUInt16Range(ViUInt16 value, ViUInt16 min, ViUInt16 max);
ViBoolean dvQV4200_invalidViUInt32Range(ViUInt32 value, ViUInt32 min, ViUInt32 max);
ViBoolean dvQV4200_invalidViReal32Range(ViReal32 value, ViReal32 min, ViReal32 max);
ViBoolean dvQV4200_invalidViReal64Range(ViReal64 value, ViReal64 min, ViReal64 max);

// The bounds of a parameter that picks a row of a table come from the table, so that a
// row added or taken away moves the check with it.
template <typename T, std::size_t N>
constexpr ViInt16 dvQV4200_lastIndex(const std::array<T, N>& /*table*/) {
    static_assert(N > 0 && N - 1 <= INT16_MAX, "a table indexed by a ViInt16");
    return static_cast<ViInt16>(N - 1);
}
// VI_TRUE when the value is not the index of a row of the table.
template <typename T, std::size_t N>
ViBoolean dvQV4200_invalidIndex(ViInt16 value, const std::array<T, N>& table) {
    return dvQV4200_invalidViInt16Range(value, 0, dvQV4200_lastIndex(table));
}
// VI_TRUE when a VI_FALSE/VI_TRUE value that picks one of a table's two rows is neither.
template <typename T, std::size_t N>
ViBoolean dvQV4200_invalidBooleanIndex(ViBoolean value, const std::array<T, N>& /*table*/) {
    static_assert(N == 2, "a table indexed by a ViBoolean has two rows");
    return dvQV4200_invalidViBooleanRange(value);
}
// location 0: a PC path (its last component is the name); otherwise an instrument name.
ViBoolean dvQV4200_invalidFilename(const ViChar fileName[], ViInt16 location,
                                   const ViChar extension[]);
// Whether two texts are equal with ASCII letters compared without regard to case, as
// the instrument compares file names and extensions.
bool dvQV4200_sameLetters(std::string_view a, std::string_view b);
// VI_TRUE when the text cannot go inside a quoted command string: it holds a double
// quote or a control character (CR, LF, ...), which would end the string early.
ViBoolean dvQV4200_unsafeQuotedText(const ViChar text[]);

// ---- Attribute guard -------------------------------------------------------------
// Sets an attribute for the length of a transfer and puts the given value back when it
// goes out of scope, on every path. restore() puts it back early and returns that
// call's status.
class AttributeGuard {
public:
    AttributeGuard(ViSession vi, ViAttr attribute, ViAttrState temporary, ViAttrState restoreTo);
    ~AttributeGuard();
    AttributeGuard(const AttributeGuard&) = delete;
    AttributeGuard& operator=(const AttributeGuard&) = delete;
    ViStatus status() const { return setStatus_; }  // status of setting the temporary value
    ViStatus restore();

private:
    ViSession vi_;
    ViAttr attribute_;
    ViAttrState restoreTo_;
    ViStatus setStatus_;
    bool armed_;
};

// The bytes a read placed in a buffer, as text for Scan and the pattern searches: the
// count received, never more than the buffer holds.
inline std::string_view dvQV4200_receivedText(std::span<const ViByte> buffer, ViUInt32 count) {
    return {reinterpret_cast<const char*>(buffer.data()),
            count < buffer.size() ? count : buffer.size()};
}

// ---- Block read ------------------------------------------------------------------
// How one query's definite-length block is fetched on a serial session: a first chunk
// of firstChunk bytes, the "#" searched in it or taken at 0, then a remainder of
// (markerAdded ? p : 0) + L + n + trailer - firstChunk bytes. A plan that reads the
// header first takes "#", n and the n digits, then the rest of the same
// L + n + trailer bytes, so that a reply shorter than the first chunk still arrives.
struct BlockReadPlan {
    bool raiseTimeout;    // 10000 ms during the transfer
    ViUInt32 firstChunk;  // F
    bool searchMarker;    // p is the first "#" in the first chunk (else 0)
    bool markerAdded;     // p is added to the remainder
    ViUInt32 trailer;     // bytes after n + L counted in the remainder
    bool headerFirst;     // the header in place of the first chunk ("#" at 0)
};
inline constexpr BlockReadPlan traceBlockPlan{true, 200, true, true, 7, false};
inline constexpr BlockReadPlan fileBlockPlan{true, 200, true, false, 4, false};
inline constexpr BlockReadPlan setupBlockPlan{false, 200, false, false, 4, false};
inline constexpr BlockReadPlan transferBlockPlan{true, 20, false, false, 4, true};

// Sends query (a complete command text, sent with viPrintf "%s") and reads its block
// into buffer: on a serial session as the plan says, on any other one read of up to
// buffer.size() bytes. *count receives the bytes that arrived (first chunk plus
// remainder). A reply that cannot be a block of this plan, or that would not fit the
// buffer, gives VI_ERROR_INSTR_INTERPRETING_RESPONSE without writing past the buffer;
// what is left of a refused, cut or failed reply is taken off the link (a serial line
// is drained until quiet). The timeout and the end-of-read mode are put back on every
// path. Returns the status of the last read (possibly a positive completion code), or
// the first failure. On a serial session a plan whose "#" is not searched needs it at
// byte 0.
ViStatus dvQV4200_readBlock(ViSession vi, const BlockReadPlan& plan, const ViChar query[],
                            std::span<ViByte> buffer, ViUInt32* count);

// ---- Files -------------------------------------------------------------------------
// The download of dvQV4200_fileTransfer with the instrument's name and the PC path
// apart: the catalog check for instrumentName, "MMEM:DATA?" for it, the PC file written
// whole (it replaces an existing one only when overwrite is VI_TRUE, also one created
// during the transfer), the status check. A trace or setup file that arrives empty, and
// with traceRecord a record that does not decode, is refused with
// DVQV4200_ERROR_FILE_CONTENT_INVALID before the PC file is touched.
ViStatus dvQV4200_downloadFile(ViSession vi, const ViChar instrumentName[], const ViChar pcPath[],
                               ViBoolean overwrite, bool traceRecord);

// ---- Catalog check ---------------------------------------------------------------
// "MMEM:CAT?": *present is VI_TRUE when the catalog holds fileName as a whole name
// (letters compared without regard to case).
ViStatus dvQV4200_fileInCatalog(ViSession vi, const ViChar fileName[], ViBoolean* present);
// One "MMEM:CAT?": *first is the index of the first of the names the catalog does not
// hold, names.size() when it holds every one.
ViStatus dvQV4200_firstNameNotInCatalog(ViSession vi, std::span<const std::string_view> names,
                                        std::size_t* first);

// ---- Record decoding -------------------------------------------------------------
// Decodes a waveform record or trace file, given as the bytes that arrived, into volts:
// the whole samples that arrived, at most DVQV4200_MAX_TRACE_POINTS, which may be fewer
// than the record announces. An output given as null is not stored.
ViStatus dvQV4200_makeDataReadable(std::span<const ViByte> record, ViReal64 waveform[],
                                   ViInt32* numberOfPoints, ViInt32 reserved,
                                   ViReal64* sampleInterval);

#endif  // DVQV4200_INTERNAL_H
