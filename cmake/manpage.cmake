# Makes the manual page: the template IN with its OPTIONS part made from the program's own
# --help text, so the page lists exactly the options PROG has. Writes OUT.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${PROG} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROG} --help failed: ${rc}")
endif()

# Text for troff: backslashes and hyphens escaped, and no line may start with a control dot.
function(troff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Lines are walked by position, not as a CMake list: the text holds brackets.
set(options "")
set(in_options FALSE)
string(LENGTH "${help}" size)
set(pos 0)
while(pos LESS size)
  string(SUBSTRING "${help}" ${pos} -1 rest)
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    string(LENGTH "${rest}" end)
  endif()
  string(SUBSTRING "${rest}" 0 ${end} line)
  math(EXPR pos "${pos} + ${end} + 1")

  # An option, its values (words one blank apart), two blanks or more, its text.
  if(line MATCHES "^    (--[a-z0-9-]+)(( [^ ]+)*)  +([^ ].*)$")
    set(in_options TRUE)
    troff_text(form "${CMAKE_MATCH_1}")
    troff_text(arg "${CMAKE_MATCH_2}")
    troff_text(text "${CMAKE_MATCH_4}")
    string(APPEND options ".TP\n\\fB${form}\\fR")
    if(arg)
      string(STRIP "${arg}" arg)
      string(APPEND options " \\fI${arg}\\fR")
    endif()
    string(APPEND options "\n${text}\n")
  elseif(in_options AND line MATCHES "^                        ([^ ].*)$")
    # An option's further lines stay lines of their own.
    troff_text(text "${CMAKE_MATCH_1}")
    string(APPEND options ".br\n${text}\n")
  else()
    # The usage line, headings and closing notes: the page says these in its own words.
    if(NOT line STREQUAL "")
      set(in_options FALSE)
    endif()
  endif()
endwhile()

file(READ ${IN} page)
string(REPLACE "@OPTIONS@\n" "${options}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE ${OUT} "${page}")
