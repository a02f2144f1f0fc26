# One static library per layer: every .cpp directly in the given source
# folders belongs to it (subfolders are other layers with their own
# CMakeLists.txt), so adding a component never needs a CMake edit. INCLUDES
# is the folder of the layer's own headers, which it exports; LINKS names
# only the layers below it.
function(navsys_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_SOURCES)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    # A folder whose components have not landed yet still gives its headers.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${ARG_INCLUDES})
  target_link_libraries(${name} ${scope} ${ARG_LINKS})
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, so a
# new subsystem folder with its own CMakeLists.txt joins the build by itself.
function(navsys_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS entries)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# One GoogleTest executable per tested folder; each test case is its own
# CTest entry so a crash stays local and ctest -j spreads the work.
function(navsys_add_test_suite name dir)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE test_support ${ARG_LINKS} GTest::gtest_main GTest::gtest GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
