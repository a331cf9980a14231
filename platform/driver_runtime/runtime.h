// The text and file run-time the driver formats commands, scans replies and moves
// files with.
//
// Templates use the run-time's notation: a Fmt template is a target conversion, "<",
// then the source part ("%s<VOLT%i[b2]:RANG:PTP %s\r"); without "<" the target is a
// text buffer. A Scan template is a source conversion, ">", then the targets
// ("%s>%i[b4],%s[t10]"); without ">" the source is text. Other characters are literal:
// copied by Fmt, matched by Scan.
//
//   conversion      Fmt                                   Scan
//   %s              copies a zero-terminated text         -
//   %i %i[b1|b2|b4] decimal integer from an integer       decimal integer (leading blanks
//                   argument (1-, 2- or 4-byte)           skipped) into a 1-, 2- or 4-byte target
//   %f              decimal real from a double, in the    real into a double
//                   shortest form that reads back as the
//                   same double
//   %x[uw8p0]       unsigned hexadecimal, 8 digits, 0-fill -
//   %s[t10]         -                                     text up to (not including) the first
//                                                         line feed or the end of the source
//   %s[i2] (source) -                                     scanning starts at byte 2
//   %s[t-w*q]       copies, with no terminator, as many   -
//                   bytes as the integer argument before
//                   the data says (the data may hold zeros)
//   %f<%s           converts a text into a double         -
//
// Arguments and targets are checked against the conversions at run time: a mismatch,
// an unknown conversion or a target too small makes the call fail, and no conversion
// ever writes past a target's capacity.
//
// Details callers rely on:
// - Fmt integers: an argument of any integer type is accepted when its value fits the
//   conversion's width (from the signed lowest to the unsigned highest of 1, 2 or 4
//   bytes; "%i" is 4 bytes), so a 16-bit channel goes to "%i" as C would promote it; a
//   value that needs more bytes fails. The text is always the caller's value.
// - "%x" writes the value's bit pattern in the conversion's width (-1 is FFFFFFFF) with
//   upper-case letters; "w8" is the field width, "p0" fills it with zeros.
// - "%f" writes std::to_chars's shortest form (4e-08, 0.08, 2.5, -6400, 800); an
//   infinite or NaN argument fails.
// - A Fmt text that does not fit its target (with its zero byte) fails the whole call:
//   the target then holds the empty text and NumFmtdBytes() is 0.
// - Scan skips blanks (space, tab, CR, LF, VT, FF) before numbers; an integer that does
//   not fit its target, or no number at all, ends the scan there. Integer targets must
//   have the conversion's width exactly ("%i" and "%i[b4]": 4 bytes).
// - "%s[tN]" (Scan) ends a text at the byte N (10: the line feed) and consumes it; a
//   text target needs this terminator.
// - A Scan text longer than its target is cut to the target's size less one and still
//   counts as filled; the rest of it up to the terminator is consumed. A text target at
//   the end of the source is not filled.
#ifndef DVQV4200_RUNTIME_H
#define DVQV4200_RUNTIME_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace rt {

// One Fmt source argument.
struct FmtArg {
    // A signed or unsigned integer with the byte width of the caller's type.
    struct Integer {
        std::int64_t value;
        int width;  // 1, 2, 4 or 8
        bool isUnsigned;
    };
    // A text or raw bytes: zero-terminated for %s, counted for %s[t-w*q].
    struct Bytes {
        const char* data;
    };
    std::variant<Integer, double, Bytes> value;

    template <typename T>
    requires std::is_integral_v<T> FmtArg(
        T v)  // NOLINT(google-explicit-constructor): arguments convert implicitly
        : value(Integer{static_cast<std::int64_t>(v), static_cast<int>(sizeof(T)),
                        std::is_unsigned_v<T>}) {}
    FmtArg(double v) : value(v) {}              // NOLINT(google-explicit-constructor)
    FmtArg(const char* v) : value(Bytes{v}) {}  // NOLINT(google-explicit-constructor)
    // An overload of its own beside const char*'s: its parameter cannot be const.
    // NOLINTNEXTLINE(readability-non-const-parameter)
    FmtArg(char* v) : value(Bytes{v}) {}        // NOLINT(google-explicit-constructor)
    FmtArg(const unsigned char* v)              // NOLINT(google-explicit-constructor)
        : value(Bytes{reinterpret_cast<const char*>(v)}) {}
    FmtArg(unsigned char* v)  // NOLINT(google-explicit-constructor)
        : value(Bytes{reinterpret_cast<const char*>(v)}) {}
};

// One Scan target: where a conversion stores what it read.
using ScanTarget =
    std::variant<std::int8_t*, std::uint8_t*, std::int16_t*, std::uint16_t*, std::int32_t*,
                 std::uint32_t*, double*, std::span<char> /* text, with its capacity */>;

// The non-template cores. Fmt returns the number of bytes written (without the text
// terminator) or a negative value on failure; FmtToReal returns 1 when it stored the
// value. Scan returns how many targets it filled or a negative value for a template it
// cannot use (checked against the targets before the source is read).
int FmtToText(std::span<char> target, std::string_view templ, std::span<const FmtArg> args);
int FmtToReal(double* target, std::string_view templ, std::span<const FmtArg> args);
int ScanText(std::string_view source, std::string_view templ, std::span<const ScanTarget> targets);

