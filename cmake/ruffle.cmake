# Ruffle, the Flash emulator the player plays movies with: unpacked from the
# archive that scripts/fetch-ruffle fetched, checked against the sha512 in
# third_party/ruffle/ruffle.lock, and installed to share/kivo-live/ruffle.
# Without it (-DKIVO_RUFFLE=OFF) everything still builds and the player says
# that it cannot play Flash movies.

option(KIVO_RUFFLE "Bundle the Ruffle Flash emulator (fetched by scripts/fetch-ruffle)" ON)
set(KIVO_RUFFLE_BUILD_DIR "")
if(NOT (KIVO_BUILD_GUI AND KIVO_RUFFLE))
    return()
endif()

set(ruffle_lock ${PROJECT_SOURCE_DIR}/third_party/ruffle/ruffle.lock)
file(STRINGS ${ruffle_lock} ruffle_version REGEX "^version=")
file(STRINGS ${ruffle_lock} ruffle_sha512 REGEX "^sha512=")
string(REPLACE "version=" "" ruffle_version "${ruffle_version}")
string(REPLACE "sha512=" "" ruffle_sha512 "${ruffle_sha512}")
set(ruffle_archive
    ${PROJECT_SOURCE_DIR}/third_party/ruffle/download/ruffle-rs-ruffle-${ruffle_version}.tgz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ruffle_lock})

if(NOT EXISTS ${ruffle_archive})
    message(FATAL_ERROR "Ruffle ${ruffle_version} is not fetched: run scripts/fetch-ruffle, "
        "or configure with -DKIVO_RUFFLE=OFF to build a player without Flash movies")
endif()
file(SHA512 ${ruffle_archive} actual_sha512)
if(NOT actual_sha512 STREQUAL ruffle_sha512)
    message(FATAL_ERROR "${ruffle_archive} does not match the sha512 recorded in ${ruffle_lock}: "
        "the file was changed or is not Ruffle ${ruffle_version}. Delete it and run "
        "scripts/fetch-ruffle again.")
endif()

# Unpacked again, and checked again, whenever the archive changes. It goes
# where the program looks beside itself, as in the installed tree
# (bin/../share/kivo-live/ruffle; the program is built in src/app), so a
# program started from the build tree plays movies without KIVO_RUFFLE_DIR.
set(KIVO_RUFFLE_BUILD_DIR ${CMAKE_BINARY_DIR}/src/share/kivo-live/ruffle)
set(ruffle_stamp ${CMAKE_BINARY_DIR}/ruffle.stamp)
add_custom_command(OUTPUT ${ruffle_stamp}
    COMMAND ${CMAKE_COMMAND} -DARCHIVE=${ruffle_archive} -DSHA512=${ruffle_sha512}
        -DDESTINATION=${KIVO_RUFFLE_BUILD_DIR} -DSTAMP=${ruffle_stamp}
        -P ${PROJECT_SOURCE_DIR}/cmake/ruffle_unpack.cmake
    DEPENDS ${ruffle_archive} ${ruffle_lock} ${PROJECT_SOURCE_DIR}/cmake/ruffle_unpack.cmake
    COMMENT "Checking and unpacking Ruffle ${ruffle_version}"
    VERBATIM)
add_custom_target(kivo_ruffle ALL DEPENDS ${ruffle_stamp})

install(DIRECTORY ${KIVO_RUFFLE_BUILD_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kivo-live/ruffle)
