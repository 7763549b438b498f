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

# omk_version_resource(<target> <file name> [VERSION a.b.c.d])
# Windows edition: the module's version resource (VS_VERSION_INFO), compiled by windres, which
# GetFileVersionInfo reads. The Linux edition reads the record OMK_MODULE_VERSION exports instead.
set(OMK_FILE_VERSION 1.0.1.0 CACHE INTERNAL "The file version of the deliverables")
function(omk_version_resource target file)
  cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${OMK_FILE_VERSION})
  endif()
  string(REPLACE "." "," OMK_RC_VERSION_COMMAS ${ARG_VERSION})
  set(OMK_RC_VERSION ${ARG_VERSION})
  set(OMK_RC_FILE ${file})
  get_filename_component(OMK_RC_NAME ${file} NAME_WE)
  if(file MATCHES "\\.exe$")
    set(OMK_RC_TYPE VFT_APP)
  else()
    set(OMK_RC_TYPE VFT_DLL)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# omk_shared_library(<target> OUTPUT_NAME <name> MODULES ... [LIBS ...] [PUBLIC_LIBS ...]
#                    [EXPORT_C pattern...] [EXPORT_CXX pattern...])
# A shared deliverable made of the modules' object files, linked against LIBS only: a module's own
# static dependencies are not pulled in, so a call into another deliverable must go through that
# deliverable's exported names (LIBS names its shared target) or the link fails. A host that links
# the deliverable sees its modules' headers and links PUBLIC_LIBS too: the deliverables whose
# headers the exported face includes. Only symbols
# marked for export are visible, and of those only the ones the EXPORT_ patterns name (C names, and
# demangled C++ names, where "?" stands for a blank): instances of the standard library's templates stay inside. All shared
# deliverables land in ${OMK_LIBRARY_DIR} and find each other there.
set(OMK_LIBRARY_DIR ${CMAKE_BINARY_DIR}/lib CACHE INTERNAL "Where the build puts the shared deliverables")
# The build tree's installation folder: config/ (both editions); on Windows also the distribution,
# dll/ with the copy list and OMKSetup.exe beside config/.
set(OMK_DIST_DIR ${CMAKE_BINARY_DIR}/dist CACHE INTERNAL "The build tree's installation folder")
if(WIN32)
  # Programs sit beside the DLLs, where the loader looks first.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${OMK_LIBRARY_DIR})
endif()
function(omk_shared_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "MODULES;LIBS;PUBLIC_LIBS;EXPORT_C;EXPORT_CXX" ${ARGN})
  set(objects)
  foreach(module IN LISTS ARG_MODULES)
    list(APPEND objects $<TARGET_OBJECTS:${module}>)
  endforeach()
  add_library(${target} SHARED ${objects})
  # Headers only: a host gets the modules' include folders, never their archives.
  foreach(module IN LISTS ARG_MODULES)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  if(NOT target STREQUAL "omkplatform")
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:omkplatform,INTERFACE_INCLUDE_DIRECTORIES>)
  endif()
  if(ARG_PUBLIC_LIBS)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS})
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME}
                                             LIBRARY_OUTPUT_DIRECTORY ${OMK_LIBRARY_DIR}
                                             BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  if(WIN32)
    # The Parts' DLL names, with their version resources; what is marked for export (dllexport)
    # is exactly what leaves a DLL.
    set_target_properties(${target} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${OMK_LIBRARY_DIR})
    omk_version_resource(${target} ${ARG_OUTPUT_NAME}.dll)
    return()
  endif()
  if(ARG_EXPORT_C OR ARG_EXPORT_CXX)
    set(map "{\n  global:\n")
    foreach(pattern IN LISTS ARG_EXPORT_C)
      string(APPEND map "    ${pattern};\n")
    endforeach()
    if(ARG_EXPORT_CXX)
      string(APPEND map "    extern \"C++\" {\n")
      foreach(pattern IN LISTS ARG_EXPORT_CXX)
        string(APPEND map "      ${pattern};\n")
      endforeach()
      string(APPEND map "    };\n")
    endif()
    string(APPEND map "  local: *;\n};\n")
    set(map_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(WRITE ${map_file} "${map}")
    target_link_options(${target} PRIVATE -Wl,--version-script=${map_file})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map_file})
  endif()
  # Every name must be found at link time. (clang's sanitizer runtime is linked into the program,
  # not the library, so its names stay open there.)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT (OMK_SANITIZE OR OMK_FUZZ))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# omk_test(<target> SOURCES ... LIBS ... [TIMEOUT s] [WINDOWS_EXCLUDE pattern...] [WINDOWS_SHARED_DRIVES]
#          [WINDOWS_ONE_PROCESS])
# One GoogleTest program per module; every test case runs in its own process, so the process-wide
# records of the core start fresh for each case and CTest can run them in parallel.
function(omk_test target)
  cmake_parse_arguments(ARG "WINDOWS_SHARED_DRIVES;WINDOWS_ONE_PROCESS" "TIMEOUT" "SOURCES;LIBS;WINDOWS_EXCLUDE" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)

  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(WIN32 AND ARG_WINDOWS_ONE_PROCESS)
    # Under Wine starting a process costs seconds: a program whose cases keep no process-wide state
    # of the core runs whole, as one test.
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                         ENVIRONMENT "OMK_SOURCE_DIR=${CMAKE_SOURCE_DIR};OMK_BINARY_DIR=${CMAKE_BINARY_DIR}")
    # The prefix's drives are one set for every test program: their users take turns.
    if(ARG_WINDOWS_SHARED_DRIVES)
      set_tests_properties(${target} PROPERTIES RESOURCE_LOCK omk_wine_drives)
    endif()
    return()
  endif()
  set(filter "")
  set(lock "")
  if(WIN32)
    # Cases that change what only the emulated machine can (its version, drive slots, links...)
    # belong to the Linux edition.
    if(ARG_WINDOWS_EXCLUDE)
      list(JOIN ARG_WINDOWS_EXCLUDE ":" excluded)
      set(filter TEST_FILTER "-${excluded}")
    endif()
    # Under Wine the drives are the prefix's, one set for every test program: their tests take turns.
    if(ARG_WINDOWS_SHARED_DRIVES)
      set(lock RESOURCE_LOCK omk_wine_drives)
    endif()
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter}
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${lock}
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
