// The link to the instrument, kept in step: every command goes out on a link that holds
// nothing stale, every reply comes off whole, and an exchange that failed, came late or
// could not be read leaves the link suspect: before the next command the driver makes
// sure that no earlier reply can be taken for that command's own. Every write and read
// of the driver goes through here.
#ifndef DVQV4200_LINK_H
#define DVQV4200_LINK_H

#include <chrono>
#include <span>
#include <string_view>

#include <visa.h>

// A serial line counts as quiet when nothing arrived for quietGap after the last byte
// that did; draining it takes at most the bound, however long the instrument keeps
// sending. A line on which nothing at all arrives for idleGap (about 11 character times
// at 115200 baud: an instrument in the middle of a reply sends a character every 87 us)
// holds nothing to drain.
inline constexpr std::chrono::milliseconds quietGap{50};
inline constexpr std::chrono::microseconds idleGap{1000};
inline constexpr std::chrono::milliseconds drainBound{2000};

// The resynchronisation of a suspect link: two operation-complete queries in one
// program message. The instrument answers them with one response message, "1;1", which
// no single query of the driver produces, and only after everything it was asked
// before: once that answer has been read, every earlier reply is off the link. The
// exchange gets the session's timeout, at most resyncBound, for all its reads.
inline constexpr std::string_view resyncQuery = "*OPC?;*OPC?\r";
inline constexpr std::string_view resyncAnswer = "1;1";
inline constexpr std::chrono::milliseconds resyncBound{10000};

// What a serial line is drained on the strength of: a line that is only looked at (init
// on a line that may be clean) is left after idleGap of silence; a line known to be busy
// (a reply cut short, a block refused) waits for quietGap after its last byte.
enum class Expect { Silence, Traffic };

// VI_TRUE when the session is a serial one (a failed read of VI_ATTR_INTF_TYPE counts
// as not serial).
bool dvQV4200_isSerial(ViSession vi);

// The clearing of a link: on a serial line what arrives is dropped until the line is
// quiet; any other link gets a device clear (viClear), which empties the instrument's
// output queue (dvQV4200_init starts a non-serial link with it; a serial one it drains
// itself, expecting silence). A link without a device clear has its input dropped.
ViStatus dvQV4200_clearLink(ViSession vi);

// Serial line: drops what is there and what keeps arriving until the line has been
// quiet (idleGap when nothing arrived at all and silence was expected, else quietGap
// after the last byte), for at most drainBound. false when it never went quiet. The
// link stays as suspect as it was: a late answer may still come after a quiet spell.
bool dvQV4200_drainUntilQuiet(ViSession vi, Expect expect = Expect::Traffic);

// Reads and drops the rest of a reply whose read stopped at its count, up to the reply's
// end (the END indicator, or the carriage return of a serial reply), for at most
// drainBound. false, with the link marked suspect, when the reply did not end.
bool dvQV4200_discardRestOfReply(ViSession vi);

// The next command resynchronises the link first (sessions with the driver's data
// block). dvQV4200_markLinkDirty is the same.
void dvQV4200_markLinkSuspect(ViSession vi);
inline void dvQV4200_markLinkDirty(ViSession vi) {
    dvQV4200_markLinkSuspect(vi);
}
// A reply that does not have the form its query asks for: it may be another query's,
// so the link is marked suspect. Returns VI_ERROR_INSTR_INTERPRETING_RESPONSE.
ViStatus dvQV4200_refuseReply(ViSession vi);

// Brings a suspect link back in step: clears it (dvQV4200_clearLink), sends resyncQuery
// and reads, dropping every other reply, until the answers of every resynchronisation
// sent so far have arrived, within the session's timeout (at most resyncBound). Then the
// link is no longer suspect. DVQV4200_ERROR_OUT_OF_STEP when the answers did not come in
// time (the link stays suspect, and the next call tries again, counting this exchange's
// answer too); a failure of the link itself (VI_ERROR_CONN_LOST, ...) as it is.
ViStatus dvQV4200_resynchronise(ViSession vi);

// Before a command: a suspect link is resynchronised; then the replies that arrived
// unasked (a late answer, an extra line or message) are dropped, without waiting: on a
// serial line or socket what the link holds, on a link with a status byte every reply
// the instrument says it has waiting (MAV). Returns a failure of the resynchronisation,
// else VI_SUCCESS.
ViStatus dvQV4200_prepareLink(ViSession vi);
// Before a caller's own command (dvQV4200_writeInstrData): only the resynchronisation
// of a suspect link; what arrived stays for the caller, who may have asked for it.
ViStatus dvQV4200_prepareRawLink(ViSession vi);

