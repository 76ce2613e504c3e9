# Fails the build when a lower layer includes a header from a layer above it.
#   base       (the core/ files listed in BASE_FILES) may include base headers only;
#   transport/ may include transport/ and base headers;
#   protocol/  may include protocol/ and base headers.
# Only project headers count: paths under one of the project's folders.
# Usage: cmake -DSOURCE_DIR=<tree> -DBASE_FILES=core/Log.h,core/Log.cpp,... -P CheckLayering.cmake

string(REPLACE "," ";" base_files "${BASE_FILES}")
set(base_headers "")
foreach(file IN LISTS base_files)
  if(file MATCHES "\\.h$")
    list(APPEND base_headers ${file})
  endif()
endforeach()

set(project_folders "core|transport|protocol|storage|ui|app|tools|resources|tests|support")
set(faults "")

# Appends a line to `faults` for every project include of `file` (relative to
# SOURCE_DIR) that is neither a base header nor under `own_folder`.
function(check_file file own_folder)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    if(NOT header MATCHES "^(${project_folders})/")
      continue()
    endif()
    list(FIND base_headers "${header}" index)
    if(index GREATER -1)
      continue()
    endif()
    if(own_folder AND header MATCHES "^${own_folder}/")
      continue()
    endif()
    set(faults "${faults}\n  ${file} includes ${header}" PARENT_SCOPE)
  endforeach()
endfunction()

foreach(file IN LISTS base_files)
  check_file("${file}" "")
endforeach()
foreach(folder transport protocol)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS sources)
    check_file("${file}" "${folder}")
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "A lower layer includes a header from a layer above it "
                      "(transports and codecs build on the base records and helpers only):${faults}")
endif()
