# sb_dll_surface_test(NAME <test> DLL <path or generator expression>
#                     EXPORTS <names...> [NO_SOCKETS])
# The deliverable's export table and its imports, read by objdump.
find_program(SB_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)

function(sb_dll_surface_test)
  cmake_parse_arguments(T "NO_SOCKETS" "NAME;DLL" "EXPORTS" ${ARGN})
  set(option)
  if(T_NO_SOCKETS)
    set(option --no-sockets)
  endif()
  add_test(NAME ${T_NAME}
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/tools/check_dll_surface.sh ${option}
            ${SB_MINGW_OBJDUMP} ${T_DLL} ${T_EXPORTS})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "wine;static")
endfunction()
