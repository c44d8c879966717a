# Cross build for 32-bit Windows with the posix-threads flavour of mingw-w64:
# the KeyInfoCom server that a 32-bit browser loads.
set(SB_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
