# Runs cmake/CheckLayering.cmake on a small tree shaped like the product's: the
# clean tree passes, each bad include added to it stops the check with exactly
# its own fault line, and each legal one added to it passes.
# Usage: cmake -DCHECK_SCRIPT=<CheckLayering.cmake> -DWORK_DIR=<temp folder>
#              -DQT_INCLUDE_DIRS=<dir>,... -P tst_CheckLayering.cmake
cmake_minimum_required(VERSION 3.22)

set(base_files "core/Log.h,core/Log.cpp,core/Clock.h")
set(clean_tree
  "core/Log.h" "#include <QString>"
  "core/Log.cpp" "#include \"core/Log.h\""
  "core/Clock.h" "#include \"Log.h\""
  "core/Relayer.h" "#include \"core/Log.h\"\n#include \"transport/Tcp.h\"\n#include \"protocol/Codec.h\""
  "core/OutConnection.h" "#include \"Relayer.h\""
  "core/Relayer.cpp" "// #include \"storage/Store.h\" is not a directive\n#include \"Relayer.h\"\n#include \"Log.h\""
  "transport/Tcp.h" "#include \"core/Log.h\""
  "transport/Tcp.cpp" "#include \"Tcp.h\"\n#include \"../core/Clock.h\""
  "transport/Frame.h" "#include \"core/Log.h\""
  "protocol/Codec.h" "#include \"core/Log.h\"\n#include <QByteArray>"
  "protocol/Codec.cpp" "#include \"Codec.h\"\n#include \"aes/Aes.h\""
  "protocol/transport/Frame.h" "#include \"../Codec.h\""
  "protocol/aes/Aes.h" "#include \"../Codec.h\""
  "storage/Store.h" "#include \"core/Relayer.h\"\n#include \"transport/Tcp.h\""
  "storage/platform/Protect.cpp" "#include \"../Store.h\"\n#include \"../../core/Relayer.h\""
  "ui/Page.h" "#include <QWidget>\n#include <QtWidgets/QLabel>\n#include \"storage/Store.h\"\n#include \"ui_Page.h\""
  "ui/Page.cpp" "#include \"Page.h\"\n#include <QMessageBox>"
  "app/Window.h" "#include \"ui/Page.h\"\n#include \"core/Relayer.h\""
  "tools/relayerd/Service.h" "#include <QCoreApplication>\n#include \"storage/Store.h\""
  "tools/relayerd/main.cpp" "#include \"Service.h\""
  "tools/screenshots/main.cpp" "#include \"app/Window.h\""
  "tests/support/Kit.h" "#include \"core/Relayer.h\"")

# file, line added to it, the fault it must cause
set(bad_includes
  "protocol/Bad.cpp" "#include \"../core/Relayer.h\""
    "protocol/Bad.cpp: includes ../core/Relayer.h (layer Protocol may not include layer Relay)"
  "protocol/Bad.cpp" "#include \"transport/../core/OutConnection.h\""
    "protocol/Bad.cpp: includes transport/../core/OutConnection.h (layer Protocol may not include layer Relay)"
  "protocol/Bad.h" "  #  include   \"../core/Relayer.h\""
    "protocol/Bad.h: includes ../core/Relayer.h (layer Protocol may not include layer Relay)"
  "protocol/Bad.cpp" "#include <core/Relayer.h>"
    "protocol/Bad.cpp: includes core/Relayer.h (layer Protocol may not include layer Relay)"
  "protocol/Bad.cpp" "#include <transport/Frame.h>"
    "protocol/Bad.cpp: includes transport/Frame.h (layer Protocol may not include layer Transport)"
  "protocol/aes/Bad.cpp" "#include <QWidget>"
    "protocol/aes/Bad.cpp: includes QWidget (layer Protocol may not include QtWidgets)"
  "protocol/Bad.cpp" "#include <QtWidgets/QLabel>"
    "protocol/Bad.cpp: includes QtWidgets/QLabel (layer Protocol may not include QtWidgets)"
  "protocol/Bad.cpp" "#include <QMessageBox>"
    "protocol/Bad.cpp: includes QMessageBox (layer Protocol may not include QtWidgets)"
  "protocol/Bad.cpp" "#include \"transport/Tcp.h\""
    "protocol/Bad.cpp: includes transport/Tcp.h (layer Protocol may not include layer Transport)"
  "transport/Bad.cpp" "#include \"../protocol/aes/Aes.h\""
    "transport/Bad.cpp: includes ../protocol/aes/Aes.h (layer Transport may not include layer Protocol)"
  "transport/Bad.cpp" "#include \"core/Relayer.h\""
    "transport/Bad.cpp: includes core/Relayer.h (layer Transport may not include layer Relay)"
  "core/Log.cpp" "#include \"transport/Tcp.h\""
    "core/Log.cpp: includes transport/Tcp.h (layer Base may not include layer Transport)"
  "core/Clock.h" "#include \"Relayer.h\""
    "core/Clock.h: includes Relayer.h (layer Base may not include layer Relay)"
  "core/Relayer.cpp" "#include \"storage/Store.h\""
    "core/Relayer.cpp: includes storage/Store.h (layer Relay may not include layer Storage)"
  "core/Relayer.cpp" "#include \"../app/Window.h\""
    "core/Relayer.cpp: includes ../app/Window.h (layer Relay may not include layer UI/App)"
  "core/Relayer.cpp" "#include \"ui_Relayer.h\""
    "core/Relayer.cpp: includes ui_Relayer.h (layer Relay may not include QtWidgets)"
  "core/Relayer.cpp" "#include \"tests/support/Kit.h\""
    "core/Relayer.cpp: includes tests/support/Kit.h (layer Relay may not include tests/support/Kit.h, which is in no layer)"
  "storage/platform/Bad.cpp" "#include \"../../ui/Page.h\""
    "storage/platform/Bad.cpp: includes ../../ui/Page.h (layer Storage may not include layer UI/App)"
  "storage/Bad.cpp" "#include <QtWidgets>"
    "storage/Bad.cpp: includes QtWidgets (layer Storage may not include QtWidgets)"
  "tools/relayerd/Bad.cpp" "#include \"app/Window.h\""
    "tools/relayerd/Bad.cpp: includes app/Window.h (layer Service may not include layer UI/App)"
  "tools/relayerd/Bad.cpp" "#include <QApplication>"
    "tools/relayerd/Bad.cpp: includes QApplication (layer Service may not include QtWidgets)"
  "ui/Bad.cpp" "#include \"tools/relayerd/Service.h\""
    "ui/Bad.cpp: includes tools/relayerd/Service.h (layer UI/App may not include layer Service)")

