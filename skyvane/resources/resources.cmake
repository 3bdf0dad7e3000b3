# Resources of skyvane.dll (skyvane.rc, resource.h, bitmaps/). In
# skyvane/CMakeLists.txt:
#   include(resources/resources.cmake)
#   velmora_add_resources(skyvane)
include(${CMAKE_CURRENT_LIST_DIR}/../../tools/make_bitmaps.cmake)
