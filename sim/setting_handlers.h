// Handlers for settings that are one field of the model, so that the command tables
// read as lists: a keyword, a Boolean, an integer, a real, a trace name, a number of a
// table or a row of a table, each with its query form. The field names its struct, and
// the struct says where a call finds it: the settings, the status registers, or the
// settings of the channel or meter input that the header's suffix numbers (1 to 4,
// -114 "Header suffix out of range" otherwise). A field that is an array (the cursors)
// is indexed by the header's suffix in the same way.
#ifndef QVSIM_SETTING_HANDLERS_H
#define QVSIM_SETTING_HANDLERS_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "commands.h"
#include "errors.h"

namespace qvsim::field {

// Where a call finds a struct of the model (nothing, with the error entered, when the
// header's suffix numbers none).
template <class Owner>
struct Place;

template <>
struct Place<Settings> {
    static Settings* of(Model& m, const Call&) { return &m.settings; }
};
template <>
struct Place<StatusModel> {
    static StatusModel* of(Model& m, const Call&) { return &m.status; }
};

// The element of an array that the header's first suffix numbers, from 1.
template <class Element, std::size_t N>
Element* numbered(Model& m, const Call& c, std::array<Element, N>& elements) {
    std::optional<int> n = args::suffix(m, c, 0, 1, int(N));
    return n ? &elements[std::size_t(*n - 1)] : nullptr;
}

template <>
struct Place<ChannelSettings> {
    static ChannelSettings* of(Model& m, const Call& c) {
        return numbered(m, c, m.settings.channels);
    }
};
template <>
struct Place<MeterInputSettings> {
    static MeterInputSettings* of(Model& m, const Call& c) {
        return numbered(m, c, m.settings.meterInputs);
    }
};

namespace detail {
template <class T, class Owner>
Owner ownerOf(T Owner::*);
}  // namespace detail

// The field a call names: a member of a struct of the model.
template <auto Field>
auto* member(Model& m, const Call& c) {
    using Owner = decltype(detail::ownerOf(Field));
    Owner* owner = Place<Owner>::of(m, c);
    return owner != nullptr ? &(owner->*Field) : nullptr;
}

// The element of an array field that the header's suffix numbers.
template <auto Field>
auto* element(Model& m, const Call& c) {
    auto* array = member<Field>(m, c);
    return array != nullptr ? numbered(m, c, *array) : nullptr;
}

// A set form: where the field is, then exactly one parameter, read by `read` (which
// enters the error of a value it refuses); the field keeps its value on any error.
template <auto Locate, class Read>
void assign(Model& m, const Call& c, Read read) {
    auto* field = Locate(m, c);
    if (field == nullptr || !args::count(m, c, 1)) return;
    if (auto v = read()) *field = static_cast<std::remove_reference_t<decltype(*field)>>(*v);
}

// A query form: where the field is, then no parameter; `write` answers its value.
template <auto Locate, class Write>
void answer(Model& m, const Call& c, Write write) {
    const auto* field = Locate(m, c);
    if (field != nullptr && args::count(m, c, 0)) write(*field);
}

// A keyword of `Table`, kept as its index.
template <auto Field, const auto& Table>
void setKeyword(Model& m, const Call& c) {
    assign<member<Field>>(m, c, [&] { return args::keyword(m, c, 0, Table); });
}
template <auto Field, const auto& Table>
void keyword(Model& m, const Call& c) {
    answer<member<Field>>(m, c, [&](int v) { reply::text(c, Table[std::size_t(v)]); });
}

template <auto Field>
void setBoolean(Model& m, const Call& c) {
    assign<member<Field>>(m, c, [&] { return args::boolean(m, c, 0); });
}
template <auto Field>
void boolean(Model& m, const Call& c) {
    answer<member<Field>>(m, c, [&](bool v) { reply::boolean(c, v); });
}

template <auto Field, const Limits& Range>
void setInteger(Model& m, const Call& c) {
    assign<member<Field>>(m, c, [&] { return args::integer(m, c, 0, Range); });
}
template <auto Field>
void integer(Model& m, const Call& c) {
    answer<member<Field>>(m, c, [&](auto v) { reply::integer(c, v); });
}

template <auto Field, const Limits& Range>
void setReal(Model& m, const Call& c) {
    assign<member<Field>>(m, c, [&] { return args::real(m, c, 0, Range); });
}
template <auto Field>
void real(Model& m, const Call& c) {
    answer<member<Field>>(m, c, [&](double v) { reply::real(c, v); });
}

// A real whose range depends on other settings (the timebase, a range row).
template <auto Field, Limits (*RangeOf)(const Model&)>
void setRealWithin(Model& m, const Call& c) {
    assign<member<Field>>(m, c, [&] { return args::real(m, c, 0, RangeOf(m)); });
}

// A real of an array field, the element the suffix numbers.
template <auto Field, const Limits& Range>
void setRealAt(Model& m, const Call& c) {
    assign<element<Field>>(m, c, [&] { return args::real(m, c, 0, Range); });
}
template <auto Field>
void realAt(Model& m, const Call& c) {
    answer<element<Field>>(m, c, [&](double v) { reply::real(c, v); });
}

// A trace name "INT1" to "INT4" kept as its number.
template <auto Field>
void setSource(Model& m, const Call& c) {
    assign<member<Field>>(m, c, [&] { return args::trace(m, c, 0); });
}
template <auto Field>
void source(Model& m, const Call& c) {
    answer<member<Field>>(m, c, [&](int v) { reply::text(c, "INT" + std::to_string(v)); });
}

// The smallest and largest of a table of numbers, as the range its numbers lie in.
template <const auto& Values>
inline constexpr Limits rangeOf{double(*std::ranges::min_element(Values)),
                                double(*std::ranges::max_element(Values))};

// An integer that must be one of `Values`: outside the table's range, or between its
// numbers, -222 "Data out of range".
template <const auto& Values>
std::optional<int> listedValue(Model& m, const Call& c) {
    std::optional<int> v = args::integer(m, c, 0, rangeOf<Values>);
    if (!v) return std::nullopt;
    if (std::ranges::find(Values, *v) != Values.end()) return v;
    m.status.error(errors::dataOutOfRange);
    return std::nullopt;
}

// One of `Values`, the field keeping the number itself (queried with integer<>).
template <auto Field, const auto& Values>
void setValueOf(Model& m, const Call& c) {
    assign<member<Field>>(m, c, [&] { return listedValue<Values>(m, c); });
}

// One of `Values`, the field keeping its index in the table.
template <auto Field, const auto& Values>
void setIndexOf(Model& m, const Call& c) {
    assign<member<Field>>(m, c, [&]() -> std::optional<int> {
        std::optional<int> v = listedValue<Values>(m, c);
        if (!v) return std::nullopt;
        return int(std::ranges::find(Values, *v) - Values.begin());
    });
}
template <auto Field, const auto& Values>
void valueAt(Model& m, const Call& c) {
    answer<member<Field>>(m, c, [&](int v) { reply::integer(c, Values[std::size_t(v)]); });
}

// A table of rows, each named by a keyword that is also a value with a unit ("800mV"
// and 0.8, "5E-6" and 0.000005): the row a text names, by keyword or by value, and the
// keyword of a row.
struct NamedRows {
    std::optional<int> (*find)(std::string_view text);
    std::string_view (*keyword)(int row);
};

// A row of `Rows`, kept as its index: a text parameter (-104 "Data type error"
// otherwise) that names a row (-224 "Illegal parameter value" otherwise).
template <auto Field, const NamedRows& Rows>
void setRow(Model& m, const Call& c) {
    assign<member<Field>>(m, c, [&]() -> std::optional<int> {
        const Parameter& p = c.parameters[0];
        if (p.kind != Parameter::Kind::Text) {
            m.status.error(errors::dataTypeError);
            return std::nullopt;
        }
        std::optional<int> row = Rows.find(p.text);
        if (!row) m.status.error(errors::illegalParameterValue);
        return row;
    });
}
template <auto Field, const NamedRows& Rows>
void row(Model& m, const Call& c) {
    answer<member<Field>>(m, c, [&](int v) { reply::text(c, Rows.keyword(v)); });
}

}  // namespace qvsim::field

#endif  // QVSIM_SETTING_HANDLERS_H
