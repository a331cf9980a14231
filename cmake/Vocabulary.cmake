# Turns data/vocabulary.tsv, the names the tool and the Python package share, into the
# C++ table the tool compiles (run as cmake -DINPUT=... -DOUTPUT=... -P Vocabulary.cmake).
# The rows are checked here: five columns, a numeric code, no name twice in a family.
cmake_policy(SET CMP0007 NEW)
file(STRINGS "${INPUT}" _lines ENCODING UTF-8)
set(_rows "")
set(_count 0)
set(_seen "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^#" OR _line STREQUAL "")
    continue()
  endif()
  # One field per tab; an empty last field is kept.
  string(REPLACE "\t" ";" _fields "${_line};")
  list(LENGTH _fields _n)
  if(NOT _n EQUAL 6)
    message(FATAL_ERROR "${INPUT}: not five tab-separated columns: ${_line}")
  endif()
  list(GET _fields 0 _family)
  list(GET _fields 1 _code)
  list(GET _fields 2 _tool)
  list(GET _fields 3 _package)
  list(GET _fields 4 _also)
  if(NOT _code MATCHES "^-?[0-9]+$" OR _tool STREQUAL "" OR _package STREQUAL "")
    message(FATAL_ERROR "${INPUT}: a row needs a code, a tool name and a package name: ${_line}")
  endif()
  string(REPLACE "," ";" _spellings "${_tool},${_package},${_also}")
  set(_own "")
  foreach(_name IN LISTS _spellings)
    if(_name STREQUAL "")
      continue()
    endif()
    set(_key "${_name}")
    if(NOT _family MATCHES "^(prefix|unit-)")  # units and prefixes count letter case
      string(TOLOWER "${_key}" _key)
      string(REPLACE "-" "_" _key "${_key}")
    endif()
    list(FIND _own "${_key}" _mine)
    if(NOT _mine EQUAL -1)
      continue()  # the same name in two columns of one row
    endif()
    list(APPEND _own "${_key}")
    list(FIND _seen "${_family}:${_key}" _at)
    if(NOT _at EQUAL -1)
      message(FATAL_ERROR "${INPUT}: ${_name} names two rows of ${_family}")
    endif()
    list(APPEND _seen "${_family}:${_key}")
  endforeach()
  string(APPEND _rows "    {\"${_family}\", ${_code}, \"${_tool}\", \"${_package}\", \"${_also}\"},\n")
  math(EXPR _count "${_count} + 1")
endforeach()
set(_text "// Generated from data/vocabulary.tsv by cmake/Vocabulary.cmake; do not edit.
#include <array>
#include <string_view>

namespace qv4200::vocabulary {

struct Row {
    std::string_view family;
    int code;
    std::string_view tool;     // the tool's name
    std::string_view package;  // the Python package's name
    std::string_view also;     // further spellings, separated by commas
};

inline constexpr std::array<Row, ${_count}> rows{{
${_rows}}};

}  // namespace qv4200::vocabulary
")
# Written only when it changes, so that nothing rebuilds for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_text}")
