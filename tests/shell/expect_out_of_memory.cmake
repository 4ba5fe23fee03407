# Runs PROGRAM, whose start-up runs out of memory: the allocation's report alone, then an abort.
# No time limit of its own: ctest's ends a program that hangs.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT code STREQUAL "Subprocess aborted")
  message(FATAL_ERROR "ended with \"${code}\", expected an abort\n${err}")
endif()
if(NOT err STREQUAL "memory allocation of 1152921504606846976 bytes failed\n")
  message(FATAL_ERROR "unexpected standard error:\n${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected standard output: ${out}")
endif()
