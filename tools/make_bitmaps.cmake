# velmora_add_resources(TARGET)
#
# Compiles a plug-in's resource script into TARGET. The plug-in keeps its
# resources in resources/ next to its CMakeLists.txt: one .rc file,
# resource.h, and the text pixel maps in resources/bitmaps/*.txt. The maps
# are drawn into BMP files in the build folder by make_bitmaps.py, and windres
# finds them there. A test checks the drawn bitmaps against the ids in the
# script. Only the cross build has resources; elsewhere this does nothing.

include_guard(GLOBAL)

function(velmora_add_resources target)
  if(NOT WIN32)
    return()
  endif()
  # Python3_EXECUTABLE is a plain path rather than the imported target, so
  # that the cross build's emulator (Wine) is never put in front of it.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(resources ${source_dir}/resources)
  set(drawn ${binary_dir}/resources)
  set(tools ${CMAKE_CURRENT_FUNCTION_LIST_DIR})

  file(GLOB scripts ${resources}/*.rc)
  list(LENGTH scripts script_count)
  if(NOT script_count EQUAL 1)
    message(FATAL_ERROR "${resources} must hold exactly one .rc file")
  endif()
  file(GLOB maps CONFIGURE_DEPENDS ${resources}/bitmaps/*.txt)
  set(bitmaps "")
  foreach(map IN LISTS maps)
    get_filename_component(name ${map} NAME_WE)
    list(APPEND bitmaps ${drawn}/${name}.bmp)
  endforeach()

  add_custom_command(OUTPUT ${bitmaps}
    COMMAND ${Python3_EXECUTABLE} ${tools}/make_bitmaps.py --out ${drawn} ${maps}
    DEPENDS ${maps} ${tools}/make_bitmaps.py
    COMMENT "Drawing the bitmaps of ${target}"
    VERBATIM)

  target_sources(${target} PRIVATE ${scripts} ${bitmaps})
  # windres reads the bitmaps while compiling the script, which CMake's
  # dependency scan does not see.
  set_source_files_properties(${scripts} PROPERTIES
    OBJECT_DEPENDS "${bitmaps};${resources}/resource.h;${VELMORA_GENERATED_DIR}/velmora_version.h"
    INCLUDE_DIRECTORIES "${drawn};${VELMORA_GENERATED_DIR}")
  # The C++ sources use the same ids: #include "resource.h".
  target_include_directories(${target} PRIVATE ${resources})

  add_test(NAME ${target}_bitmaps
    COMMAND ${Python3_EXECUTABLE} ${tools}/check_bitmaps.py ${scripts} ${drawn})
  set_tests_properties(${target}_bitmaps PROPERTIES LABELS resources)
endfunction()
