# cmake -DARCHIVE=... -DSHA512=... -DDESTINATION=... -DSTAMP=... -P ruffle_unpack.cmake
# Checks the Ruffle archive and unpacks what the player uses into DESTINATION:
# ruffle.js, its core chunks, the WebAssembly modules and the licences.
file(SHA512 ${ARCHIVE} actual)
if(NOT actual STREQUAL SHA512)
    message(FATAL_ERROR "${ARCHIVE} does not match the sha512 recorded in "
        "third_party/ruffle/ruffle.lock: the file was changed. Delete it and run "
        "scripts/fetch-ruffle again.")
endif()
set(scratch ${DESTINATION}.unpack)
file(REMOVE_RECURSE ${scratch} ${DESTINATION})
file(ARCHIVE_EXTRACT INPUT ${ARCHIVE} DESTINATION ${scratch})
file(GLOB wanted LIST_DIRECTORIES false
    ${scratch}/package/ruffle.js ${scratch}/package/core.ruffle.*.js ${scratch}/package/*.wasm
    ${scratch}/package/LICENSE_MIT ${scratch}/package/LICENSE_APACHE)
if(NOT EXISTS ${scratch}/package/ruffle.js OR NOT EXISTS ${scratch}/package/LICENSE_MIT)
    message(FATAL_ERROR "${ARCHIVE} holds no ruffle.js or no licence: not a Ruffle web package")
endif()
file(MAKE_DIRECTORY ${DESTINATION})
file(COPY ${wanted} DESTINATION ${DESTINATION}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE ${scratch})
file(TOUCH ${STAMP})
