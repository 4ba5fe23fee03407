# teskan_add_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [TIMEOUT s] [HEAVY case ...])
# One GoogleTest program per module; each case becomes its own CTest test.
# HEAVY names cases (Suite.Case, or Suite.* for a whole suite) that move hundreds of megabytes: they take the share of two
# processors, never run beside another test holding the "large_payload" lock, and get 600 s.
find_package(GTest REQUIRED)
include(GoogleTest)

# Gives a test its time limit and tells the test what it is (TESKAN_TEST_TIMEOUT): the waits inside a
# test take it as their patience (tests/support/patience.h), so that none gives up on a loaded
# machine while ctest would still let the test run.
function(teskan_test_timeout test seconds)
  set_tests_properties(${test} PROPERTIES TIMEOUT ${seconds}
    ENVIRONMENT_MODIFICATION "TESKAN_TEST_TIMEOUT=set:${seconds}")
endfunction()

function(teskan_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;HEAVY" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Helpers more than one module's tests use: tests/support.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # A parameterised case is named by its suite's name generator alone: without NO_PRETTY_VALUES the
  # printed parameter ("# GetParam() = ...") would become part of the CTest name.
  # The discovered cases take each property value as a single item, never a list: hence the limit in
  # ENVIRONMENT_MODIFICATION, beside ENVIRONMENT.
  set(environment "TESKAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  set(others "*")
  if(T_HEAVY)
    list(JOIN T_HEAVY ":" heavy)
    set(others "-${heavy}")
    gtest_discover_tests(${name} TEST_FILTER "${heavy}" NO_PRETTY_VALUES
      PROPERTIES TIMEOUT 600 ENVIRONMENT_MODIFICATION "TESKAN_TEST_TIMEOUT=set:600"
                 LABELS "${T_LABELS}" ENVIRONMENT "${environment}"
                 PROCESSORS 2 RESOURCE_LOCK large_payload
      DISCOVERY_TIMEOUT 30)
  endif()
  gtest_discover_tests(${name} TEST_FILTER "${others}" NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT_MODIFICATION "TESKAN_TEST_TIMEOUT=set:${T_TIMEOUT}"
               LABELS "${T_LABELS}" ENVIRONMENT "${environment}"
    DISCOVERY_TIMEOUT 30)
endfunction()
