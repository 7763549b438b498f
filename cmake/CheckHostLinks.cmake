# cmake -DHOST=<file> -DFORMAT=elf|pe -DDUMP=<readelf or objdump> -DOBJDUMP=<objdump> -DNM=<nm>
#       -DNEEDS=a;b -DFORBIDDEN=regex;... -DUNITS=ON|OFF [-DSHARED_FOLDERS=a|b] -P CheckHostLinks.cmake
# A host holds one core per process only when it calls the shared core and toolkit libraries and
# carries none of their code. Fails unless
# - the host's dynamic dependencies (readelf -d NEEDED on ELF, objdump -p "DLL Name" on PE) name
#   every library of NEEDS (compared without regard to case, as Windows does);
# - with UNITS on (a build with debug information), none of the host's compilation units is a
#   source of the core, the toolkits or the SSL library (SHARED_FOLDERS, the source folders of the
#   shared libraries: core|toolkit|ssl unless given); a host without units fails, so the check
#   cannot pass by seeing nothing;
# - the host's own symbol table defines no name matching FORBIDDEN (demangled): the records a
#   private copy of the core would bring along.
cmake_minimum_required(VERSION 3.25)
get_filename_component(host_name ${HOST} NAME)
set(failures "")
if(NOT EXISTS ${HOST})
  message(FATAL_ERROR "${host_name}: missing")
endif()

if(NOT SHARED_FOLDERS)
  set(SHARED_FOLDERS "core|toolkit|ssl")
endif()

# Dynamic dependencies.
include(${CMAKE_CURRENT_LIST_DIR}/DynamicDependencies.cmake)
omk_dynamic_dependencies(dependencies ${DUMP} ${FORMAT} ${HOST})
if(NOT dependencies)
  message(FATAL_ERROR "${host_name}: ${DUMP} failed or found no dependencies")
endif()
message(STATUS "${host_name} needs: ${dependencies}")
foreach(need IN LISTS NEEDS)
  string(TOLOWER "${need}" lowered)
  if(NOT lowered IN_LIST dependencies)
    string(APPEND failures "${host_name} does not link ${need}\n")
  endif()
endforeach()

# Compilation units: only the first level of the debug information, the units themselves.
if(UNITS)
  execute_process(COMMAND ${OBJDUMP} --dwarf=info --dwarf-depth=1 ${HOST}
                  OUTPUT_VARIABLE dwarf RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${host_name}: ${OBJDUMP} --dwarf=info failed")
  endif()
  string(REGEX MATCHALL "DW_AT_name *:[^\n]*" names "${dwarf}")
  set(unit_count 0)
  foreach(line IN LISTS names)
    string(REGEX REPLACE "DW_AT_name *:( *\\(indirect[^)]*\\):)? *" "" name "${line}")
    string(STRIP "${name}" name)
    if(name MATCHES "\\.(c|cc|cpp)$")
      math(EXPR unit_count "${unit_count} + 1")
      if(name MATCHES "(^|[/\\\\])(${SHARED_FOLDERS})[/\\\\]")
        string(APPEND failures "${host_name} is built with ${name}, a source of a shared library\n")
      endif()
    endif()
  endforeach()
  if(unit_count EQUAL 0)
    string(APPEND failures "${host_name}: no compilation units in its debug information\n")
  endif()
  message(STATUS "${host_name}: ${unit_count} compilation units")
endif()

# The host's own definitions.
execute_process(COMMAND ${NM} -C --defined-only ${HOST} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${host_name}: ${NM} failed")
endif()
string(REPLACE "\n" ";" symbol_lines "${symbols}")
foreach(line IN LISTS symbol_lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    continue()
  endif()
  set(symbol "${CMAKE_MATCH_1}")
  foreach(forbidden IN LISTS FORBIDDEN)
    if(symbol MATCHES "${forbidden}")
      string(APPEND failures "${host_name} defines ${symbol}\n")
      break()
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
