# The build id is fixed when the library is configured: the commit it was built from,
# or the configure time when there is no repository.
execute_process(COMMAND git rev-parse --short=10 HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE ZELK_BUILD_ID OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT ZELK_BUILD_ID)
  string(TIMESTAMP ZELK_BUILD_ID "%Y%m%d%H%M%S" UTC)
endif()
set(ZELK_VERSION_TEXT "${PROJECT_VERSION}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_info.h.in ${CMAKE_BINARY_DIR}/generated/build_info.h @ONLY)
