# The processor emulator, Unicorn 2.1 or newer: the system's (Debian 13's libunicorn-dev) or the
# one scripts/install-unicorn builds from Debian's source into a private prefix, which is looked
# for where that script puts it (its --prefix), so a plain configure finds it too.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(noise_unicorn_default "$ENV{XDG_CACHE_HOME}/noise-vpc/unicorn")
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(noise_unicorn_default "$ENV{HOME}/.cache/noise-vpc/unicorn")
else()
  set(noise_unicorn_default "${CMAKE_CURRENT_LIST_DIR}/../build/deps/unicorn")
endif()
# A cache entry, so that -DNOISE_UNICORN_PREFIX=... names another prefix.
set(NOISE_UNICORN_PREFIX "${noise_unicorn_default}" CACHE PATH "Private prefix of the processor emulator")
if(EXISTS "${NOISE_UNICORN_PREFIX}/lib/pkgconfig/unicorn.pc")
  list(PREPEND CMAKE_PREFIX_PATH "${NOISE_UNICORN_PREFIX}")
endif()
# pkg-config's answer and the library find_library took for it stay in the cache: a folder first
# configured with an older engine, or with another prefix, would link that one. Asked again at
# every configure (one pkg-config call), it is the library of the version found now.
unset(__pkg_config_checked_UNICORN CACHE)
unset(pkgcfg_lib_UNICORN_unicorn CACHE)
pkg_check_modules(UNICORN IMPORTED_TARGET GLOBAL unicorn>=2.1)
if(NOT UNICORN_FOUND)
  message(FATAL_ERROR "No Unicorn 2.1 or newer, neither the system's nor in ${NOISE_UNICORN_PREFIX}: "
                      "scripts/install-deps builds one from Debian's source")
endif()
message(STATUS "Processor emulator: Unicorn ${UNICORN_VERSION} (${UNICORN_LIBDIR})")
