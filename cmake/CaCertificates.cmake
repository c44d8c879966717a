# The bank's CA certificates as SignBridge carries them: one line of Base64
# each, checked against their SHA-1 fingerprints when the tree is
# configured, so that a wrong or damaged file never reaches a binary.

# Reads a PEM or DER certificate; sets <out_text> to its Base64 text and
# <out_sha1> to the fingerprint of its DER bytes (lower-case hex).
function(sb_certificate_base64 file out_text out_sha1)
  find_program(SB_OPENSSL openssl REQUIRED)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "CA certificate file not found: ${file}")
  endif()
  # A name of its own per input: checks of two files may run at once.
  string(SHA1 file_key "${file}")
  set(der "${CMAKE_CURRENT_BINARY_DIR}/ca-cert-${file_key}.der")
  file(READ "${file}" head LIMIT 64)
  set(form DER)
  if(head MATCHES "-----BEGIN")
    set(form PEM)
  endif()
  execute_process(COMMAND ${SB_OPENSSL} x509 -inform ${form} -in "${file}" -outform DER -out "${der}"
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "Not a certificate: ${file}")
  endif()
  execute_process(COMMAND ${SB_OPENSSL} base64 -A -in "${der}" OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  file(SHA1 "${der}" sha1)
  file(REMOVE "${der}")
  if(failed OR text STREQUAL "")
    message(FATAL_ERROR "Cannot encode ${file}")
  endif()
  set(${out_text} "${text}" PARENT_SCOPE)
  set(${out_sha1} "${sha1}" PARENT_SCOPE)
endfunction()

# As above, and refuses a file whose fingerprint is not <expected_sha1>.
function(sb_certificate_base64_checked file expected_sha1 out_text)
  sb_certificate_base64("${file}" text sha1)
  string(REPLACE ":" "" expected "${expected_sha1}")
  string(TOLOWER "${expected}" expected)
  if(NOT sha1 STREQUAL expected)
    message(FATAL_ERROR "${file}: SHA-1 fingerprint ${sha1}, expected ${expected}")
  endif()
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()
