# Install rules (GNUInstallDirs) and the .deb (CPack) for the programs.
include(GNUInstallDirs)

# The homepage and the AppStream id follow the support site: www.maker.tld
# gives tld.maker.bms_tool (hyphens are not allowed in id parts).
set(BMS_HOMEPAGE "https://${BMS_SUPPORT_SITE}")
string(REGEX REPLACE "^www\\." "" bms_site "${BMS_SUPPORT_SITE}")
string(REPLACE "-" "_" bms_site "${bms_site}")
string(REPLACE "." ";" bms_labels "${bms_site}")
list(REVERSE bms_labels)
list(JOIN bms_labels "." bms_site_reversed)
set(BMS_APPSTREAM_ID "${bms_site_reversed}.bms_tool")
# SOURCE_DATE_EPOCH, where set, keeps the dates reproducible.
string(TIMESTAMP BMS_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP BMS_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(bms_data ${CMAKE_SOURCE_DIR}/data)
set(bms_gen ${CMAKE_BINARY_DIR}/data)
configure_file(${bms_data}/metainfo.xml.in ${bms_gen}/${BMS_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${bms_data}/copyright.in ${bms_gen}/copyright @ONLY)
configure_file(${bms_data}/changelog.in ${bms_gen}/changelog @ONLY)

# Man pages from each program's own --help, remade whenever the program is;
# gzipped, as Debian installs them.
set(BMS_SUMMARY_bms-tool "battery management system debugging tool")
set(BMS_SUMMARY_bms-cli "battery management system tool for scripts and the command line")
set(BMS_SUMMARY_bms-sim "simulated battery management controller and relay server")
set(BMS_SUMMARY_bms-bridge "battery packs published to an MQTT broker")
set(bms_generated ${bms_gen}/changelog.gz)
add_custom_command(OUTPUT ${bms_gen}/changelog.gz
  COMMAND gzip -9nc ${bms_gen}/changelog > ${bms_gen}/changelog.gz
  DEPENDS ${bms_gen}/changelog VERBATIM)
foreach(program bms-tool bms-cli bms-sim bms-bridge)
  add_custom_command(OUTPUT ${bms_gen}/${program}.1.gz
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
      sh ${CMAKE_SOURCE_DIR}/scripts/man-page.sh $<TARGET_FILE:${program}> "${BMS_SUMMARY_${program}}"
      ${PROJECT_VERSION} ${bms_gen}/${program}.1
    COMMAND gzip -9nf ${bms_gen}/${program}.1
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/scripts/man-page.sh VERBATIM)
  list(APPEND bms_generated ${bms_gen}/${program}.1.gz)
  install(FILES ${bms_gen}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(bms_install_data ALL DEPENDS ${bms_generated})

install(TARGETS bms-tool bms-cli bms-sim bms-bridge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${bms_data}/bms-tool.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${bms_gen}/${BMS_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${bms_data}/icons/bms-tool.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${bms_data}/icons/bms-tool-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME bms-tool.png)
endforeach()
install(FILES ${bms_gen}/copyright ${bms_gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bms-tool)
# The bridge's unit where Debian keeps units, and a configuration to start from.
install(FILES ${CMAKE_SOURCE_DIR}/bridge/bms-bridge.service DESTINATION /lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/bridge/bms-bridge.example.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bms-tool/examples RENAME bms-bridge.json)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bms-tool)
set(CPACK_PACKAGE_VERSION "${BMS_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "${BMS_MAKER_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "debugging tool for battery management systems")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BMS_MAKER_NAME} <${BMS_MAKER_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BMS_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese captions need a CJK font; any will do.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
# The synopsis comes from the summary above; this is the text under it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "bms-tool connects to a battery management system over a serial port or\n"
  "TCP, shows the cell voltages, temperatures and alarms live, reads and\n"
  "writes the parameters and calibrates the cell boards. The package also\n"
  "holds bms-cli, the same for scripts, bms-sim, a simulated controller, and\n"
  "bms-bridge, a service publishing packs to an MQTT broker.")
include(CPack)
