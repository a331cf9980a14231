# Writes a help2man include file with one section per subcommand of the qv4200 tool, from
# the subcommand's own --help, so that the manual page covers every subcommand (run as
# cmake -DTOOL=... -DSIM=... -DOUTPUT=... -P ManSubcommands.cmake).
set(_subcommands info acquire measure meter "files ls" "files get" "files put" "files rm"
    "trace store" "trace load" "trace read" "setup save" "setup recall" screenshot scpi list)
set(_text "")
foreach(_sub IN LISTS _subcommands)
  separate_arguments(_words UNIX_COMMAND "${_sub}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QV4200_SIM=${SIM} ${TOOL} ${_words} --help
    OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${_sub} --help failed: ${_rc}")
  endif()
  # The program's path in "Usage:" as the user types it; roff's escapes for what it
  # would take as its own.
  string(REGEX REPLACE "Usage: [^ ]*/qv4200" "Usage: qv4200" _help "${_help}")
  # The exit codes, which every subcommand's help repeats, have a section of their own.
  string(REGEX REPLACE "\nExit codes:[^\n]*\n*$" "\n" _help "${_help}")
  string(REPLACE "\\" "\\e" _help "${_help}")
  string(REPLACE "-" "\\-" _help "${_help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" _help "${_help}")
  string(TOUPPER "${_sub}" _title)
  string(APPEND _text "[COMMAND ${_title}]\n.nf\n${_help}.fi\n")
endforeach()
string(APPEND _text "[COMMAND SIM]\nqv4200 sim runs the simulator in the foreground and hands it every "
  "argument that follows; its options are those of\n.BR qv4200\\-sim (1).\n")
file(WRITE "${OUTPUT}" "${_text}")
