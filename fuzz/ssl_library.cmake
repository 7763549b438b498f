# The SSL library built once more with coverage instrumentation for the SSL fuzz targets, so the
# fuzzer sees the branches of the record layer, the parsers and the handshakes.
include_guard(GLOBAL)
file(GLOB_RECURSE omk_fuzz_ssl_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ssl/src/*.cpp)
add_library(omk_fuzz_ssl STATIC ${omk_fuzz_ssl_sources})
target_include_directories(omk_fuzz_ssl PUBLIC ${CMAKE_SOURCE_DIR}/ssl/include ${CMAKE_SOURCE_DIR}/ssl/src)
target_compile_options(omk_fuzz_ssl PRIVATE -fsanitize=fuzzer-no-link)
target_link_libraries(omk_fuzz_ssl PUBLIC VortaAcCrypto VortaAcIO omkplatform)

# omk_ssl_fuzz_target(<name> <source>): a libFuzzer program over the instrumented library.
function(omk_ssl_fuzz_target name source)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE omk_fuzz_ssl)
endfunction()
