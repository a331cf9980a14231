#include "commands.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "command_table.h"
#include "errors.h"
#include "header_pattern.h"

namespace qvsim {

namespace {

void append(Answer& answer, std::string_view text) {
    answer.bytes.insert(answer.bytes.end(), text.begin(), text.end());
}

}  // namespace

// Parses the pattern anew on each call, whereas findCommand works on patterns parsed once.
bool matchHeader(std::string_view pattern, bool common, std::span<const HeaderNode> header,
                 std::array<int, 4>& suffixes) {
    return HeaderPattern(pattern).matches(common, header, suffixes);
}

void dispatch(Model& model, const ProgramUnit& unit, std::span<const HeaderNode> header,
              Answer& answer) {
    const std::optional<CommandMatch> found = findCommand(unit, header);
    if (!found) {
        // A known header also ends here when no matching entry has a handler for the form used,
        // such as a query of a command that can only be set.
        model.status.error(errors::undefinedHeader);
        return;
    }
    Call call;
    call.suffixes = found->suffixes;
    call.parameters = unit.parameters;
    call.tag = found->entry->tag;
    // Null for a set command. The reply functions dereference it without a test, so only query
    // handlers may call them.
    call.answer = unit.query ? &answer : nullptr;
    (unit.query ? found->entry->query : found->entry->set)(model, call);
}

// A null result means that the error is already recorded; a caller that adds its own would report
// it twice. The two trace functions below work the same way.
std::shared_ptr<const CompletedAcquisition> completedAcquisition(Model& model) {
    std::shared_ptr<const CompletedAcquisition> acquired = model.currentAcquisition();
    if (!acquired) model.status.error(errors::dataCorruptOrStale);
    return acquired;
}

std::optional<Trace> acquiredTrace(Model& model, int channel) {
    std::optional<Trace> trace = model.channelTrace(channel);
    if (!trace) model.status.error(errors::dataCorruptOrStale);
    return trace;
}

std::optional<std::array<Trace, 4>> acquiredTraces(Model& model) {
    std::optional<std::array<Trace, 4>> traces = model.acquireTraces();
    if (!traces) model.status.error(errors::dataCorruptOrStale);
    return traces;
}

namespace args {

// Returns empty for text that is not wholly a number, and for one too large for a double, such as
// "1e400". It records no error itself; its callers do.
std::optional<double> parseNumber(std::string_view text) {
    // <NRf>: an optional sign, digits with an optional point (or a point and digits),
    // and an optional exponent. Checked by hand: from_chars would also take "inf".
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t mantissa = i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(std::uint8_t(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(std::uint8_t(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // Blanks are accepted between the E and the exponent's sign or digits, but nowhere else.
        ++i;
        while (i < text.size() && std::isblank(std::uint8_t(text[i]))) ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && std::isdigit(std::uint8_t(text[i]))) ++i, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // from_chars takes neither a leading plus nor blanks, so the text is rebuilt without them:
    // "+2.5E 3" becomes "2.5E3" and reads as 2500. A minus is put back because `mantissa` starts
    // after the sign.
    std::string clean;
    if (text[0] == '-') clean.push_back('-');
    for (char ch : text.substr(mantissa))
        if (!std::isblank(std::uint8_t(ch))) clean.push_back(ch);
    double value = 0.0;
    auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (ec != std::errc{} || end != clean.data() + clean.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Demands the exact number of parameters. The fetching functions notice a missing one themselves,
// but a surplus one is caught only here.
bool count(Model& m, const Call& c, std::size_t expected) {
    if (c.parameters.size() < expected) {
        m.status.error(errors::missingParameter);
        return false;
    }
    if (c.parameters.size() > expected) {
        m.status.error(errors::parameterNotAllowed);
        return false;
    }
    return true;
}

namespace {

// The pointer refers into the call's own parameters, so it must not outlive them. Null means that
// the error is already recorded.
const Parameter* textParameter(Model& m, const Call& c, std::size_t i) {
    if (i >= c.parameters.size()) {
        m.status.error(errors::missingParameter);
        return nullptr;
    }
    if (c.parameters[i].kind != Parameter::Kind::Text) {
        m.status.error(errors::dataTypeError);
        return nullptr;
    }
    return &c.parameters[i];
}

// Bounds with a little room, so that a value written with fewer digits than a double
// holds (4e-08 for 40 ns) is not refused at the very end of its range.
bool withinLimits(double v, Limits limits) {
    // The room is relative to each limit: 4e-08 gets 4e-17, and a limit of 0 gets none.
    const double slack = 1e-9;
    return v >= limits.minimum - std::abs(limits.minimum) * slack &&
           v <= limits.maximum + std::abs(limits.maximum) * slack;
}

}  // namespace

std::optional<double> anyReal(Model& m, const Call& c, std::size_t i) {
    const Parameter* p = textParameter(m, c, i);
    if (p == nullptr) return std::nullopt;
    std::optional<double> v = parseNumber(p->text);
    if (!v) m.status.error(errors::dataTypeError);
    return v;
}

std::optional<double> real(Model& m, const Call& c, std::size_t i, Limits limits) {
    std::optional<double> v = anyReal(m, c, i);
    if (v && !withinLimits(*v, limits)) {
        m.status.error(errors::dataOutOfRange);
        return std::nullopt;
    }
    // Not clamped: a value accepted through the slack is returned as it is, a hair outside the
    // limits.
    return v;
}

std::optional<int> integer(Model& m, const Call& c, std::size_t i, Limits limits) {
    std::optional<double> v = anyReal(m, c, i);
    if (!v) return std::nullopt;
    // Rounds before testing the range, here without slack: with limits 1 to 4, 4.4 becomes 4 and
    // passes, while 4.5 becomes 5 and is refused. The limits must fit an int, since the cast below
    // relies on them.
    double rounded = std::round(*v);
    if (rounded < limits.minimum || rounded > limits.maximum) {
        m.status.error(errors::dataOutOfRange);
        return std::nullopt;
    }
    return int(rounded);
}

std::optional<bool> boolean(Model& m, const Call& c, std::size_t i) {
    const Parameter* p = textParameter(m, c, i);
    if (p == nullptr) return std::nullopt;
    if (equalsIgnoringCase(p->text, "ON")) return true;
    if (equalsIgnoringCase(p->text, "OFF")) return false;
    std::optional<double> v = parseNumber(p->text);
    if (!v) {
        m.status.error(errors::dataTypeError);
        return std::nullopt;
    }
    return std::round(*v) != 0.0;  // a number that rounds to 0 is OFF, any other ON
}

// The result is the position in `table`, so reordering a table changes what its handler receives.
// The whole word must match, in either case; abbreviations are not tried.
std::optional<int> keyword(Model& m, const Call& c, std::size_t i, KeywordTable table) {
    const Parameter* p = textParameter(m, c, i);
    if (p == nullptr) return std::nullopt;
    for (std::size_t k = 0; k < table.size(); ++k)
        if (equalsIgnoringCase(p->text, table[k])) return int(k);
    m.status.error(errors::illegalParameterValue);
    return std::nullopt;
}

// Accepts the prefix in either case followed by one digit from 1 to 4: with the prefix "C", "c2"
// gives 2, while "C5" and "C12" are illegal values.
std::optional<int> trace(Model& m, const Call& c, std::size_t i, std::string_view prefix) {
    const Parameter* p = textParameter(m, c, i);
    if (p == nullptr) return std::nullopt;
    std::string_view t = p->text;
    if (t.size() == prefix.size() + 1 && equalsIgnoringCase(t.substr(0, prefix.size()), prefix) &&
        t.back() >= '1' && t.back() <= '4')
        return t.back() - '0';
    m.status.error(errors::illegalParameterValue);
    return std::nullopt;
}

std::optional<std::string> string(Model& m, const Call& c, std::size_t i) {
    if (i >= c.parameters.size()) {
        m.status.error(errors::missingParameter);
        return std::nullopt;
    }
    if (c.parameters[i].kind != Parameter::Kind::String) {
        m.status.error(errors::dataTypeError);
        return std::nullopt;
    }
    return c.parameters[i].text;
}

// Returns a pointer into the call's parameters rather than a copy, so it is valid only as long as
// they are. An empty block gives a pointer to an empty vector, not null.
const std::vector<std::uint8_t>* block(Model& m, const Call& c, std::size_t i) {
    if (i >= c.parameters.size()) {
        m.status.error(errors::missingParameter);
        return nullptr;
    }
    if (c.parameters[i].kind != Parameter::Kind::Block) {
        m.status.error(errors::dataTypeError);
        return nullptr;
    }
    return &c.parameters[i].block;
}

// `i` counts the suffixes that the pattern match filled in, not the parameters. It is not checked,
// so it must be below 4.
std::optional<int> suffix(Model& m, const Call& c, std::size_t i, int low, int high) {
    int v = c.suffixes[i];
    if (v < low || v > high) {
        m.status.error(errors::headerSuffixOutOfRange);
        return std::nullopt;
    }
    return v;
}

}  // namespace args

namespace reply {

// Without a precision to_chars writes the shortest digits that read back as the same double, so
// 0.1 goes out as "0.1".
std::string formatReal(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc{} ? std::string(buffer, end) : std::string("9.91E+37");
}

void text(const Call& c, std::string_view t) {
    append(*c.answer, t);
}
void integer(const Call& c, long long value) {
    append(*c.answer, std::to_string(value));
}
void real(const Call& c, double value) {
    append(*c.answer, formatReal(value));
}
void boolean(const Call& c, bool value) {
    append(*c.answer, value ? "1" : "0");
}

// A quote inside the text is doubled, so that it does not end the string early: a"b goes out as
// "a""b".
void quoted(const Call& c, std::string_view t) {
    std::string q = "\"";
    for (char ch : t) {
        q.push_back(ch);
        if (ch == '"') q.push_back('"');
    }
    q.push_back('"');
    append(*c.answer, q);
}

void block(const Call& c, std::span<const std::uint8_t> data) {
    // "#", the count of length digits, the length: built without string concatenation,
    // which GCC 12 misreads as an overlapping copy at -O3.
    const std::string length = std::to_string(data.size());
    std::string header(1, '#');
    // The count is a single digit, which holds for lengths of up to nine digits. 1200 bytes give
    // the header "#41200".
    header.push_back(static_cast<char>('0' + length.size()));
    header.append(length);
    append(*c.answer, header);
    c.answer->bytes.insert(c.answer->bytes.end(), data.begin(), data.end());
    append(*c.answer, "\r\n");
    // Set because the line end has just been written here, after the data.
    c.answer->carriesTrailer = true;
}

// Adds neither a header nor a line end, so `bytes` must already hold whatever framing the answer
// needs.
void raw(const Call& c, std::vector<std::uint8_t> bytes) {
    c.answer->bytes.insert(c.answer->bytes.end(), bytes.begin(), bytes.end());
    c.answer->carriesTrailer = true;
}

// Appends no bytes: it stores what is needed to produce the record later. The shared pointer keeps
// the acquisition alive meanwhile, even if the model lets go of it. A second call replaces the
// first.
void record(const Call& c, std::shared_ptr<const CompletedAcquisition> acquisition, int channel,
            RecordLayout layout) {
    c.answer->record = DeferredRecord{std::move(acquisition), channel, layout};
    c.answer->carriesTrailer = true;
}

}  // namespace reply

}  // namespace qvsim
