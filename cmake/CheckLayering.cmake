# The layers of the product code and the directions in which they may include
# each other, checked on every build (target relayer_layering).
#
# Every project file belongs to one layer by its path. A file may include files
# of its own layer and of the layers its row lists; a file of the tree outside
# every layer (tests/, bench/, other tools/) is included by none. Each #include is
# resolved as the compiler resolves it: "x" next to the including file first,
# then the include roots; <x> the include roots only; then Qt's include folders.
# So "../core/X.h" and "transport/../core/X.h" count for the file they reach.
# A header that QtWidgets installs (<QWidget>, <QtWidgets/QLabel>, <QtWidgets>)
# or a form made by uic (ui_*.h) may be included by UI/App only.
#
# Check a tree:
#   cmake -DSOURCE_DIR=<tree> -DBASE_FILES=core/Log.h,core/Log.cpp,...
#         [-DINCLUDE_ROOTS=<dir>,...] [-DQT_INCLUDE_DIRS=<dir>,...] -P CheckLayering.cmake
#   INCLUDE_ROOTS defaults to SOURCE_DIR. QT_INCLUDE_DIRS are Qt's include folders
#   (Qt5Widgets_INCLUDE_DIRS, or Qt5Core's: QtWidgets beside QtCore is used).
# Print the table (with the base files when BASE_FILES is given):
#   cmake -DPRINT_TABLE=ON -P CheckLayering.cmake
cmake_minimum_required(VERSION 3.22)

include(${CMAKE_CURRENT_LIST_DIR}/LayeringTable.cmake)

if(PRINT_TABLE)
  function(pad out text width)
    string(LENGTH "${text}" length)
    while(length LESS width)
      string(APPEND text " ")
      math(EXPR length "${length} + 1")
    endwhile()
    set(${out} "${text}" PARENT_SCOPE)
  endfunction()
  pad(line "Layer" 11)
  pad(files "Files" 38)
  set(text "${line}${files}May include (besides its own files)\n")
  foreach(layer IN LISTS layers)
    set(names "")
    foreach(used IN LISTS layer_uses_${layer})
      list(APPEND names "${layer_name_${used}}")
    endforeach()
    if(layer_widgets_${layer})
      list(APPEND names "QtWidgets")
    endif()
    list(JOIN names ", " names)
    if(NOT names)
      set(names "-")
    endif()
    pad(line "${layer_name_${layer}}" 11)
    pad(files "${layer_files_${layer}}" 38)
    string(APPEND text "${line}${files}${names}\n")
  endforeach()
  if(BASE_FILES)
    string(REPLACE "," " " files "${BASE_FILES}")
    string(APPEND text "\nBase files: ${files}\n")
  endif()
  string(APPEND text "\nFiles outside these folders (tests/, bench/, other tools/) are included by no layer.\n"
                     "QtWidgets means its headers (<QWidget>, <QtWidgets/...>) and the forms uic makes (ui_*.h).\n")
  message(NOTICE "${text}")
  return()
endif()

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayering.cmake: SOURCE_DIR is not set")
endif()
foreach(var BASE_FILES INCLUDE_ROOTS QT_INCLUDE_DIRS)
  string(REPLACE "," ";" ${var} "${${var}}")
endforeach()
if(NOT INCLUDE_ROOTS)
  set(INCLUDE_ROOTS "${SOURCE_DIR}")
endif()
file(REAL_PATH "${SOURCE_DIR}" source_root)

# QtWidgets' folder wherever it is given, or found beside QtCore.
set(qt_dirs "")
set(widget_dirs "")
foreach(dir IN LISTS QT_INCLUDE_DIRS)
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  file(REAL_PATH "${dir}" dir)
  list(APPEND qt_dirs "${dir}")
  get_filename_component(name "${dir}" NAME)
  if(name STREQUAL "QtWidgets")
    list(APPEND widget_dirs "${dir}")
  elseif(name STREQUAL "QtCore" AND IS_DIRECTORY "${dir}/../QtWidgets")
    file(REAL_PATH "${dir}/../QtWidgets" widgets)
    list(APPEND widget_dirs "${widgets}")
  endif()
