# cmake -DDIRS=<include directories and compile options, joined by |> -DFORBIDDEN=<dir> -P this
# Fails when a target that is an application of the public headers (the tool, the
# TANGO server) has the driver's own source directory on its include path.
string(REPLACE "|" ";" _entries "${DIRS}")
get_filename_component(_forbidden "${FORBIDDEN}" ABSOLUTE)
foreach(_entry IN LISTS _entries)
  # "SHELL:-iquote DIR", "-IDIR", "-isystem DIR" or a directory.
  string(REGEX REPLACE "^SHELL:" "" _entry "${_entry}")
  string(REGEX REPLACE "^-(iquote|isystem|idirafter|I)" "" _entry "${_entry}")
  string(STRIP "${_entry}" _entry)
  if(_entry STREQUAL "" OR NOT IS_ABSOLUTE "${_entry}")
    continue()
  endif()
  get_filename_component(_path "${_entry}" ABSOLUTE)
  if(_path STREQUAL _forbidden)
    message(FATAL_ERROR "${FORBIDDEN} is on the include path: ${DIRS}")
  endif()
endforeach()
message(STATUS "${FORBIDDEN} is not among ${DIRS}")
