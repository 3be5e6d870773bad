# Hardening of the release build, as Debian builds its packages
# (dpkg-buildflags with hardening=+all): fortified C library calls, stack
# protector, full RELRO with immediate binding, position-independent
# executables and format-string checks. Source paths are mapped to "." so
# that the binary does not depend on where the tree was built. The .comment
# section is removed when the program is installed (packaging.cmake).
#
# On by default for Release builds on Linux without sanitizers; the option
# lets a benchmark build compare the two.
set(spikewatch_hardening_default OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT WIN32 AND NOT SPIKEWATCH_SANITIZE AND NOT SPIKEWATCH_FUZZ
   AND NOT SPIKEWATCH_TSAN)
  set(spikewatch_hardening_default ON)
endif()
option(SPIKEWATCH_HARDENING "Build with the distribution's hardening flags (default: on for Release)"
       ${spikewatch_hardening_default})

if(SPIKEWATCH_HARDENING)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong
                      -Wformat -Werror=format-security -Wdate-time
                      -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
