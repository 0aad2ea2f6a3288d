# Test support: GoogleTest built with the cross toolchain, every test run under Wine
# in a prefix private to the build tree.
enable_testing()

set(MBUS_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix used by the tests")
set(MBUS_TEST_TZ "Europe/Berlin" CACHE STRING "Time zone the tests run in")
set(MBUS_TEST_TIMEOUT 600 CACHE STRING "Upper bound in seconds for one test program")

# Environment of every test: the prefix, quiet Wine, fixed time zone and locale.
set(MBUS_TEST_ENVIRONMENT
  "WINEPREFIX=${MBUS_WINEPREFIX}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "WINEARCH=win64"
  "TZ=${MBUS_TEST_TZ}"
  "LANG=C.UTF-8"
  "LC_ALL=C.UTF-8"
  "MBUS_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "MBUS_BINARY_DIR=${CMAKE_BINARY_DIR}"
  "MBUS_WINE_TIMEOUT=${MBUS_TEST_TIMEOUT}")

set(GTEST_SRC /usr/src/googletest)
if(NOT TARGET gmock)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own sources are not ours to keep warning-free.
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -w)
  endforeach()
endif()

# The prefix is set up once before the tests and its processes ended afterwards.
add_test(NAME wine.prefix.start COMMAND bash ${CMAKE_SOURCE_DIR}/tools/wine/prefix.sh start)
add_test(NAME wine.prefix.stop  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/wine/prefix.sh stop)
set_tests_properties(wine.prefix.start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${MBUS_TEST_ENVIRONMENT}")
set_tests_properties(wine.prefix.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${MBUS_TEST_ENVIRONMENT}")

# mbus_test_properties(<test>...): the environment and the prefix fixture.
function(mbus_test_properties)
  set_tests_properties(${ARGN} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "${MBUS_TEST_ENVIRONMENT}"
    TIMEOUT ${MBUS_TEST_TIMEOUT})
endfunction()

# mbus_add_gtest(<name> SOURCES ... LIBS ...): one GoogleTest program, one ctest
# entry (a Wine process start costs ~0.3 s, so not one entry per test case).
function(mbus_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} mbus_test_main gmock gtest)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  mbus_test_properties(${name})
endfunction()

# mbus_add_script_test(<name> <script> [args...]): an end-to-end test driven from Linux.
# They register servers and proxies in the one prefix, so they run one at a time.
function(mbus_add_script_test name script)
  add_test(NAME ${name} COMMAND ${script} ${ARGN})
  mbus_test_properties(${name})
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wineprefix_registrations)
endfunction()

# Heap checking: a test program run with Wine's heap checks on fails on any heap error
# Wine reports, even when all its tests pass. +heap validates the whole heap on every
# heap call, so it also finds a write to a freed block, but under Wine 8.0 it reports
# damaged blocks for a program without any fault once several threads allocate at once
# (HeapCheckProbe threaded-churn). warn+heap checks the block each call is given: it
# finds a block freed twice or a pointer that is no block, and reports nothing for that
# fault-free churn. Single-threaded probes run under +heap, the threaded test programs
# under warn+heap; tests/support/HeapCheckProbe keeps both settings' reach shown.
set(MBUS_HEAP_CHECK_SETTING "+heap" CACHE STRING "WINEDEBUG setting of the single-threaded heap-checking runs")
set(MBUS_THREADED_HEAP_CHECK_SETTING "warn+heap" CACHE STRING "WINEDEBUG setting of the threaded heap-checking runs")

# mbus_add_heapcheck_test(<name> <setting> <target> [args...]): <target> under heap checking.
function(mbus_add_heapcheck_test name setting target)
  add_test(NAME ${name} COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/wine/heapcheck.py
    --setting ${setting} $<TARGET_FILE:${target}> ${ARGN})
  mbus_test_properties(${name})
endfunction()