endforeach()
list(REMOVE_DUPLICATES widget_dirs)
list(APPEND qt_dirs ${widget_dirs})
list(REMOVE_DUPLICATES qt_dirs)


# Sets `out` to the real path of the file an include names, "" when none is found.
function(resolve out header dirs)
  foreach(dir IN LISTS dirs)
    if(EXISTS "${dir}/${header}" AND NOT IS_DIRECTORY "${dir}/${header}")
      file(REAL_PATH "${dir}/${header}" real)
      set(${out} "${real}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Sets `out` to ON when `path` lies inside `dir`.
function(is_inside out path dir)
  cmake_path(IS_PREFIX dir "${path}" NORMALIZE inside)
  set(${out} ${inside} PARENT_SCOPE)
endfunction()

set(folders "")
foreach(layer IN LISTS layers)
  list(APPEND folders ${layer_paths_${layer}})
endforeach()
set(patterns "")
foreach(folder IN LISTS folders)
  foreach(ext h hh hpp cpp cc cxx inl ipp)
    list(APPEND patterns "${source_root}/${folder}*.${ext}")
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE "${source_root}" ${patterns})
list(SORT files)

set(faults "")
foreach(file IN LISTS files)
  layer_of(layer "${file}")
  get_filename_component(from_dir "${source_root}/${file}" DIRECTORY)
  file(READ "${source_root}/${file}" text)
  # Directives only: the line starts with '#' (leading blanks allowed).
  string(REGEX MATCHALL "\n[ \t]*#[ \t]*include[ \t]*[<\"][^\">\n]+[\">]" directives "\n${text}")
  foreach(directive IN LISTS directives)
    string(REGEX MATCH "include[ \t]*([<\"])([^\">\n]+)" _ "${directive}")
    set(quoted OFF)
    if(CMAKE_MATCH_1 STREQUAL "\"")
      set(quoted ON)
    endif()
    set(header "${CMAKE_MATCH_2}")
    set(dirs ${INCLUDE_ROOTS} ${qt_dirs})
    if(quoted)
      list(PREPEND dirs "${from_dir}")
    endif()
    resolve(real "${header}" "${dirs}")

    set(widgets OFF)
    set(target "")
    if(real)
      is_inside(in_tree "${real}" "${source_root}")
      if(in_tree)
        file(RELATIVE_PATH target_file "${source_root}" "${real}")
        layer_of(target "${target_file}")
        if(NOT target)
          set(target outside)
        endif()
      else()
        foreach(dir IN LISTS widget_dirs)
          is_inside(inside "${real}" "${dir}")
          if(inside)
            set(widgets ON)
          endif()
        endforeach()
      endif()
    endif()
    # Named QtWidgets, or a uic form that only exists in a build folder: widgets
    # even where the headers are not installed or not generated yet.
    if(NOT real AND header MATCHES "^(QtWidgets(/|$)|ui_[A-Za-z0-9_]+\\.h$)")
      set(widgets ON)
    endif()

    set(reason "")
    if(widgets AND NOT layer_widgets_${layer})
      set(reason "layer ${layer_name_${layer}} may not include QtWidgets")
    elseif(target STREQUAL "outside")
      set(reason "layer ${layer_name_${layer}} may not include ${target_file}, which is in no layer")
    elseif(target AND NOT target STREQUAL layer AND NOT target IN_LIST layer_uses_${layer})
      set(reason "layer ${layer_name_${layer}} may not include layer ${layer_name_${target}}")
    endif()
    if(reason)
      string(APPEND faults "${file}: includes ${header} (${reason})\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(NOTICE "${faults}")
  message(FATAL_ERROR "An #include breaks the layering table of the product code; print the table with "
                      "`cmake -DPRINT_TABLE=ON -P cmake/CheckLayering.cmake`.")
endif()
