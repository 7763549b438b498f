# Helpers shared by every module's CMakeLists.txt.

# omk_module(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A module is a static library of position-independent code with hidden visibility; its public
# headers live in <module>/include. Shared deliverables are linked from these modules, and tests
# link the modules directly so internal classes can be tested.
function(omk_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE OMK_BUILDING_LIBRARY)
  if(ARG_PUBLIC_LIBS)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS})
  endif()
  if(ARG_PRIVATE_LIBS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_LIBS})
  endif()
endfunction()

# omk_shared_library(<target> OUTPUT_NAME <name> MODULES ... [LIBS ...])
# A shared deliverable built from whole modules; only symbols marked for export are visible.
function(omk_shared_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "MODULES;LIBS" ${ARGN})
  add_library(${target} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${ARG_MODULES}>" ${ARG_LIBS})
endfunction()

# omk_test(<target> SOURCES ... LIBS ...)
# One GoogleTest program per module; every test case runs in its own process, so the process-wide
# records of the core start fresh for each case and CTest can run them in parallel.
function(omk_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                       # One value per property: a list would be split on its way to each test.
                       ENVIRONMENT "OMK_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                       ENVIRONMENT_MODIFICATION "OMK_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
endfunction()

# omk_add_subfolders([EXCEPT name...])
# Adds every subfolder of the current folder that has a CMakeLists.txt, in name order: each is one
# program (tools/, bench/, fuzz/) or one module's tests (tests/).
function(omk_add_subfolders)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT dirs)
  foreach(dir IN LISTS dirs)
    if(NOT dir IN_LIST ARG_EXCEPT AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
