# Plays the fixtures and a recording on the virtual devices with tfplay and
# compares what the virtual output received.
# Variables: TFPLAY (the program), FIXTURES (folder), WORK (scratch folder).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(silencing "")
foreach(channel 0 1 2 3 4 5 6 7 8 9 A B C D E F)
  string(APPEND silencing "out B${channel} 7B 00\n")
endforeach()

# expect_output(name expected [LOST count] tfplay-arguments...): what the output
# received, and with LOST the count of lost messages that tfplay reports as its
# last line on standard error and exit status 3 (without LOST it must report
# none and exit 0).
function(expect_output name expected)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "LOST" "")
  execute_process(COMMAND ${TFPLAY} --virtual ${arg_UNPARSED_ARGUMENTS}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  INPUT_FILE ${WORK}/keyboard.txt)
  set(expectedStatus 0)
  if(arg_LOST)
    set(expectedStatus 3)
  endif()
  if(NOT status EQUAL expectedStatus)
    message(FATAL_ERROR "${name}: exit status ${status}, expected ${expectedStatus}\n${output}${errors}")
  endif()
  if(arg_LOST)
    if(NOT errors MATCHES "tfplay: ${arg_LOST} MIDI messages lost [^\n]*\n$")
      message(FATAL_ERROR "${name}: no report of ${arg_LOST} lost messages at the end:\n${errors}")
    endif()
  elseif(errors MATCHES "lost")
    message(FATAL_ERROR "${name}: reports lost messages:\n${errors}")
  endif()
  string(REGEX MATCHALL "out [0-9A-F ]+" lines "${output}")
  string(REPLACE ";" "\n" received "${lines}")
  string(STRIP "${expected}" expected)
  if(NOT received STREQUAL expected)
    message(FATAL_ERROR "${name}: the output received\n${received}\ninstead of\n${expected}")
  endif()
endfunction()

file(WRITE ${WORK}/keyboard.txt "")
# Start (silencing while stopped), the notes, the stop at the end (silencing)
# and the System Reset when the thread ends.
expect_output(format0 "${silencing}out 90 3C 40\nout 80 3C 00\nout C1 05\n${silencing}out FF"
              ${FIXTURES}/three_notes.mid)
# An output that takes five messages receives the first five (of the silencing);
# the other 31 are lost and counted.
string(SUBSTRING "${silencing}" 0 64 firstFive)
expect_output(lost "${firstFive}" LOST 31 --virtual-room 5 ${FIXTURES}/three_notes.mid)
expect_output(format1 "${silencing}out 90 40 50\nout 80 40 00\n${silencing}out FF" ${FIXTURES}/format1.mid)
# Format 2: each piece is played by a thread of its own, which ends with a
# System Reset and starts Stopped.
expect_output(format2 "${silencing}out 90 30 10\nout FF\n${silencing}out 91 31 11\n${silencing}out FF"
              ${FIXTURES}/format2.mid)

# Recording from the virtual keyboard into a new song, then playing it back.
file(WRITE ${WORK}/keyboard.txt "0 90 3C 64\n200 80 3C 00\n")
expect_output(record_thru "${silencing}out 90 3C 64\nout 80 3C 00\n${silencing}out FF"
              -r -t ${WORK}/take.mid)
file(WRITE ${WORK}/keyboard.txt "")
expect_output(take "${silencing}out 90 3C 64\nout 80 3C 00\n${silencing}out FF" ${WORK}/take.mid)
file(READ ${WORK}/take.mid header LIMIT 14 HEX)
if(NOT header STREQUAL "4d546864000000060000000101e0")
  message(FATAL_ERROR "take.mid is not a format-0 file with one track at 480 ticks: ${header}")
endif()
