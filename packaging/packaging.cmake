# Install rules and packages of spikewatch, included at the end of the
# top-level CMakeLists.txt once the spikewatch target exists (on Windows by
# the win32 build as well). `cmake --install` lays the program out for a
# system prefix; `cpack` turns that layout into a Debian package on Linux and
# into a zip on Windows. It may be included from any directory.
include(GNUInstallDirs)

# The maintainer of the packages, "Name <address>". Left empty, it is worked
# out at every configure: the Debian tools' own settings DEBFULLNAME and
# DEBEMAIL (or EMAIL), else the git identity of the source tree, else the
# project's name with a placeholder address (and a warning).
set(SPIKEWATCH_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer named in the packages (empty: DEBFULLNAME/DEBEMAIL, then git)")
set(spikewatch_maintainer "${SPIKEWATCH_PACKAGE_MAINTAINER}")
if(spikewatch_maintainer STREQUAL "")
  set(maint_name "$ENV{DEBFULLNAME}")
  set(maint_email "$ENV{DEBEMAIL}")
  if(maint_email STREQUAL "")
    set(maint_email "$ENV{EMAIL}")
  endif()
  find_program(SPIKEWATCH_GIT git)
  foreach(field name email)
    if(SPIKEWATCH_GIT AND maint_${field} STREQUAL "")
      execute_process(COMMAND ${SPIKEWATCH_GIT} config user.${field} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE maint_${field} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endforeach()
  if(maint_name STREQUAL "" OR maint_email STREQUAL "")
    message(WARNING "No maintainer set (SPIKEWATCH_PACKAGE_MAINTAINER, DEBFULLNAME and DEBEMAIL, or git user.name "
                    "and user.email): the packages name a placeholder")
    set(maint_name "spikewatch developers")
    set(maint_email "spikewatch@example.org")
  endif()
  set(spikewatch_maintainer "${maint_name} <${maint_email}>")
endif()

# This version's release: the changelog's entry and the AppStream release.
set(spikewatch_release_time "Tue, 22 Dec 2026 06:00:00 +0000")
set(spikewatch_release_date "2026-12-22")
# The AppStream component id; the metainfo file is named after it.
set(spikewatch_appstream_id "org.fernkit.spikewatch")

if(WIN32)
  include(${PROJECT_SOURCE_DIR}/win32/zip.cmake)  # the zip's files
else()
  install(TARGETS spikewatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compilers' version strings (.comment) serve no one at run time;
  # removed after the strip, as Debian's dh_strip does.
  if(CMAKE_OBJCOPY)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/spikewatch\"
                  RESULT_VARIABLE objcopy_status)
                  if(NOT objcopy_status EQUAL 0)
                    message(FATAL_ERROR \"objcopy could not remove .comment from spikewatch\")
                  endif()")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/spikewatch.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The copyright file names the maintainer as the upstream contact.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/doc/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # AppStream metadata, so that software centres list the program.
  set(metainfo ${PROJECT_BINARY_DIR}/metainfo/${spikewatch_appstream_id}.metainfo.xml)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/spikewatch.metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The system service, installed but not enabled: a systemd unit and, for
  # systems without systemd, an init script; and the rotation of its two
  # logs. Both name the program by its installed path, which only the
  # install knows: cpack installs under /usr whatever prefix the build was
  # configured with. Init scripts and logrotate snippets count only in /etc.
  install(CODE "set(bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    foreach(file spikewatch.service spikewatch.init)
      configure_file(\"${PROJECT_SOURCE_DIR}/packaging/\${file}.in\" \"${PROJECT_BINARY_DIR}/service/\${file}\" @ONLY)
    endforeach()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
         FILES \"${PROJECT_BINARY_DIR}/service/spikewatch.service\")
    file(INSTALL DESTINATION /etc/init.d TYPE PROGRAM RENAME spikewatch
         FILES \"${PROJECT_BINARY_DIR}/service/spikewatch.init\")")
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/spikewatch.logrotate DESTINATION /etc/logrotate.d RENAME spikewatch)

  # The desktop entry's icon: the window's own icon, written as PNG files of
  # the freedesktop theme (hicolor/NxN/apps/spikewatch.png) by make_icons, in
  # the window's sizes and the larger ones software centres show.
  # The painter is core code: the tool links the core library and the PNG
  # writer's header, not the window half.
  add_executable(spikewatch_icons ${PROJECT_SOURCE_DIR}/packaging/make_icons.cpp)
  target_include_directories(spikewatch_icons PRIVATE ${PROJECT_SOURCE_DIR}/toolkit)
  target_link_libraries(spikewatch_icons PRIVATE spikewatch_logic)
  set(icon_dir ${PROJECT_BINARY_DIR}/icons)
  set(icon_sizes 16 32 48 64 128 256)
  set(icon_files)
  foreach(size ${icon_sizes})
    list(APPEND icon_files ${icon_dir}/hicolor/${size}x${size}/apps/spikewatch.png)
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND spikewatch_icons ${icon_dir} ${icon_sizes}
    DEPENDS spikewatch_icons
    VERBATIM)
  add_custom_target(spikewatch_icon_files ALL DEPENDS ${icon_files})
  install(DIRECTORY ${icon_dir}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

  # Debian ships manual pages and changelogs compressed; -n leaves name and
  # time out of the gzip header, so the package is the same from build to build.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
  find_program(SPIKEWATCH_GZIP gzip)
  if(SPIKEWATCH_GZIP)
    set(man_gz ${PROJECT_BINARY_DIR}/man/spikewatch.1.gz)
    add_custom_command(OUTPUT ${man_gz}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/spikewatch.1
              ${PROJECT_BINARY_DIR}/man/spikewatch.1
      COMMAND ${SPIKEWATCH_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/spikewatch.1
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/spikewatch.1
      VERBATIM)
    set(changelog_gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
    add_custom_command(OUTPUT ${changelog_gz}
      COMMAND ${SPIKEWATCH_GZIP} -9nkf ${PROJECT_BINARY_DIR}/doc/changelog
      DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog
      VERBATIM)
    add_custom_target(spikewatch_man ALL DEPENDS ${man_gz} ${changelog_gz})
    install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/spikewatch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_BINARY_DIR}/doc/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()

set(CPACK_PACKAGE_NAME spikewatch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "spikewatch developers")
set(CPACK_PACKAGE_CONTACT ${spikewatch_maintainer})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CPU usage monitor that names the processes behind each burst")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "spikewatch samples the machine's total CPU usage every half second, plots\n"
  "it against a threshold and detects bursts: runs of samples at or above the\n"
  "threshold. For every burst it prints one report line on the console naming\n"
  "the processes that gained the most CPU ticks while it lasted.\n"
  "\n"
  "It is a small X11 program with its own toolkit; it can also log the CPU\n"
  "counters to a CSV file and capture its window as a PNG image. Without a\n"
  "window it watches servers too: the package installs a systemd service,\n"
  "not enabled, that writes every burst to the journal and to a JSON Lines\n"
  "file.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build/")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME spikewatch-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME spikewatch-${PROJECT_VERSION}-win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  # Reproducible: cpack gives every file of the package the time
  # SOURCE_DATE_EPOCH, which source_date_epoch.cmake fills in when it is unset.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/source_date_epoch.cmake)
  set(CPACK_SPIKEWATCH_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  find_program(SPIKEWATCH_GIT git)
  set(CPACK_SPIKEWATCH_GIT "${SPIKEWATCH_GIT}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # spikewatch_1.0.0_amd64.deb
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${spikewatch_maintainer})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The maintainer scripts of the service (no enabling, no start; stopped on
  # removal, its links and logs gone on purge) and the logrotate snippet as
  # a configuration file the administrator may change.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/deb/postinst ${PROJECT_SOURCE_DIR}/packaging/deb/prerm
      ${PROJECT_SOURCE_DIR}/packaging/deb/postrm ${PROJECT_SOURCE_DIR}/packaging/deb/conffiles)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # dpkg-shlibdeps derives Depends from the libraries the binary really links
  # (libx11-6, libstdc++6, libgcc-s1, libc6) with their minimum versions.
  find_program(SPIKEWATCH_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(SPIKEWATCH_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libx11-6")
  endif()
endif()
include(CPack)
