# Test helpers shared by every component.
#
#   sb_native_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>])
#     A GoogleTest program of the native tree, labelled "native"; LABELS are
#     added to every test of the calling folder.
#   sb_wine_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>]
#                [RESOURCE_LOCK <names...>])
#     A GoogleTest program of the win64 tree, run under Wine and labelled "wine".
#     RESOURCE_LOCK keeps tests that share machine state (the log directory,
#     registry entries) from running at the same time.
#   sb_wine_program(NAME <name> SOURCES <files...> [LIBS <libs...>])
#     A plain Windows helper program for tests (no GoogleTest).

set(SB_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")

# At file scope: GoogleTest.cmake keeps script paths in variables that a
# function scope would lose for every later test program.
include(GoogleTest)

macro(sb_enable_googletest)
  if(NOT TARGET gtest_main)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    add_subdirectory(${SB_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
endmacro()

# Discovered tests take one label through gtest_discover_tests (a list would
# be split into property names), so further labels go on the whole folder.
function(sb_add_folder_labels)
  if(ARGN)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${ARGN})
  endif()
endfunction()

function(sb_native_test)
  if(WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  sb_enable_googletest()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gmock gtest_main)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS native)
  sb_add_folder_labels(${T_LABELS})
endfunction()

function(sb_wine_test)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
  sb_enable_googletest()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gmock gtest_main)
  set(lock_property)
  if(T_RESOURCE_LOCK)
    set(lock_property RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 180
    PROPERTIES LABELS wine ${lock_property})
  sb_add_folder_labels(${T_LABELS})
endfunction()

function(sb_wine_program)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
endfunction()
