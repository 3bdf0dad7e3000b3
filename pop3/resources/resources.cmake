# Resources of pop3.dll (pop3.rc, resource.h, bitmaps/). In pop3/CMakeLists.txt:
#   include(resources/resources.cmake)
#   velmora_add_resources(pop3)
include(${CMAKE_CURRENT_LIST_DIR}/../../tools/make_bitmaps.cmake)
