#include "commands.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "errors.h"

namespace qvsim {

namespace {

struct PatternNode {
    std::string_view text;  // the mnemonic with its case marking
    bool optional = false;
    bool capture = false;      // "#": takes any suffix
    std::optional<int> fixed;  // digits: only this suffix (or none)
};

// Splits "TRIGger[:SEQuence1]:SLOPe" into its nodes; at most 8.
std::size_t patternNodes(std::string_view pattern, std::array<PatternNode, 8>& nodes) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < pattern.size() && n < nodes.size()) {
        PatternNode node;
        if (pattern[i] == '[') {
            node.optional = true;
            ++i;
        }
        if (i < pattern.size() && pattern[i] == ':') ++i;
        std::size_t start = i;
        while (i < pattern.size() && std::isalpha(std::uint8_t(pattern[i]))) ++i;
        node.text = pattern.substr(start, i - start);
        if (i < pattern.size() && pattern[i] == '#') {
            node.capture = true;
            ++i;
        } else if (i < pattern.size() && std::isdigit(std::uint8_t(pattern[i]))) {
            int v = 0;
            while (i < pattern.size() && std::isdigit(std::uint8_t(pattern[i])))
                v = v * 10 + (pattern[i++] - '0');
            node.fixed = v;
        }
        if (i < pattern.size() && pattern[i] == ']') ++i;
        nodes[n++] = node;
    }
    return n;
}

bool mnemonicMatches(std::string_view pattern, std::string_view written) {
    std::size_t shortLength = 0;
    while (shortLength < pattern.size() && std::isupper(std::uint8_t(pattern[shortLength])))
        ++shortLength;
    if (written.size() != shortLength && written.size() != pattern.size()) return false;
    for (std::size_t k = 0; k < written.size(); ++k)
        if (std::toupper(std::uint8_t(written[k])) != std::toupper(std::uint8_t(pattern[k])))
            return false;
    return true;
}

bool matchFrom(std::span<const PatternNode> pattern, std::span<const HeaderNode> header,
               std::array<int, 4>& suffixes, std::size_t captured) {
    if (pattern.empty()) return header.empty();
    const PatternNode& p = pattern.front();
    const std::size_t next = captured + (p.capture ? 1 : 0);
    if (!header.empty() && mnemonicMatches(p.text, header.front().mnemonic)) {
        const auto& suffix = header.front().suffix;
        bool suffixOk = p.capture || (p.fixed ? (!suffix || *suffix == *p.fixed) : !suffix);
        if (suffixOk) {
            std::array<int, 4> trial = suffixes;
            if (p.capture && captured < trial.size()) trial[captured] = suffix.value_or(1);
            if (matchFrom(pattern.subspan(1), header.subspan(1), trial, next)) {
                suffixes = trial;
                return true;
            }
        }
    }
    if (p.optional) {
        std::array<int, 4> trial = suffixes;
        if (p.capture && captured < trial.size()) trial[captured] = 1;
        if (matchFrom(pattern.subspan(1), header, trial, next)) {
            suffixes = trial;
            return true;
        }
    }
    return false;
}

std::span<const std::span<const CommandEntry>> families() {
    static const std::array<std::span<const CommandEntry>, 7> all{
        commonCommands(),        verticalCommands(), displayCommands(), triggerCommands(),
        cursorMeasureCommands(), fileCommands(),     meterCommands(),
    };
    return all;
}

void append(Answer& answer, std::string_view text) {
    answer.bytes.insert(answer.bytes.end(), text.begin(), text.end());
}

}  // namespace

bool matchHeader(std::string_view pattern, bool common, std::span<const HeaderNode> header,
                 std::array<int, 4>& suffixes) {
    if (pattern.starts_with('*') != common) return false;
    if (common)
        return header.size() == 1 && !header[0].suffix &&
               args::equalsIgnoringCase(pattern.substr(1), header[0].mnemonic);
    std::array<PatternNode, 8> nodes;
    std::size_t n = patternNodes(pattern, nodes);
    return matchFrom(std::span(nodes).first(n), header, suffixes, 0);
}

void dispatch(Model& model, const ProgramUnit& unit, std::span<const HeaderNode> header,
              Answer& answer) {
    for (const auto& family : families()) {
        for (const CommandEntry& entry : family) {
            Call call;
            if (!matchHeader(entry.pattern, unit.common, header, call.suffixes)) continue;
            Handler handler = unit.query ? entry.query : entry.set;
            if (handler == nullptr) continue;
            call.parameters = unit.parameters;
            call.tag = entry.tag;
            call.answer = unit.query ? &answer : nullptr;
            handler(model, call);
            return;
        }
    }
    model.status.error(errors::undefinedHeader);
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

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(std::uint8_t(a[i])) != std::toupper(std::uint8_t(b[i]))) return false;
    return true;
}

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
        ++i;
        while (i < text.size() && std::isblank(std::uint8_t(text[i]))) ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && std::isdigit(std::uint8_t(text[i]))) ++i, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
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
    return v;
}

std::optional<int> integer(Model& m, const Call& c, std::size_t i, Limits limits) {
    std::optional<double> v = anyReal(m, c, i);
    if (!v) return std::nullopt;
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

std::optional<int> keyword(Model& m, const Call& c, std::size_t i, KeywordTable table) {
    const Parameter* p = textParameter(m, c, i);
    if (p == nullptr) return std::nullopt;
    for (std::size_t k = 0; k < table.size(); ++k)
        if (equalsIgnoringCase(p->text, table[k])) return int(k);
    m.status.error(errors::illegalParameterValue);
    return std::nullopt;
}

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
    header.push_back(static_cast<char>('0' + length.size()));
    header.append(length);
    append(*c.answer, header);
    c.answer->bytes.insert(c.answer->bytes.end(), data.begin(), data.end());
    append(*c.answer, "\r\n");
    c.answer->carriesTrailer = true;
}

void raw(const Call& c, std::vector<std::uint8_t> bytes) {
    c.answer->bytes.insert(c.answer->bytes.end(), bytes.begin(), bytes.end());
    c.answer->carriesTrailer = true;
}

}  // namespace reply

}  // namespace qvsim
