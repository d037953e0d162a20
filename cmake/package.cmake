# The Debian package: cpack -G DEB in a release tree (scripts/package).
# Library dependencies are computed by dpkg-shlibdeps; what no ELF file names
# is listed by hand below.

set(CPACK_PACKAGE_NAME kivo-live)
set(CPACK_PACKAGE_VENDOR "The Kivo team")
set(CPACK_PACKAGE_CONTACT "The Kivo team <team@kivo.test>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live room browser for a streaming site")
set(CPACK_PACKAGE_DESCRIPTION
    "Kivo Live downloads a live-streaming site's home page, lists every room
featured on it (ordinal, room name, player address) in a small window, and
plays a chosen room in a second window with an embedded web browser.

The package also holds kivo-rooms, which prints the same rows for scripts
(tab-separated text or JSON), and kivo-demo-site, a local stand-in for the
site that both programs reach through http_proxy.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The web engine runs pages in a helper process that its library does not
# depend on; the room names need a font with Chinese characters.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-wqy-zenhei | fonts-noto-cjk | fonts-wqy-microhei, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jq")

include(CPack)
