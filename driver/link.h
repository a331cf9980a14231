// The link to the instrument, kept in step: every command goes out on a link that holds
// nothing stale, every reply comes off whole, and a read that failed leaves a mark that
// the next command clears. Every write and read of the driver goes through here.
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

// What a serial line is drained on the strength of: a line that is only looked at (init
// on a line that may be clean) is left after idleGap of silence; a line known to be busy
// (a reply cut short, a block refused) waits for quietGap after its last byte.
enum class Expect { Silence, Traffic };

// VI_TRUE when the session is a serial one (a failed read of VI_ATTR_INTF_TYPE counts
// as not serial).
bool dvQV4200_isSerial(ViSession vi);

// The clearing of every command after a failed read: on a serial line what arrives is
// dropped until the line is quiet; any other link gets a device clear (viClear), which
// empties the instrument's output queue (dvQV4200_init starts a non-serial link with it;
// a serial one it drains itself, expecting silence).
ViStatus dvQV4200_clearLink(ViSession vi);

// Serial line: drops what is there and what keeps arriving until the line has been
// quiet (idleGap when nothing arrived at all and silence was expected, else quietGap
// after the last byte), for at most drainBound. A line that went quiet is clean: its
// mark is taken off. false when it never went quiet; the link is then marked to be
// cleared again before the next command.
bool dvQV4200_drainUntilQuiet(ViSession vi, Expect expect = Expect::Traffic);

// Reads and drops the rest of a reply whose read stopped at its count, up to the reply's
// end (the END indicator, or the carriage return of a serial reply), for at most
// drainBound. false, with the link marked, when the reply did not end.
bool dvQV4200_discardRestOfReply(ViSession vi);

// The next command clears the link first (sessions with the driver's data block).
void dvQV4200_markLinkDirty(ViSession vi);

// Before a command: a link marked dirty is cleared; on a serial line the bytes that
// arrived unasked (a late answer, an extra line) are dropped, without waiting. Returns a
// failure of the clearing, else VI_SUCCESS.
ViStatus dvQV4200_prepareLink(ViSession vi);
// Before a caller's own command (dvQV4200_writeInstrData): only the clearing of a dirty
// link; what arrived stays for the caller, who may have asked for it.
ViStatus dvQV4200_prepareRawLink(ViSession vi);

// ---- Writes -----------------------------------------------------------------------
// Every byte with one viWrite.
ViStatus dvQV4200_write(ViSession vi, std::span<const ViByte> bytes);
// A constant command text ("*IDN?\r", ...), exactly its bytes.
ViStatus dvQV4200_writeText(ViSession vi, std::string_view text);
// A command formatted and sent by viPrintf.
template <typename... Args>
ViStatus dvQV4200_printf(ViSession vi, const ViChar* visaTemplate, Args... args) {
    const ViStatus prepared = dvQV4200_prepareLink(vi);
    if (prepared < VI_SUCCESS) return prepared;
    return viPrintf(vi, visaTemplate, args...);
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
    const ViStatus status = viScanf(vi, visaTemplate, targets...);
    if (status < VI_SUCCESS) dvQV4200_markLinkDirty(vi);
    return status;
}

#endif  // DVQV4200_LINK_H
