# The key layer's cryptography against OpenSSL (Google Benchmark, native
# tree only). Included from bench/ when benchmarks are built, and from
# tests/bench/ in test builds; whichever comes first defines the target.
include_guard(GLOBAL)
if(WIN32 OR NOT SB_BUILD_BENCHMARKS)
  return()
endif()

find_package(benchmark REQUIRED)
find_package(OpenSSL 3 REQUIRED)

add_executable(keydevice_crypto_bench ${CMAKE_CURRENT_LIST_DIR}/KeyCryptoBench.cpp)
target_link_libraries(keydevice_crypto_bench PRIVATE keydevice OpenSSL::Crypto benchmark::benchmark)
set_target_properties(keydevice_crypto_bench PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
