# One interface target carries the language level, warnings and sanitizer flags.
add_library(relayer_common INTERFACE)
target_compile_features(relayer_common INTERFACE cxx_std_17)
target_compile_options(relayer_common INTERFACE -Wall -Wextra -Wpedantic)
if(RELAYER_WERROR)
  target_compile_options(relayer_common INTERFACE -Werror)
endif()
target_compile_definitions(relayer_common INTERFACE
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_BEFORE=0x050F00)
# Product code names the encoding of every char text that becomes a QString
# (device bytes are Latin-1, files UTF-8) and builds strings without
# temporaries. Test code, marked by the target property RELAYER_TEST_CODE
# (tests/CMakeLists.txt sets it), keeps Qt's defaults: even
# QT_RESTRICTED_CAST_FROM_ASCII refuses about 200 places there (const char*
# table columns and log names passed as QString).
target_compile_definitions(relayer_common INTERFACE
  $<$<NOT:$<BOOL:$<TARGET_PROPERTY:RELAYER_TEST_CODE>>>:QT_NO_CAST_FROM_ASCII>
  $<$<NOT:$<BOOL:$<TARGET_PROPERTY:RELAYER_TEST_CODE>>>:QT_USE_QSTRINGBUILDER>)
if(RELAYER_SANITIZE)
  target_compile_options(relayer_common INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(relayer_common INTERFACE -fsanitize=address,undefined)
endif()
if(RELAYER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RELAYER_FUZZ needs clang (CXX=clang++)")
  endif()
  target_compile_options(relayer_common INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(relayer_common INTERFACE -fsanitize=address,undefined)
endif()

# `format` rewrites the sources with .clang-format; `format-check` fails on any difference.
find_program(CLANG_FORMAT clang-format)
if(CLANG_FORMAT)
  add_custom_target(format COMMAND ${CMAKE_SOURCE_DIR}/tools/format.sh
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} VERBATIM USES_TERMINAL)
  add_custom_target(format-check COMMAND ${CMAKE_SOURCE_DIR}/tools/format.sh --check
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} VERBATIM USES_TERMINAL)
endif()
