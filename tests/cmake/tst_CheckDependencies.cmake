# Compiles files of a small tree shaped like the product's through the layering
# launcher with the real compiler: each include that reaches a forbidden layer,
# however it is spelt, fails the compile with exactly its own fault lines; each
# legal one compiles.
# Usage: cmake -DLAUNCHER=<layering-launcher.sh> -DCXX=<compiler> -DWORK_DIR=<temp folder>
#              -DQT_INCLUDE_DIRS=<dir>,... -P tst_CheckDependencies.cmake
cmake_minimum_required(VERSION 3.22)
string(REPLACE "," ";" QT_INCLUDE_DIRS "${QT_INCLUDE_DIRS}")

set(tree "${WORK_DIR}/tree")
set(build "${tree}/build")
set(tree_files
  "core/Log.h" "#pragma once\n#include <QString>"
  "core/Log.cpp" "#include \"core/Log.h\""
  "core/Relayer.h" "#pragma once\n#include \"core/Log.h\""
  "core/RelayerManager.h" "#pragma once\n#include \"Relayer.h\""
  "transport/Tcp.h" "#pragma once\n#include \"core/Log.h\""
  "transport/Helper.h" "#pragma once\n#include \"../protocol/Codec.h\""
  "protocol/Codec.h" "#pragma once\n#include \"core/Log.h\""
  "protocol/transport/Frame.h" "#pragma once\n#include \"../Codec.h\""
  "storage/Store.h" "#pragma once\n#include \"core/Relayer.h\""
  "host/Host.h" "#pragma once\n#include \"storage/Store.h\""
  "ui/Page.h" "#pragma once\n#include \"host/Host.h\""
  "tests/support/Kit.h" "#pragma once\n#include \"core/Relayer.h\""
  "build/ui_Form.h" "#pragma once\n#include <QtWidgets/QLabel>")

# layer, file, text, the fault lines it must cause (";"-separated)
set(bad_cases
  protocol "protocol/Bad.cpp" "#define RELAYER_SNEAK \"../core/Relayer.h\"\n#include RELAYER_SNEAK"
    "protocol/Bad.cpp: reads core/Relayer.h (layer Protocol may not include layer Relay)"
  protocol "protocol/Bad.cpp" "#define TEXT(x) #x\n#define HEADER(x) TEXT(x)\n#include HEADER(core/Relayer.h)"
    "protocol/Bad.cpp: reads core/Relayer.h (layer Protocol may not include layer Relay)"
  protocol "protocol/Bad.cpp" "#include \\\n  \"../core/Relayer.h\""
    "protocol/Bad.cpp: reads core/Relayer.h (layer Protocol may not include layer Relay)"
  protocol "protocol/Bad.cpp" "%:include \"../core/Relayer.h\""
    "protocol/Bad.cpp: reads core/Relayer.h (layer Protocol may not include layer Relay)"
  storage "storage/Bad.cpp" "/* ok */ #include <QtWidgets/QLabel>"
    "storage/Bad.cpp: reads QtWidgets/QLabel (layer Storage may not include QtWidgets)"
  relay "core/Bad.cpp" "#include <QWidget>"
    "core/Bad.cpp: reads QtWidgets/QWidget (layer Relay may not include QtWidgets)"
  storage "storage/Bad.cpp" "#include \"ui_Form.h\""
    "storage/Bad.cpp: reads ui_Form.h (layer Storage may not include QtWidgets)"
  transport "transport/Bad.cpp" "#include \"Helper.h\""
    "transport/Bad.cpp: reads protocol/Codec.h (layer Transport may not include layer Protocol)"
  relay "core/Bad.cpp" "#include \"tests/support/Kit.h\""
    "core/Bad.cpp: reads tests/support/Kit.h (layer Relay may not include tests/support/Kit.h, which is in no layer)"
  storage "storage/Bad.cpp" "#include \"host/Host.h\""
    "storage/Bad.cpp: reads host/Host.h (layer Storage may not include layer Host)"
  service "tools/relayerd/Bad.cpp" "#include \"core/RelayerManager.h\""
    "tools/relayerd/Bad.cpp: reads core/RelayerManager.h (layer Service may not include core/RelayerManager.h, only the host may)"
  ui "app/Bad.cpp" "#include \"../core/RelayerManager.h\""
    "app/Bad.cpp: reads core/RelayerManager.h (layer UI/App may not include core/RelayerManager.h, only the host may)"
  host "host/Bad.cpp" "#include \"ui/Page.h\""
    "host/Bad.cpp: reads ui/Page.h (layer Host may not include layer UI/App)")
