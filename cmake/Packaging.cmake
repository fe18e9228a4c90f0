# Installing and packaging: what goes beside the programs (links into the program folder, manual
# pages, the Debian notes, the Windows read-me) and CPack's Debian package (Linux) or
# program-folder archive (Windows). The programs' own install rules sit with their targets.

set(kz_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(kz_staged ${CMAKE_BINARY_DIR}/packaging)

if(WIN32)
  configure_file(${kz_packaging}/windows/README.txt.in ${kz_staged}/README.txt @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES ${kz_staged}/README.txt DESTINATION ${KZ_INSTALL_PROGRAM_DIR})
else()
  # Relative links, so that the installed tree still works when it is moved or unpacked
  # elsewhere; the programs find their folder through the link's target.
  file(MAKE_DIRECTORY ${kz_staged}/bin)
  foreach(program kzcheck kzpeer)
    file(CREATE_LINK ../${KZ_INSTALL_PROGRAM_DIR}/${program} ${kz_staged}/bin/${program} SYMBOLIC)
    install(FILES ${kz_staged}/bin/${program} DESTINATION bin)
  endforeach()

  # Debian wants its notes compressed without a time stamp, so that rebuilds are identical.
  find_program(KZ_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${kz_staged}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${kz_packaging}/debian/changelog ${kz_staged}/changelog
    COMMAND ${KZ_GZIP} -9nf ${kz_staged}/changelog
    DEPENDS ${kz_packaging}/debian/changelog
    VERBATIM)
  set(kz_staged_files ${kz_staged}/changelog.gz)

  # The manual pages come from the programs' own --help and --version, with the sections --help
  # has no room for; the cross build cannot run its programs and ships none.
  find_program(KZ_HELP2MAN help2man)
  if(KZ_HELP2MAN)
    foreach(program kzcheck kzpeer)
      set(page ${kz_staged}/${program}.1)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${KZ_HELP2MAN} --no-info --include=${kz_packaging}/man/${program}.h2m
                --output=${page} $<TARGET_FILE:${program}>
        COMMAND ${KZ_GZIP} -9nf ${page}
        DEPENDS ${program} ${kz_packaging}/man/${program}.h2m
        VERBATIM)
      list(APPEND kz_man_pages ${page}.gz)
    endforeach()
    install(FILES ${kz_man_pages} DESTINATION share/man/man1)
    list(APPEND kz_staged_files ${kz_man_pages})
  else()
    message(STATUS "help2man not found: the manual pages are not built or installed")
  endif()
  add_custom_target(kz_packaging_files ALL DEPENDS ${kz_staged_files})
  install(FILES ${kz_packaging}/debian/copyright ${kz_staged}/changelog.gz
    DESTINATION share/doc/kzimgrepair)
endif()

set(KZ_PACKAGE_CONTACT "KZImgRepair maintainers <maintainers@kzimgrepair.example>"
  CACHE STRING "Maintainer named by the packages")
set(CPACK_PACKAGE_NAME KZImgRepair)
set(CPACK_PACKAGE_VENDOR KZImgRepair)
set(CPACK_PACKAGE_CONTACT ${KZ_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair service for damaged JPEG and GIF pictures")
# Debian shows the description as it is written: lines of at most 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "KZImgRepair checks pictures for damage and repairs them: a GIF is cut after\n"
  "its last complete frame, a JPEG is rescued from an intact picture embedded in\n"
  "it (a camera's thumbnail or preview), enlarged by the enhancement library\n"
  "when small. The service is started by a controlling application and lives as\n"
  "long as it runs; kzpeer plays that application, and kzcheck checks and\n"
  "repairs pictures from the command line without the service.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME KZImgRepair-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_NAME kzimgrepair)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The run-time dependencies are read from the binaries by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
