# What `cmake --install` puts under the prefix for applications: the public headers, libZelk.so.1 with
# its soname link, a CMake package (find_package(Zelk) gives Zelk::Zelk), a pkg-config file ("zelk"),
# and the camera SDK stand-ins that libZelk finds beside itself where no real SDK is built against.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS Zelk EXPORT ZelkTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/zelk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ZelkTargets NAMESPACE Zelk:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zelk)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/ZelkConfig.cmake.in
  ${CMAKE_BINARY_DIR}/generated/ZelkConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zelk)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/ZelkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/ZelkConfig.cmake ${CMAKE_BINARY_DIR}/generated/ZelkConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zelk)
# The pkg-config file finds the prefix from where it lies, so an installed copy can be moved.
file(RELATIVE_PATH zelk_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_SOURCE_DIR}/cmake/zelk.pc.in ${CMAKE_BINARY_DIR}/generated/zelk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/zelk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(simulated_layers)
if(NOT ZELK_HIKVISION_SDK_DIR)
  list(APPEND simulated_layers MvCameraControl)
endif()
foreach(layer zelk_pylon zelk_gxiapi)
  get_target_property(layer_type ${layer} TYPE)
  if(layer_type STREQUAL "SHARED_LIBRARY")
    list(APPEND simulated_layers ${layer})
  endif()
endforeach()
if(simulated_layers)
  install(TARGETS ${simulated_layers} zelk_camera_sim LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