// Formats into a text buffer; the text ends with a zero byte. Raw bytes copied with
// %s[t-w*q] may hold zeros themselves, so the length is then NumFmtdBytes(), not the
// text length.
template <typename... Args>
int Fmt(std::span<char> target, std::string_view templ, const Args&... args) {
    const std::array<FmtArg, sizeof...(Args)> list{FmtArg(args)...};
    return FmtToText(target, templ, list);
}
template <std::size_t N, typename... Args>
int Fmt(char (&target)[N], std::string_view templ, const Args&... args) {
    return Fmt(std::span<char>(target, N), templ, args...);
}
template <std::size_t N, typename... Args>
int Fmt(unsigned char (&target)[N], std::string_view templ, const Args&... args) {
    return Fmt(std::span<char>(reinterpret_cast<char*>(target), N), templ, args...);
}
// Formats into a double: "%f<%s" converts a text into its value.
template <typename... Args>
int Fmt(double* target, std::string_view templ, const Args&... args) {
    const std::array<FmtArg, sizeof...(Args)> list{FmtArg(args)...};
    return FmtToReal(target, templ, list);
}

// Scans the source text (exactly the bytes given: pass the count received) into the
// targets. Pointers to integers and doubles, and std::span<char> (or char arrays) for
// text targets, which always end with a zero byte within their capacity.
// Only pointers that are targets themselves: a char array is a text target (below), not
// a pointer to char.
template <typename T>
requires std::is_constructible_v<ScanTarget, T*> ScanTarget toScanTarget(T* p) {
    return ScanTarget(p);
}
inline ScanTarget toScanTarget(std::span<char> s) {
    return ScanTarget(s);
}
template <std::size_t N>
ScanTarget toScanTarget(char (&s)[N]) {
    return ScanTarget(std::span<char>(s, N));
}

template <typename... Targets>
int Scan(std::string_view source, std::string_view templ, Targets&&... targets) {
    const std::array<ScanTarget, sizeof...(Targets)> list{toScanTarget(targets)...};
    return ScanText(source, templ, list);
}

// Bytes written by the last Fmt on this thread, raw bytes included, the terminating
// zero not; 0 after a failed Fmt, 8 after FmtToReal.
int NumFmtdBytes();

// Bytes before the terminating zero (0 for a null text).
int StringLength(const char* text);

// Index (from the buffer's start) of the first match of pattern within count bytes from
// start (count -1: up to the terminating zero), or of the last match when fromRight is
// set; -1 when absent. With a count the region is exactly count bytes, zero bytes
// included (a reply is searched over the bytes received). An empty pattern, a null text
// or a negative start is reported absent.
int FindPattern(const char* buffer, int start, int count, const char* pattern, bool caseSensitive,
                bool fromRight);

// 0 when the tails of the two texts from those indices are equal; otherwise negative or
// positive as the first tail sorts before or after the second. A null text or an index
// outside its text gives -1.
int CompareStrings(const char* text1, int index1, const char* text2, int index2,
                   bool caseSensitive);

// Reads the file's bytes raw into the array's start, up to the array's size. Returns the
// number of bytes read (a shorter file is no failure) or a negative value on failure.
long FileToArray(const char* fileName, std::span<std::uint8_t> array);

// What ArrayToFile does with a file that is already there: replace it, or keep it.
enum class Existing { Replace, Keep };
// ArrayToFile's result when Existing::Keep finds the name taken.
inline constexpr int ArrayToFileExists = -2;

// Writes the bytes as the whole file, created or replaced: they go to a new temporary
// file in the target's directory (write, flush to the disk, rename), so that the target
// is replaced only when complete. 0, or negative when the file cannot be created or any
// byte cannot be written (a full disk, a file-size limit); the old file is then as it
// was and no temporary file is left. With Existing::Keep the file takes the name only
// where nothing has it at that moment (renameat2 with RENAME_NOREPLACE, or a hard
// link), ArrayToFileExists otherwise, also for a file created meanwhile. A replaced
// regular file keeps its permissions and, where the process may set it, its owner; a
// symbolic link at the name is replaced itself, never written through. Temporary files
// of this pattern that an ended process left in the directory are removed.
//
// A process under a file-size limit (RLIMIT_FSIZE) gets SIGXFSZ when a write passes
// it, which ends it unless the program ignores or handles that signal; the library
// never changes a signal's disposition. Ignored, the write fails and nothing is left.
int ArrayToFile(const char* fileName, std::span<const std::uint8_t> array,
                Existing existing = Existing::Replace);

// 0 when the file does not exist; otherwise 1 with its size in bytes. -1 when it cannot
// be told (a directory of the path that cannot be searched), which is not "absent".
int GetFileInfo(const char* fileName, long* size);

// The file-name part of the path (after the last '/' or '\\'), cut to fileName's size
// less one and always zero-terminated.
void SplitPath(const char* path, std::span<char> fileName);

// 0 on success, negative on failure. RenameFile replaces an existing target at once
// (rename(2)).
int RenameFile(const char* from, const char* to);
int DeleteFile(const char* fileName);

// ---- Time ---------------------------------------------------------------------------
// The driver's own clock: every wait of the driver (the instrument's fixed waits, the
// polling of a serial line being drained) and every reading of the time it bounds a
// call by. It is the steady clock unless a test installs a clock of its own, which
// moves when it is told to, so that waits of seconds are checked without taking them.
// It does not reach the VISA layer, whose timeouts keep their own clock.
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Returns once `duration` has passed on this clock.
    virtual void sleepFor(std::chrono::nanoseconds duration) const = 0;
};

// The clock read from now on: `clock`, or the steady clock again when it is null. It
// must outlive every call made while it is installed; it is read from any thread.
void InstallClock(const Clock* clock);
TimePoint Now();

// Waits that many seconds (nothing for zero, negative or NaN; at most a day).
void Delay(double seconds);
// Waits `duration` (nothing for zero or less).
void Pause(std::chrono::nanoseconds duration);

}  // namespace rt

#endif  // DVQV4200_RUNTIME_H
