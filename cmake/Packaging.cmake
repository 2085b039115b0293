# What `cmake --install` and the Debian package (`cpack -G DEB` in the build
# folder) put on a system: the stripped program, its gzipped manual page, the
# systemd units for one daily backup per server, the runner they start (the
# backup, retention, metrics, pings), the account they run as, and the bash completion. Paths are relative to the prefix (/usr in the package,
# /usr/local by default), where systemd and bash-completion look for them too.

set(REMOTE_BACKUP_MAINTAINER "remote-backup maintainers <maintainers@users.noreply.c-seed-64b62f3a.example>")
set(packaging_dir ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/remote-backup)

# Compressed without a name or time stamp, so the package is reproducible.
function(add_gzipped_file target source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

add_gzipped_file(manual_page ${CMAKE_CURRENT_SOURCE_DIR}/doc/remote-backup.1
                 ${CMAKE_CURRENT_BINARY_DIR}/remote-backup.1.gz)
configure_file(${packaging_dir}/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_gzipped_file(package_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog
                 ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

install(TARGETS remote-backup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/remote-backup.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_dir}/bash-completion/remote-backup DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(TARGETS run-instance RUNTIME DESTINATION lib/remote-backup)
install(FILES ${packaging_dir}/systemd/remote-backup@.timer DESTINATION lib/systemd/system)
install(FILES ${packaging_dir}/systemd/remote-backup.sysusers DESTINATION lib/sysusers.d RENAME remote-backup.conf)
install(FILES ${packaging_dir}/systemd/remote-backup.tmpfiles DESTINATION lib/tmpfiles.d RENAME remote-backup.conf)
install(FILES ${packaging_dir}/systemd/nas.conf DESTINATION ${doc_dir}/examples)
install(FILES ${packaging_dir}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir})
# The service names its runner by its installed path, known
# only at install time (cpack installs with the package's prefix).
install(CODE "
  set(service_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  file(READ \"${packaging_dir}/systemd/remote-backup@.service\" service)
  string(REPLACE \"=/usr/lib/remote-backup/\" \"=\${CMAKE_INSTALL_PREFIX}/lib/remote-backup/\" service \"\${service}\")
  message(STATUS \"Installing: \${service_dir}/remote-backup@.service\")
  file(WRITE \"\${service_dir}/remote-backup@.service\" \"\${service}\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME remote-backup)
set(CPACK_PACKAGE_CONTACT ${REMOTE_BACKUP_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "back up a remote folder over SSH into a local archive
remote-backup makes a local backup of a folder that lives on a server reachable
over SSH. One run opens one SSH connection, has the server pack the folder into
a gzip-compressed tar archive in its /tmp, downloads it with the SCP protocol
over the same connection into a local folder, removes it from the server and
closes the connection. Every step is a time-stamped log record in French on
standard error, and the exit status tells a failed backup from a good one.
.
The package also ships systemd units for one daily backup per server
(remote-backup@.timer), whose runner keeps archives by count and by the
calendar, writes a metrics file for Prometheus' node exporter and pings a
healthchecks-style URL, and bash completion for the options.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ssh-keygen and ssh-keyscan serve the units' set-up; the tool speaks SSH
# through libssh and never runs them, and the key may be made elsewhere.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS openssh-client)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_dir}/debian/postinst ${packaging_dir}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# rclone and age serve the off-site copies alone (OFFSITE=): recommended,
# since an instance without them needs neither.
if(CPACK_DEBIAN_PACKAGE_RECOMMENDS)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", ")
endif()
string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS "rclone, age")
include(CPack)
