# Helpers that every test folder uses, so that tests are declared one way.
#
#   velmora_native_test(NAME SOURCES a.cpp ... LIBS lib ...)
#       GoogleTest program built natively (-m32, sanitizers); native preset only.
#   velmora_wine_test(NAME SOURCES a.cpp ... LIBS lib ...)
#       GoogleTest program cross-built and run inside Wine; win32 preset only.
#   velmora_py_test(NAME FILE tests/x/test_y.py [LABELS ...])
#       A Python unittest module that drives the development host in Wine and
#       real peers on loopback; win32 preset only.

include_guard(GLOBAL)

function(velmora_native_test name)
  if(WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS native)
endfunction()

function(velmora_wine_test name)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  # CMAKE_CROSSCOMPILING_EMULATOR (tools/wine-run) runs it inside Wine.
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS wine
    ENVIRONMENT "VELMORA_BUILD=${CMAKE_BINARY_DIR};VELMORA_SOURCE=${CMAKE_SOURCE_DIR}")
endfunction()

function(velmora_py_test name)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "FILE" "LABELS" ${ARGN})
  add_test(NAME ${name}
    COMMAND python3 -m unittest -v ${CMAKE_SOURCE_DIR}/${T_FILE}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "wine;py;${T_LABELS}"
    ENVIRONMENT "VELMORA_BUILD=${CMAKE_BINARY_DIR};VELMORA_SOURCE=${CMAKE_SOURCE_DIR};PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/harness")
endfunction()
