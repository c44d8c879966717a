# The fingerprint check a customer build runs on the bank's CA file, on its
# own: cmake -DFILE=<certificate> -DSHA1=<expected> -P check_ca_file.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/CaCertificates.cmake)
sb_certificate_base64_checked("${FILE}" "${SHA1}" text)
string(LENGTH "${text}" length)
message(STATUS "accepted ${FILE}: ${length} Base64 characters")
