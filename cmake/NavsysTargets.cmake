# One static library per top-level folder: every .cpp under the given source
# folders belongs to it, so adding a component never needs a CMake edit.
# EXCLUDE names subfolders that are libraries of their own.
function(navsys_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LINKS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_SOURCES)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${dir}/")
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
