# Fails when a C++ file of the project is not as clang-format (.clang-format) writes it; the test
# "format" (ctest -L format) runs it:
#   cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<project root> -P cmake/check_format.cmake
# The files are listed when the test runs, so a new file is checked without configuring again.
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format-14 not found: run scripts/install-deps.sh")
endif()

set(patterns)
foreach(dir IN ITEMS src tests bench tools config)
  list(APPEND patterns ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
endforeach()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${patterns})
list(SORT files)

execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  string(REGEX MATCHALL "[^\n:]+:[0-9]+:[0-9]+: error:" places "${report}")
  set(unformatted)
  foreach(place IN LISTS places)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error:$" "" file "${place}")
    list(APPEND unformatted "${file}")
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  list(LENGTH unformatted count)
  list(JOIN unformatted " \\\n    " listing)
  message(FATAL_ERROR "${count} files are not formatted. To format them, from ${SOURCE_DIR}:\n"
                      "  ${CLANG_FORMAT} -i \\\n    ${listing}")
endif()
