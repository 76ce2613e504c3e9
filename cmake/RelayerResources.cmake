# Pictures and the compiled translation catalogue, built into every program
# and test that links relayer_ui.
find_package(Qt5 5.15 REQUIRED COMPONENTS LinguistTools)

# The catalogue: lrelease at build time, embedded as :/i18n/Relayer_ru_RU.qm.
set(RELAYER_TS_FILES ${CMAKE_SOURCE_DIR}/resources/i18n/Relayer_ru_RU.ts)
set(RELAYER_I18N_DIR ${CMAKE_BINARY_DIR}/i18n)
set_source_files_properties(${RELAYER_TS_FILES} PROPERTIES OUTPUT_LOCATION ${RELAYER_I18N_DIR})
qt5_add_translation(RELAYER_QM_FILES ${RELAYER_TS_FILES})
set(RELAYER_I18N_QRC ${RELAYER_I18N_DIR}/i18n.qrc)
file(WRITE ${RELAYER_I18N_QRC}.in "<RCC><qresource prefix=\"/i18n\">\n")
foreach(qm ${RELAYER_QM_FILES})
  get_filename_component(qm_name ${qm} NAME)
  file(APPEND ${RELAYER_I18N_QRC}.in "<file>${qm_name}</file>\n")
endforeach()
file(APPEND ${RELAYER_I18N_QRC}.in "</qresource></RCC>\n")
configure_file(${RELAYER_I18N_QRC}.in ${RELAYER_I18N_QRC} COPYONLY)

file(GLOB RELAYER_QRC_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.qrc)
qt5_add_resources(RELAYER_RESOURCE_SOURCES ${RELAYER_QRC_FILES} ${RELAYER_I18N_QRC})
# An object library handed to every consumer as sources: resource initializers
# in a static library would be dropped by the linker, nothing refers to them.
add_library(relayer_resources OBJECT ${RELAYER_RESOURCE_SOURCES} ${RELAYER_QM_FILES})
set_target_properties(relayer_resources PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_link_libraries(relayer_resources PRIVATE Qt5::Core)
target_sources(relayer_ui INTERFACE $<TARGET_OBJECTS:relayer_resources>)
add_dependencies(relayer_ui relayer_resources)

# `cmake --build build --target relayer_lupdate` brings the catalogue in step
# with the sources and forms; new texts arrive unfinished until translated.
add_custom_target(relayer_lupdate
  COMMAND Qt5::lupdate -no-obsolete -locations none -extensions cpp,h,ui
          app ui storage core protocol transport -ts ${RELAYER_TS_FILES}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Updating the translation catalogue"
  VERBATIM)