# layer, file, text: each must compile and pass
set(good_cases
  base "core/Log.cpp" "#include \"core/Log.h\""
  protocol "protocol/Good.cpp" "#include \"transport/Frame.h\""
  relay "core/RelayerManager.cpp" "#include \"RelayerManager.h\"\n#include \"transport/Tcp.h\"\n#include \"protocol/Codec.h\""
  host "host/Good.cpp" "#include \"Host.h\"\n#include \"core/RelayerManager.h\""
  ui "ui/Good.cpp" "#include \"ui/Page.h\"\n#include \"ui_Form.h\"\n#include <QTableView>"
  service "tools/relayerd/Good.cpp" "#include \"../../host/Host.h\"\n#include <QCoreApplication>")

file(REMOVE_RECURSE "${tree}")
set(entries ${tree_files})
while(entries)
  list(POP_FRONT entries file text)
  file(WRITE "${tree}/${file}" "${text}\n")
endwhile()
set(settings "${WORK_DIR}/settings.cmake")
file(WRITE "${settings}" "set(SOURCE_DIR [[${tree}]])\nset(BINARY_DIR [[${build}]])\n"
                         "set(BASE_FILES core/Log.h core/Log.cpp)\nset(QT_INCLUDE_DIRS [[${QT_INCLUDE_DIRS}]])\n"
                         "set(HOST_ONLY_RULE ON)\n")
set(qt_flags "")
foreach(dir IN LISTS QT_INCLUDE_DIRS)
  list(APPEND qt_flags -isystem ${dir})
endforeach()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# Compiles `file` (with `text`) as an object of `layer`; sets rc, faults, output.
function(compile layer file text)
  file(WRITE "${tree}/${file}" "${text}\n")
  set(object "${build}/case.o")
  file(REMOVE "${object}")
  execute_process(
    COMMAND sh ${LAUNCHER} ${CMAKE_COMMAND} ${settings} ${layer} --
            ${CXX} -std=c++17 -fPIC -I${tree} -I${build} ${qt_flags}
            -MD -MT ${object} -MF ${object}.d -o ${object} -c ${tree}/${file}
    WORKING_DIRECTORY "${build}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "[^\n]+: reads [^\n]+" faults "${out}${err}")
  set(rc ${rc} PARENT_SCOPE)
  set(faults "${faults}" PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
  set(object_left OFF)
  if(EXISTS "${object}")
    set(object_left ON)
  endif()
  set(object_left ${object_left} PARENT_SCOPE)
  string(FIND "${file}" "Bad" bad)
  if(NOT bad EQUAL -1)
    file(REMOVE "${tree}/${file}")
  endif()
endfunction()

set(cases ${bad_cases})
while(cases)
  list(POP_FRONT cases layer file text expected)
  compile(${layer} "${file}" "${text}")
  if(rc EQUAL 0)
    fail("${file} (${layer}) with `${text}` passes")
  elseif(NOT faults STREQUAL expected)
    fail("${file} (${layer}) with `${text}`:\n    expected: ${expected}\n    reported: ${faults}\n${output}")
  elseif(object_left)
    fail("${file} (${layer}) with `${text}` leaves its object behind")
  endif()
endwhile()

set(cases ${good_cases})
while(cases)
  list(POP_FRONT cases layer file text)
  compile(${layer} "${file}" "${text}")
  if(NOT rc EQUAL 0 OR faults OR NOT object_left)
    fail("${file} (${layer}) with `${text}` is refused (exit ${rc}):\n${output}")
  endif()
endwhile()

file(REMOVE_RECURSE "${tree}")
if(failures)
  message(FATAL_ERROR "Dependency layering check:\n${failures}")
endif()
