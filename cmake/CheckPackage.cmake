# Builds the zip with cpack into OUTPUT_DIR and checks what is in it: exactly
# README.txt, vantrel.exe and vantrel-log.exe, the two programs byte for byte
# the built ones, the text with CRLF line ends and this version in its title.
#   cmake -DBINARY_DIR=... -DOUTPUT_DIR=... -DVERSION=... -DVANTREL_EXE=...
#         -DVANTREL_LOG_EXE=... -P CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable BINARY_DIR OUTPUT_DIR VERSION VANTREL_EXE VANTREL_LOG_EXE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CheckPackage.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(COMMAND cpack -G ZIP --config ${BINARY_DIR}/CPackConfig.cmake -B ${OUTPUT_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
set(top vantrel-${VERSION}-win32)
set(zip ${OUTPUT_DIR}/${top}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "no ${zip}:\n${output}")
endif()
set(unpacked ${OUTPUT_DIR}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${unpacked})
file(GLOB_RECURSE entries RELATIVE ${unpacked} ${unpacked}/*)
list(SORT entries)
set(expected "${top}/README.txt;${top}/vantrel-log.exe;${top}/vantrel.exe")
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "the zip holds [${entries}], not [${expected}]")
endif()

foreach(pair "vantrel.exe=${VANTREL_EXE}" "vantrel-log.exe=${VANTREL_LOG_EXE}")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 built)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${unpacked}/${top}/${name} ${built}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "the packed ${name} is not the built ${built}")
  endif()
endforeach()

# Every line of the text ends in CR LF, the last one included. Read as
# bytes: file(READ) without HEX drops the CRs.
set(readme ${unpacked}/${top}/README.txt)
file(READ ${readme} hex HEX)
string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
string(REGEX MATCHALL "0a " line_feeds "${bytes}")
string(REGEX MATCHALL "0d 0a " line_ends "${bytes}")
string(REGEX MATCHALL "0d " returns "${bytes}")
list(LENGTH line_feeds line_feed_count)
list(LENGTH line_ends line_end_count)
list(LENGTH returns return_count)
if(line_end_count EQUAL 0 OR NOT line_feed_count EQUAL line_end_count
   OR NOT return_count EQUAL line_end_count OR NOT bytes MATCHES "0d 0a $")
  message(FATAL_ERROR "README.txt: ${line_end_count} CRLF line ends, ${line_feed_count} LFs, "
                      "${return_count} CRs; every line must end in CRLF, the last one too")
endif()
file(STRINGS ${readme} title LIMIT_COUNT 1)
if(NOT title STREQUAL "Vantrel ${VERSION}")
  message(FATAL_ERROR "README.txt's title is \"${title}\", not \"Vantrel ${VERSION}\"")
endif()
file(READ ${readme} text)
if(text MATCHES "@[A-Za-z_]+@")
  message(FATAL_ERROR "README.txt holds a placeholder CMake did not fill: ${CMAKE_MATCH_0}")
endif()
message(STATUS "${zip}: ${entries}; README.txt: ${line_end_count} lines, CRLF")
