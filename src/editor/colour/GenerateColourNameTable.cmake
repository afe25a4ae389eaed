# Turns the colour-name CSV into the C++ source of the compiled-in colour-name table, checking
# every row: a "#RRGGBB" code (upper-case digits) and a quoted printable-ASCII name of 3 to 25
# characters, codes strictly ascending, no name twice. Any bad row stops the build.
# Usage: cmake -DCSV=<in.csv> -DOUT=<out.cpp> -P GenerateColourNameTable.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${CSV}" lines ENCODING UTF-8)
list(POP_FRONT lines header)
if(NOT header STREQUAL "code,name")
  message(FATAL_ERROR "${CSV}: the first line must be the header \"code,name\"")
endif()

set(rows "")
set(count 0)
set(previous -1)
foreach(line IN LISTS lines)
  math(EXPR lineNumber "${count} + 2")
  if(NOT line MATCHES "^#([0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]),\"([^\"\\]*)\"$")
    message(FATAL_ERROR "${CSV}:${lineNumber}: not a row of the form #RRGGBB,\"name\": ${line}")
  endif()
  set(code "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  string(REGEX MATCH "[^ -~]" unprintable "${name}")
  if(NOT unprintable STREQUAL "")
    message(FATAL_ERROR "${CSV}:${lineNumber}: the name \"${name}\" is not printable ASCII")
  endif()
  string(LENGTH "${name}" nameLength)
  if(nameLength LESS 3 OR nameLength GREATER 25)
    message(FATAL_ERROR "${CSV}:${lineNumber}: the name \"${name}\" is not 3 to 25 characters long")
  endif()
  math(EXPR value "0x${code}")
  if(NOT value GREATER previous)
    message(FATAL_ERROR "${CSV}:${lineNumber}: #${code} does not follow the previous code in ascending order")
  endif()
  if(DEFINED "seen_name_${name}")
    message(FATAL_ERROR "${CSV}:${lineNumber}: the name \"${name}\" occurs twice")
  endif()
  set("seen_name_${name}" 1)
  set(previous ${value})
  string(APPEND rows "    {\"#${code}\", \"${name}\"},\n")
  math(EXPR count "${count} + 1")
endforeach()

file(WRITE "${OUT}.tmp"
"// Generated from colour-names.csv by GenerateColourNameTable.cmake; do not edit.
#include \"editor/colour/ColourNameTable.h\"

const std::pair<std::string, std::string> ColourNameTable[] = {
${rows}};

const std::int32_t ColourNameTableCount = ${count};
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
