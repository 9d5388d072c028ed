# cpack -G DEB: tolvane_VERSION_ARCH.deb, laid out as Debian's own packages are: binaries
# stripped, man pages and changelog gzipped, a machine-readable copyright file.
set(TOLVANE_MAINTAINER "Tolvane maintainers <maintainers@users.noreply.c-seed-44b1fbd5.example>"
    CACHE STRING "The package's maintainer, as \"Name <address>\"")

# The changelog's date is the build's, or SOURCE_DATE_EPOCH's for a reproducible build.
string(TIMESTAMP TOLVANE_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${changelog} @ONLY)
if(GZIP)
    add_custom_command(OUTPUT ${changelog}.gz
        COMMAND ${GZIP} -9nkf ${changelog}
        DEPENDS ${changelog}
        COMMENT "Package changelog")
    add_custom_target(package_changelog ALL DEPENDS ${changelog}.gz)
    install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_CONTACT "${TOLVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recover Atari 8-bit cassette tapes from audio recordings")
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvane reads a WAV recording of an Atari 8-bit cassette tape and
writes a cassette image (.cas) that emulators load and a hex listing of every
record with its checksum verdict.

Its companions restore noisy, worn, clipped, fast, slow or wobbling recordings
in any format libsndfile reads, with a report page of the whole tape
(tolvane-prep), convert whole collections in parallel (tolvane-batch), write
recordings from images or files (tolvane-encode), and list images, extract
their files, merge takes and list BASIC programs (tolvane-cas).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps (dpkg-dev) finds the libraries and their versions, as for Debian's packages.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libsndfile1, libsamplerate0")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
