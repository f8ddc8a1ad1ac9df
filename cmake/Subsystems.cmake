# One static library per subsystem of src/, named zelk_<name>, built from the sources of its folder:
#
#   zelk_add_subsystem(<name> [FOLDER <folder under src/>] [DEPS <subsystem>...] [LIBS <target>...])
#   zelk_add_subsystem(<name> HEADER <header under src/> [DEPS <subsystem>...])
#
# FOLDER defaults to the name. DEPS are the subsystems this one may use: they are its link direction,
# and scripts/check_includes.py reads the same calls to check every include of src/ against them, so
# the calls stay literal (no variables). HEADER makes a header-only record that other subsystems may
# share without depending on the whole folder it sits in. A folder that holds another subsystem's
# folder leaves that folder's sources to it: declare the inner subsystem first. A subsystem whose
# folder holds no sources yet is an interface target carrying its DEPS, so dependents link it all
# the same.
#
# Global properties keep what the declarations made: ZELK_SUBSYSTEMS the names in order,
# ZELK_SUBSYSTEM_FOLDER_<name> each folder (tests/ mirrors it), ZELK_SUBSYSTEM_LIBRARIES the static
# libraries that libZelk links whole.
function(zelk_add_subsystem name)
  cmake_parse_arguments(arg "" "FOLDER;HEADER" "DEPS;LIBS" ${ARGN})
  set(target zelk_${name})
  set(deps)
  foreach(dep ${arg_DEPS})
    list(APPEND deps zelk_${dep})
  endforeach()

  set(sources)
  if(NOT arg_HEADER)
    if(NOT arg_FOLDER)
      set(arg_FOLDER ${name})
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${arg_FOLDER}/*.cpp)
    get_property(taken GLOBAL PROPERTY ZELK_SUBSYSTEM_FOLDERS)
    foreach(folder ${taken})
      string(FIND "${folder}/" "${arg_FOLDER}/" at)
      if(at EQUAL 0)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
      endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY ZELK_SUBSYSTEM_FOLDERS ${arg_FOLDER})
    set_property(GLOBAL PROPERTY ZELK_SUBSYSTEM_FOLDER_${name} ${arg_FOLDER})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZELK_SUBSYSTEMS ${name})

  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${target} INTERFACE ZELK_BUILDING_LIBRARY)
    target_link_libraries(${target} INTERFACE ${deps} ${arg_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PUBLIC ZELK_BUILDING_LIBRARY)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PUBLIC ${deps} ${arg_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZELK_SUBSYSTEM_LIBRARIES ${target})
endfunction()
