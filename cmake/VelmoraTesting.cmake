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
  # Run by module name from the test's own folder, so that test files in
  # different folders never meet as packages.
  get_filename_component(test_dir ${CMAKE_SOURCE_DIR}/${T_FILE} DIRECTORY)
  get_filename_component(test_module ${T_FILE} NAME_WE)
  add_test(NAME ${name}
    COMMAND python3 -m unittest -v ${test_module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "wine;py;${T_LABELS}"
    ENVIRONMENT "VELMORA_BUILD=${CMAKE_BINARY_DIR};VELMORA_SOURCE=${CMAKE_SOURCE_DIR};PYTHONPATH=${test_dir}:${CMAKE_SOURCE_DIR}/tests/harness;PYTHONDONTWRITEBYTECODE=1;PYTHONUNBUFFERED=1")
endfunction()
