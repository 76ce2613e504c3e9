# Installation layout and the Debian packages (tools/package.sh builds them).
#
# Two packages, so that a server running the service pulls no GUI libraries:
#   relayerd  the headless service, its systemd unit, /etc/default/relayerd,
#             relayerd(8), relayerd.json(5), the documents and examples
#   relayer   the desktop program, its menu entry, icon and relayer(1)
# Their dependencies come from the binaries (dpkg-shlibdeps), never by hand.
#
# `cmake --install <build> --prefix /usr/local` installs the same files from
# source; the unit's ExecStart follows the prefix.

include(GNUInstallDirs)

option(RELAYER_PACKAGING "Require what the Debian packages need (go-md2man, packaging/changelog \
for this version)" OFF)

# Debian's permissions whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
# The newest changelog entry names the package version (upstream-revision)
# and gives the date of the manual pages.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_signature REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH "\\(([^)-]+)-([^)]+)\\)" _ "${changelog_top}")
set(changelog_upstream "${CMAKE_MATCH_1}")
set(RELAYER_DEBIAN_REVISION "${CMAKE_MATCH_2}")
if(NOT changelog_upstream STREQUAL PROJECT_VERSION)
  set(message "packaging/changelog has no entry for version ${PROJECT_VERSION} (newest: \
${changelog_upstream}): add one before packaging")
  if(RELAYER_PACKAGING)
    message(FATAL_ERROR "${message}")
  endif()
  set(RELAYER_DEBIAN_REVISION 0)
endif()
string(REGEX MATCH "[0-9]+ ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])" _ "${changelog_signature}")
set(RELAYER_MAN_DATE "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")

set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_out})

# Manual pages: Markdown in docs/man/, turned into roff by go-md2man.
if(RELAYER_PACKAGING)
  find_program(GO_MD2MAN go-md2man REQUIRED)
else()
  find_program(GO_MD2MAN go-md2man)
endif()
find_program(GZIP_PROGRAM gzip)
set(relayer_docs)
if(GO_MD2MAN AND GZIP_PROGRAM)
  # <name>.<section>: the program, the service, the service's files.
  foreach(page relayer.1 relayerd.8 relayerd.json.5)
    set(source ${packaging_out}/${page}.md)
    configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.md ${source} @ONLY)
    add_custom_command(OUTPUT ${packaging_out}/${page}.gz
      COMMAND ${GO_MD2MAN} -in ${source} -out ${packaging_out}/${page}
      COMMAND ${GZIP_PROGRAM} -9nf ${packaging_out}/${page}
      DEPENDS ${source}
      COMMENT "Manual page ${page}"
      VERBATIM)
    list(APPEND relayer_docs ${packaging_out}/${page}.gz)
  endforeach()
else()
  message(STATUS "go-md2man not found: no manual pages (apt-get install go-md2man)")
endif()
if(GZIP_PROGRAM)
  add_custom_command(OUTPUT ${packaging_out}/changelog.Debian.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > changelog.Debian.gz
    WORKING_DIRECTORY ${packaging_out}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
    COMMENT "Debian changelog"
    VERBATIM)
  list(APPEND relayer_docs ${packaging_out}/changelog.Debian.gz)
endif()
add_custom_target(relayer_docs ALL DEPENDS ${relayer_docs})

set(RELAYER_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
# /etc/default/relayerd for the prefix /usr, <prefix>/etc/default/relayerd otherwise.
set(RELAYER_DEFAULTS_FILE ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/relayerd)
configure_file(${CMAKE_SOURCE_DIR}/packaging/relayerd.service.in ${packaging_out}/relayerd.service @ONLY)
# systemd reads /lib/systemd/system on Debian and <prefix>/lib/systemd/system for other prefixes.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(default_unit_dir /lib/systemd/system)
else()
  set(default_unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(RELAYER_SYSTEMD_UNIT_DIR ${default_unit_dir} CACHE PATH "Where relayerd.service is installed")

# The service.
if(TARGET relayerd)
  install(TARGETS relayerd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT relayerd)
  install(FILES ${packaging_out}/relayerd.service DESTINATION ${RELAYER_SYSTEMD_UNIT_DIR} COMPONENT relayerd)
  # A conffile of the package (packaging/relayerd-scripts/conffiles).
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/relayerd.default
    DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default RENAME relayerd COMPONENT relayerd)
  if(GO_MD2MAN)
    install(FILES ${packaging_out}/relayerd.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT relayerd)
    install(FILES ${packaging_out}/relayerd.json.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5
      COMPONENT relayerd)
  endif()
  # What an administrator reads first: how to start, the configuration and
  # metrics references, and examples to copy.
  set(relayerd_doc ${CMAKE_INSTALL_DATADIR}/doc/relayerd)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/README.Debian ${CMAKE_SOURCE_DIR}/docs/configuration.md
    ${CMAKE_SOURCE_DIR}/docs/metrics.md ${CMAKE_SOURCE_DIR}/docs/surgard.md
    DESTINATION ${relayerd_doc} COMPONENT relayerd)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/data ${CMAKE_SOURCE_DIR}/examples/prometheus
    DESTINATION ${relayerd_doc}/examples COMPONENT relayerd)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/config.schema.json DESTINATION ${relayerd_doc}/examples
    COMPONENT relayerd)
endif()

# The desktop program.
if(TARGET relayer)
  install(TARGETS relayer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT relayer)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/relayer.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT relayer)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/drawings/relayer.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT relayer)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/relayer.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT relayer)
  if(GO_MD2MAN)
    install(FILES ${packaging_out}/relayer.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT relayer)
  endif()
endif()

# Each package carries its own copy of the licence terms and the changelog.
foreach(component relayer relayerd)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
  if(GZIP_PROGRAM)
    install(FILES ${packaging_out}/changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME relayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Relayer maintainers <maintainers@users.noreply.c-seed-ece0bc1b.example>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL relayer relayerd)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${RELAYER_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RELAYERD_PACKAGE_NAME relayerd)
set(CPACK_DEBIAN_RELAYERD_DESCRIPTION "relay of alarm events to a monitoring station (service)
relayerd runs the relayers of Relayer without a window, as a systemd
service. Each relayer listens on inputs (COM port, TCP, UDP), reads Surgard
lines and SIA DC-09 ADM-CID messages (plain or AES encrypted), forwards every
event over its output in the form the station expects, waits for the
station's receipt and only then answers the device.

The unit relayerd.service runs as a dynamic user with /var/lib/relayer as its
data directory; it is not enabled on installation.")
set(CPACK_DEBIAN_RELAYERD_PACKAGE_CONTROL_EXTRA
  "${CMAKE_SOURCE_DIR}/packaging/relayerd-scripts/postinst;\
${CMAKE_SOURCE_DIR}/packaging/relayerd-scripts/prerm;\
${CMAKE_SOURCE_DIR}/packaging/relayerd-scripts/postrm;\
${CMAKE_SOURCE_DIR}/packaging/relayerd-scripts/conffiles")

set(CPACK_DEBIAN_RELAYER_PACKAGE_NAME relayer)
set(CPACK_DEBIAN_RELAYER_DESCRIPTION "relay of alarm events to a monitoring station (desktop)
Relayer forwards alarm events from control panels, receivers and other
monitoring software to the receiver of a monitoring station, over COM ports,
TCP and UDP, in the Surgard and SIA DC-09 (Contact ID) protocols.

This package holds the desktop program: operators log in, set up relayers,
edit event-code replacement tables and watch a live journal of the traffic.")

include(CPack)
