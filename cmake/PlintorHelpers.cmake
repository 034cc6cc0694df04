# plintor_add_test(NAME SOURCES... LIBS... LABELS... [ENVIRONMENT...])
# One test program per module, registered with CTest under a label so one kind runs alone.
function(plintor_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE plintor_compiler_interface plintor_test_support ${T_LIBS}
                        GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set(env "PLINTOR_TEST=1" ${T_ENVIRONMENT})
  if(PLINTOR_SANITIZE)
    list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
