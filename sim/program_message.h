// The lexical side of the instrument's input: program messages as IEEE 488.2 and SCPI
// define them, split into their units (header + parameters), and the rules by which a
// unit's header is completed from the previous unit's path.
#ifndef QVSIM_PROGRAM_MESSAGE_H
#define QVSIM_PROGRAM_MESSAGE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvsim {

// One parameter of a program message unit, as written.
struct Parameter {
    enum class Kind { Text, String, Block };
    Kind kind = Kind::Text;
    // Text: the characters between the separators with blanks trimmed (a number or a
    // mnemonic); String: the content without its quotes, doubled quotes undone; Block:
    // the data bytes of a definite-length block.
    std::string text;
    std::vector<std::uint8_t> block;
};

// One node of a header: a mnemonic and the number that may follow it ("INP2" is "INP"
// with suffix 2). `suffix` is empty when the node carries none.
struct HeaderNode {
    std::string mnemonic;  // as written
    std::optional<int> suffix;
};

struct ProgramUnit {
    bool common = false;    // "*IDN?" and the other IEEE 488.2 common commands
    bool absolute = false;  // the header began with ":"
    bool query = false;     // the header ended with "?"
    std::vector<HeaderNode> nodes;
    std::vector<Parameter> parameters;
};

// The first error found in a message; its code is an IEEE 488.2 / SCPI error number.
struct SyntaxError {
    int code;
};

// Splits one program message (without its terminator) into its units. Units are
// separated by ";" outside strings and blocks; an empty message gives no unit. Parsing
// stops at the first malformed unit: the units before it are returned, and `error`
// tells what was wrong with it.
struct ParsedMessage {
    std::vector<ProgramUnit> units;
    std::optional<SyntaxError> error;
};
ParsedMessage parseProgramMessage(std::span<const std::uint8_t> message);

// The header path of the units of one message: a unit that does not begin with ":"
// continues at the level of the previous command (its header without the last node);
// common commands leave the level as it is. The level starts at the root.
class HeaderPath {
public:
    // The complete header of `unit`, and the level the next unit starts from.
    std::vector<HeaderNode> resolve(const ProgramUnit& unit);

private:
    std::vector<HeaderNode> level_;
};

// Finds where one program message ends in a byte stream. A carriage return or a line
// feed outside a quoted string or a definite-length block ends a message; inside them it
// is data. Two things keep a bad message from swallowing everything after it: a block
// header that announces more bytes than `capacity` is refused at once (refused() turns
// true and the next terminator ends the message), and after quiet() a message still
// inside a string or block ends at the next terminator.
class MessageFramer {
public:
    explicit MessageFramer(std::uint64_t capacity = ~std::uint64_t{0}) : capacity_(capacity) {}

    // Feeds one byte; true when it ended the message (the byte is then not part of it).
    bool terminates(std::uint8_t byte);
    // The line has been quiet: the message in progress is not going to be completed.
    void quiet();
    // Whether the message in progress carries a block header announcing more than the
    // capacity; its bytes are to be dropped.
    bool refused() const { return refused_; }
    void reset();

private:
    enum class State { Normal, Quoted, BlockDigitCount, BlockLength, BlockData };
    std::uint64_t capacity_;
    State state_ = State::Normal;
    std::uint8_t quote_ = 0;
    int lengthDigits_ = 0;
    std::uint64_t remaining_ = 0;
    bool stale_ = false;
    bool refused_ = false;
};

}  // namespace qvsim

#endif  // QVSIM_PROGRAM_MESSAGE_H
