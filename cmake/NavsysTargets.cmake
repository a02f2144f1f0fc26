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
  set_property(GLOBAL APPEND PROPERTY NAVSYS_LAYERS ${name})
  set_property(TARGET ${name} PROPERTY NAVSYS_LAYER_DIRS ${ARG_SOURCES} ${ARG_INCLUDES})
endfunction()

# Adds the components (sources and headers) of the current folder to a
# library defined in another folder.
function(navsys_extend_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  target_sources(${name} PRIVATE ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(TARGET ${name} APPEND PROPERTY NAVSYS_LAYER_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# Writes layers.txt into the build folder, one line per library: its name,
# its folders and the libraries it links (tab-separated, lists with ';').
# tools/check_include_layers.sh reads it.
function(navsys_write_layer_list)
  get_property(layers GLOBAL PROPERTY NAVSYS_LAYERS)
  set(text "")
  foreach(layer IN LISTS layers)
    get_target_property(dirs ${layer} NAVSYS_LAYER_DIRS)
    get_target_property(type ${layer} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${layer} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${layer} LINK_LIBRARIES)
    endif()
    set(deps)
    foreach(link IN LISTS links)
      if(link IN_LIST layers)
        list(APPEND deps ${link})
      endif()
    endforeach()
    string(APPEND text "${layer}\t${dirs}\t${deps}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${text}")
endfunction()
cmake_language(DEFER CALL navsys_write_layer_list)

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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
