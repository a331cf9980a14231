// The attributes of qvisa's sessions, one row each: the width viGetAttribute writes,
// where the attribute exists, whether it can be set and to what, and the code that reads
// and writes it. viGetAttribute and viSetAttribute do nothing for an attribute that its
// row does not say; adding an attribute is adding a row (attributes.cpp).
#ifndef QVISA_ATTRIBUTE_TABLE_H
#define QVISA_ATTRIBUTE_TABLE_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <string>

#include "visa.h"

namespace qvisa {

struct Session;

// What viGetAttribute writes: a ViUInt8, ViUInt16, ViUInt32, ViBoolean, ViSession or
// ViUInt64, or a string of at most 255 characters and its terminating zero.
enum class Width { U8, U16, U32, Boolean, Session, U64, String };

// Where the attribute exists (VI_ERROR_NSUP_ATTR elsewhere): every session but a find
// list, instrument sessions, serial ones only, or those whose link has it (kept by the
// transport: VI_ATTR_TCPIP_...).
enum class Scope { Any, Instrument, Serial, Link };

enum class Access { ReadOnly, ReadWrite };

// The values viSetAttribute takes (VI_ERROR_NSUP_ATTR_STATE for any other): those from
// `low` to `high`, or only the `count` values of `choices` when it has any. A line may
// still refuse one of them (a serial line takes the baud rates it knows).
struct Range {
    ViAttrState low = 0;
    ViAttrState high = std::numeric_limits<ViAttrState>::max();
    std::array<ViAttrState, 3> choices{};
    std::size_t count = 0;

    constexpr bool contains(ViAttrState v) const {
        if (count == 0) return v >= low && v <= high;
        return std::find(choices.begin(), choices.begin() + count, v) != choices.begin() + count;
    }
    constexpr std::span<const ViAttrState> only() const { return {choices.data(), count}; }
};

constexpr Range anyValue() {
    return {};
}
constexpr Range between(ViAttrState low, ViAttrState high) {
    return {low, high, {}, 0};
}
constexpr Range oneOf(ViAttrState a, ViAttrState b) {
    return {0, 0, {a, b, 0}, 2};
}
constexpr Range oneOf(ViAttrState a, ViAttrState b, ViAttrState c) {
    return {0, 0, {a, b, c}, 3};
}
constexpr Range boolean() {
    return oneOf(VI_FALSE, VI_TRUE);
}

struct AttributeRow {
    ViAttr id;
    Width width;
    Scope scope;
    Access access;
    Range range;  // for a ReadWrite row
    // The value (a number row) or the text (a String row); a Link row reads the
    // transport's.
    ViAttrState (*read)(const Session&) = nullptr;
    std::string (*text)(const Session&) = nullptr;
    // Stores a value in range. A Link row has none: the transport takes the value.
    void (*write)(Session&, ViAttrState) = nullptr;
};

// Every row, in no particular order; each attribute once.
std::span<const AttributeRow> attributeRows();

}  // namespace qvisa

#endif  // QVISA_ATTRIBUTE_TABLE_H
