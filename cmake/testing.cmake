# teskan_add_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [TIMEOUT s] [HEAVY case ...]
#                 [WHOLE_TIMEOUT s] [LOCK resource])
# One GoogleTest program per module; each case becomes its own CTest test. The program also runs once
# whole, as a developer runs it by hand or under a debugger: "whole.NAME", labelled "whole" (at most
# WHOLE_TIMEOUT s, by default 600), so that no case passes only in a process of its own.
# HEAVY names cases (Suite.Case, or Suite.* for a whole suite) that move hundreds of megabytes: they take the share of two
# processors, never run beside another test holding the "large_payload" lock, and get 600 s.
# LOCK names a resource that every case and the whole run hold (a fixed port), so that the whole run
# never meets one of its own cases; not with HEAVY.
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
  cmake_parse_arguments(T "" "TIMEOUT;WHOLE_TIMEOUT;LOCK" "SOURCES;LIBS;LABELS;HEAVY" ${ARGN})
  if(T_HEAVY AND T_LOCK)
    message(FATAL_ERROR "teskan_add_test(${name}): HEAVY cases already hold a lock; LOCK is not for them")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Helpers more than one module's tests use: tests/support.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT T_WHOLE_TIMEOUT)
    set(T_WHOLE_TIMEOUT 600)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # A parameterised case is named by its suite's name generator alone: without NO_PRETTY_VALUES the
  # printed parameter ("# GetParam() = ...") would become part of the CTest name.
  # The discovered cases take each property value as a single item, never a list: hence the limit in
  # ENVIRONMENT_MODIFICATION, beside ENVIRONMENT.
  set(environment "TESKAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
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
               LABELS "${T_LABELS}" ENVIRONMENT "${environment}" ${lock}
    DISCOVERY_TIMEOUT 30)

  add_test(NAME whole.${name} COMMAND ${name})
  set_tests_properties(whole.${name} PROPERTIES LABELS "${T_LABELS};whole" ENVIRONMENT "${environment}")
  teskan_test_timeout(whole.${name} ${T_WHOLE_TIMEOUT})
  if(T_HEAVY)
    set_tests_properties(whole.${name} PROPERTIES PROCESSORS 2 RESOURCE_LOCK large_payload)
  elseif(T_LOCK)
    set_tests_properties(whole.${name} PROPERTIES RESOURCE_LOCK ${T_LOCK})
  endif()
endfunction()
