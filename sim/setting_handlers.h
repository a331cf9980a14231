// Handlers for settings that are one field of `Settings`, so that the command tables
// read as lists: a keyword, a Boolean, an integer or a real, each with its query form.
#ifndef QVSIM_SETTING_HANDLERS_H
#define QVSIM_SETTING_HANDLERS_H

#include "commands.h"

namespace qvsim::field {

template <auto Field, const auto& Table>
void setKeyword(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    if (auto v = args::keyword(m, c, 0, Table)) m.settings.*Field = *v;
}
template <auto Field, const auto& Table>
void keyword(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::text(c, Table[std::size_t(m.settings.*Field)]);
}

template <auto Field>
void setBoolean(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    if (auto v = args::boolean(m, c, 0)) m.settings.*Field = *v;
}
template <auto Field>
void boolean(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::boolean(c, m.settings.*Field);
}

template <auto Field, const Limits& Range>
void setInteger(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    if (auto v = args::integer(m, c, 0, Range)) m.settings.*Field = *v;
}
template <auto Field>
void integer(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::integer(c, m.settings.*Field);
}

template <auto Field, const Limits& Range>
void setReal(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    if (auto v = args::real(m, c, 0, Range)) m.settings.*Field = *v;
}
template <auto Field>
void real(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::real(c, m.settings.*Field);
}

// A trace name "INT1" to "INT4" kept as its number.
template <auto Field>
void setSource(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    if (auto v = args::trace(m, c, 0)) m.settings.*Field = *v;
}
template <auto Field>
void source(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::text(c, "INT" + std::to_string(m.settings.*Field));
}

}  // namespace qvsim::field

#endif  // QVSIM_SETTING_HANDLERS_H
