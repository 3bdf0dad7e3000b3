# nlohmann-json is header-only, from Debian's nlohmann-json3-dev. Its folder
# sits among the host's own headers, which the cross compiler must not see:
# the build offers it through a folder that holds nothing else,
# VELMORA_NLOHMANN_INCLUDE, which a pure library adds as a SYSTEM folder.
find_path(NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT NLOHMANN_JSON_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (tools/setup)")
endif()
set(VELMORA_NLOHMANN_INCLUDE ${PROJECT_BINARY_DIR}/nlohmann_include)
file(MAKE_DIRECTORY ${VELMORA_NLOHMANN_INCLUDE})
file(CREATE_LINK ${NLOHMANN_JSON_DIR}/nlohmann ${VELMORA_NLOHMANN_INCLUDE}/nlohmann SYMBOLIC)
