# Installs the build into a fresh prefix and builds and runs a small application against it twice:
# through the CMake package (find_package(Zelk), Zelk::Zelk) and through pkg-config ("zelk").
# Arguments: BUILD_DIR, SOURCE_DIR, WORK_DIR, LIBDIR, CXX and CXX_FLAGS (space-separated).
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
  message(STATUS "${what}: ${output}")
endfunction()

separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/zelk/solo.h include/zelk/system.h ${LIBDIR}/libZelk.so ${LIBDIR}/libZelk.so.1
        ${LIBDIR}/cmake/Zelk/ZelkConfig.cmake ${LIBDIR}/cmake/Zelk/ZelkTargets.cmake ${LIBDIR}/pkgconfig/zelk.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()
if(NOT IS_SYMLINK ${prefix}/${LIBDIR}/libZelk.so.1)
  message(FATAL_ERROR "libZelk.so.1 is not the soname link")
endif()

run("configure the CMake consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/cmake
    -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
run("build the CMake consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
run("run the CMake consumer" ${WORK_DIR}/cmake/consumer)

execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
                pkg-config --cflags --libs zelk
                RESULT_VARIABLE result OUTPUT_VARIABLE pkg_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find zelk")
endif()
separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
run("build the pkg-config consumer" ${CXX} ${flags} ${SOURCE_DIR}/tests/install/consumer/main.cpp ${pkg_flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/pkg-consumer)
run("run the pkg-config consumer" ${WORK_DIR}/pkg-consumer)
