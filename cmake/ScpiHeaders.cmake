# Turns data/scpi_headers.txt, the instrument's command headers the tool's shell
# completes, into the C++ table the tool compiles (run as cmake -DINPUT=... -DOUTPUT=...
# -P ScpiHeaders.cmake). Each line is checked here: a header in its short form (capital
# letters, digits, "*" and the colons between nodes, "?" at the end of a query), none
# twice, and at least one.
cmake_policy(SET CMP0007 NEW)
file(STRINGS "${INPUT}" _lines ENCODING UTF-8)
set(_rows "")
set(_count 0)
set(_seen "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^#" OR _line STREQUAL "")
    continue()
  endif()
  if(NOT _line MATCHES "^\\*?[A-Z][A-Z0-9]*(:[A-Z][A-Z0-9]*)*\\??$")
    message(FATAL_ERROR "${INPUT}: not a command header in its short form: '${_line}'")
  endif()
  list(FIND _seen "${_line}" _at)
  if(NOT _at EQUAL -1)
    message(FATAL_ERROR "${INPUT}: ${_line} is there twice")
  endif()
  list(APPEND _seen "${_line}")
  string(APPEND _rows "    \"${_line}\",\n")
  math(EXPR _count "${_count} + 1")
endforeach()
if(_count EQUAL 0)
  message(FATAL_ERROR "${INPUT}: no command header")
endif()
set(_text "// Generated from data/scpi_headers.txt by cmake/ScpiHeaders.cmake; do not edit.
#include \"scpi_headers.h\"

#include <array>

namespace qv4200 {
namespace {

constexpr std::array<std::string_view, ${_count}> headers{{
${_rows}}};

}  // namespace

std::span<const std::string_view> scpiHeaders() {
    return headers;
}

}  // namespace qv4200
")
# Written only when it changes, so that nothing rebuilds for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_text}")