# file, line added to it: each must pass
set(good_includes
  # "x" is looked up next to the file first: protocol/transport/Frame.h, not transport/Frame.h.
  "protocol/Good.cpp" "#include \"transport/Frame.h\""
  "protocol/aes/Good.cpp" "#include \"../Codec.h\"\n#include <QtCore/QString>"
  "transport/Good.cpp" "#include \"../core/Log.h\""
  "core/Good.cpp" "#include \"Clock.h\"\n#include \"protocol/aes/Aes.h\""
  "storage/platform/Good.cpp" "#include \"../../core/OutConnection.h\"\n#include <QStandardPaths>"
  "app/Good.cpp" "#include <QTableView>\n#include \"tools/../storage/Store.h\"\n#include \"ui_Good.h\""
  "tools/relayerd/Good.cpp" "#include \"../../storage/platform/../Store.h\"")

set(failures "")

function(write_tree dir)
  file(REMOVE_RECURSE "${dir}")
  set(entries ${clean_tree})
  while(entries)
    list(POP_FRONT entries file text)
    file(WRITE "${dir}/${file}" "${text}\n")
  endwhile()
endfunction()

# Runs the check on `dir`; sets `<prefix>_rc` and `<prefix>_faults` (the fault lines).
function(run_check prefix dir)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -DBASE_FILES=${base_files}
            -DQT_INCLUDE_DIRS=${QT_INCLUDE_DIRS} -P ${CHECK_SCRIPT}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "[^\n]+: includes [^\n]+" faults "${out}${err}")
  set(${prefix}_rc ${rc} PARENT_SCOPE)
  set(${prefix}_faults "${faults}" PARENT_SCOPE)
  set(${prefix}_output "${out}${err}" PARENT_SCOPE)
endfunction()

macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

set(tree "${WORK_DIR}/tree")

write_tree("${tree}")
run_check(clean "${tree}")
if(NOT clean_rc EQUAL 0 OR clean_faults)
  fail("the clean tree fails (exit ${clean_rc}):\n${clean_output}")
endif()

# A bare class header (<QWidget>) is known by QtWidgets' include folder; where
# that is not installed, only the cases that name QtWidgets or a form can run.
set(have_widget_headers OFF)
string(REPLACE "," ";" qt_dirs "${QT_INCLUDE_DIRS}")
foreach(dir IN LISTS qt_dirs)
  if(EXISTS "${dir}/QtWidgets/QMessageBox" OR EXISTS "${dir}/QMessageBox")
    set(have_widget_headers ON)
  endif()
endforeach()
if(NOT have_widget_headers)
  message(NOTICE "QtWidgets' headers are not installed: the cases of bare class headers are skipped")
endif()

set(cases ${bad_includes})
while(cases)
  list(POP_FRONT cases file line expected)
  if(NOT have_widget_headers AND line MATCHES "<Q[A-Z][A-Za-z]+>")
    continue()
  endif()
  write_tree("${tree}")
  file(APPEND "${tree}/${file}" "${line}\n")
  run_check(bad "${tree}")
  if(bad_rc EQUAL 0)
    fail("${file} with `${line}` passes")
  elseif(NOT bad_faults STREQUAL expected)
    fail("${file} with `${line}`:\n    expected: ${expected}\n    reported: ${bad_faults}\n${bad_output}")
  endif()
endwhile()

set(cases ${good_includes})
while(cases)
  list(POP_FRONT cases file line)
  write_tree("${tree}")
  file(APPEND "${tree}/${file}" "${line}\n")
  run_check(good "${tree}")
  if(NOT good_rc EQUAL 0 OR good_faults)
    fail("${file} with `${line}` is refused:\n${good_output}")
  endif()
endwhile()

execute_process(COMMAND ${CMAKE_COMMAND} -DPRINT_TABLE=ON -P ${CHECK_SCRIPT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" MATCHES "\nRelay +the rest of core/ +Base, Transport, Protocol\n")
  fail("the table does not print (exit ${rc}):\n${out}${err}")
endif()

file(REMOVE_RECURSE "${tree}")
if(failures)
  message(FATAL_ERROR "Layering check:\n${failures}")
endif()