// ---- The deadline of a call ---------------------------------------------------------
// An exported call (dvQV4200_call) is bounded by one deadline: its start, plus the
// longest timeout the call uses (VI_ATTR_TMO_VALUE: 4000 ms between transfers, 10000 ms
// during a block transfer, 80000 ms during the self-test, or what the caller set; a
// device lock's timeout, dvQV4200_callWaitBound), plus the waits the call makes of its
// own (dvQV4200_wait, and the draining of a serial line). VI_TMO_INFINITE leaves the
// call unbounded.

// What is left of the call's deadline in milliseconds, rounded up: 0 once it has
// passed, VI_TMO_INFINITE without a limit (or outside a call).
ViUInt32 dvQV4200_callTimeLeft(ViSession vi);
// Before each exchange of a call: VI_ERROR_TMO, with the link marked suspect, once the
// call's deadline has passed; else VI_SUCCESS, and with qvisa every operation of the
// session ends by the deadline too (qvisaSetOperationBound), however slowly the
// instrument answers each one. Another VISA bounds each operation by its own timeout.
ViStatus dvQV4200_boundOperation(ViSession vi);
// How long a VISA wait with a timeout of its own (a device lock's) may take in the
// call: `timeoutMs` counts as one of the call's timeouts, and the wait ends by the
// call's deadline. `timeoutMs` outside a call.
ViUInt32 dvQV4200_callWaitBound(ViSession vi, ViUInt32 timeoutMs);
// A wait the instrument demands (after a store or a recall): taken on the driver's
// clock, and added to the call's deadline.
void dvQV4200_wait(ViSession vi, double seconds);

// ---- Writes -----------------------------------------------------------------------
// Every byte with one viWrite.
ViStatus dvQV4200_write(ViSession vi, std::span<const ViByte> bytes);
// A constant command text ("*IDN?\r", ...), exactly its bytes.
ViStatus dvQV4200_writeText(ViSession vi, std::string_view text);
// A command formatted and sent by viPrintf. A failed write leaves the link suspect: a
// part of the command may have reached the instrument.
ViStatus dvQV4200_afterWrite(ViSession vi, ViStatus status);
template <typename... Args>
ViStatus dvQV4200_printf(ViSession vi, const ViChar* visaTemplate, Args... args) {
    const ViStatus prepared = dvQV4200_prepareLink(vi);
    if (prepared < VI_SUCCESS) return prepared;
    return dvQV4200_afterWrite(vi, viPrintf(vi, visaTemplate, args...));
}

// ---- Reads ------------------------------------------------------------------------
// One viRead of at most buffer.size() bytes; a failure marks the link. What the read
// left of the reply stays (block pieces, the caller's own reads).
ViStatus dvQV4200_read(ViSession vi, std::span<ViByte> buffer, ViUInt32* count);
// One reply of at most buffer.size() bytes: a longer reply is cut there and its rest is
// taken off the link, so that it cannot be read as the answer to the next query.
ViStatus dvQV4200_readReply(ViSession vi, std::span<ViByte> buffer, ViUInt32* count);
ViStatus dvQV4200_readReply(ViSession vi, std::span<ViChar> buffer, ViUInt32* count);
// One reply read and converted by viScanf; a failure marks the link.
template <typename... Targets>
ViStatus dvQV4200_scanf(ViSession vi, const ViChar* visaTemplate, Targets*... targets) {
    const ViStatus bounded = dvQV4200_boundOperation(vi);
    if (bounded < VI_SUCCESS) return bounded;
    const ViStatus status = viScanf(vi, visaTemplate, targets...);
    if (status < VI_SUCCESS) dvQV4200_markLinkSuspect(vi);
    return status;
}

// ---- The form of a reply ------------------------------------------------------------
// The text of a reply without the blanks and line ends around it.
std::string_view dvQV4200_trimmedReply(std::string_view reply);
// Whether the reply is one decimal integer (a sign allowed) and nothing else.
bool dvQV4200_isWholeInteger(std::string_view reply);
// Whether the reply is one decimal number (NR1, NR2 or NR3) and nothing else.
bool dvQV4200_isWholeNumber(std::string_view reply);
// Whether the reply is one line of text: something besides blanks, and no line end or
// zero byte between its first and last character (what follows a line end belongs to
// another reply).
bool dvQV4200_isTextLine(std::string_view reply);

#endif  // DVQV4200_LINK_H
