# plintor_layer(TARGET FOLDERS...)
# Gives a library an include root of its own holding links to the project folders it may use,
# its own and those of the layers below it, so that an include of any other folder fails to build.
function(plintor_layer target)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# plintor_test_environment(VAR)
# Sets VAR to the environment every test program of this build runs with.
function(plintor_test_environment var)
  set(env "PLINTOR_TEST=1")
  if(PLINTOR_TSAN)
    # Reports inside Firebird's engine only; see the file. The lock-order checker is
    # off: Firebird's engine keeps its mutexes in memory of its own pools and drops them without
    # destroying them, so the checker's record of which locks a thread holds goes out of step
    # with ThreadSanitizer's own, and one in so many runs it stops the test on an internal CHECK
    # ("sanitizer_deadlock_detector1.cpp: !dd.isHeld") inside the engine. Races are still found.
    list(APPEND env "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:detect_deadlocks=0")
  endif()
  if(PLINTOR_SANITIZE)
    # The leak check's tracking of dynamically loaded thread-local storage takes, for some
    # memory layouts, a block of glibc 2.36 for one of an old glibc and reads past it, which
    # crashes the check at exit ("Tracer caught signal 11") after every test has passed. Without
    # the tracking, dynamic TLS is not searched for pointers; the leaks it could hide are the
    # engines' (PHP's are suppressed anyway).
    list(APPEND env "ASAN_OPTIONS=intercept_tls_get_addr=0"
         "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  set(${var} "${env}" PARENT_SCOPE)
endfunction()

# plintor_add_test(NAME [GUI] SOURCES... LIBS... LABELS... [ENVIRONMENT...])
# One test program per module, registered with CTest under a label so one kind runs alone.
# GUI tests run the real window under Qt's offscreen platform.
function(plintor_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(T_GUI)
    add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/GuiTestMain.cpp)
    target_link_libraries(${name} PRIVATE plintor_compiler_interface plintor_all_layers plintor_test_support ${T_LIBS}
                          Qt6::Widgets Qt6::Test GTest::gtest)
    list(APPEND T_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE plintor_compiler_interface plintor_all_layers plintor_test_support ${T_LIBS}
                          GTest::gtest GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  plintor_test_environment(env)
  list(APPEND env ${T_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
