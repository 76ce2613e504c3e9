# The layers of the product code, bottom to top: each may include its own files
# and those of its `uses`. Read by CheckLayering.cmake (the #include lines) and
# CheckDependencies.cmake (what the compiler read for each object).
set(layers base transport protocol relay storage host ui service)

set(layer_name_base "Base")
set(layer_files_base "core/ files of RELAYER_BASE_SOURCES")
set(layer_uses_base "")

set(layer_name_transport "Transport")
set(layer_files_transport "transport/")
set(layer_paths_transport transport/)
set(layer_uses_transport base)

set(layer_name_protocol "Protocol")
set(layer_files_protocol "protocol/ (with aes/)")
set(layer_paths_protocol protocol/)
set(layer_uses_protocol base)

set(layer_name_relay "Relay")
set(layer_files_relay "the rest of core/")
set(layer_paths_relay core/)
set(layer_uses_relay base transport protocol)

set(layer_name_storage "Storage")
set(layer_files_storage "storage/ (with platform/)")
set(layer_paths_storage storage/)
set(layer_uses_storage base transport protocol relay)

set(layer_name_host "Host")
set(layer_files_host "host/")
set(layer_paths_host host/)
set(layer_uses_host base transport protocol relay storage)

set(layer_name_ui "UI/App")
set(layer_files_ui "ui/, app/")
set(layer_paths_ui ui/ app/)
set(layer_uses_ui base transport protocol relay storage host)
set(layer_widgets_ui ON)

set(layer_name_service "Service")
set(layer_files_service "tools/relayerd/")
set(layer_paths_service tools/relayerd/)
set(layer_uses_service base transport protocol relay storage host)

# Files that only the layer that implements them and the host may reach: both
# programs run relayers through the host, never by themselves.
set(host_only_files core/RelayerManager.h)
set(host_only_layers relay host)

# Sets `out` to ON when `text` begins with `prefix`.
function(starts_with out text prefix)
  string(LENGTH "${prefix}" length)
  string(SUBSTRING "${text}" 0 ${length} head)
  if(head STREQUAL prefix)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# Sets `out` to the layer of `file` (a path relative to the tree; files in
# BASE_FILES are Base), "" for none.
function(layer_of out file)
  if(file IN_LIST BASE_FILES)
    set(${out} base PARENT_SCOPE)
    return()
  endif()
  foreach(layer IN LISTS layers)
    foreach(path IN LISTS layer_paths_${layer})
      starts_with(inside "${file}" "${path}")
      if(inside)
        set(${out} ${layer} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()
