# The Windows build, included by the top-level CMakeLists instead of the
# Linux one: the core, the Windows host adapters (pc/host/windows), the
# program and the unit tests. No curses, emulator or benchmarks.

# Only the DLLs Windows itself ships: the C++ and GCC runtimes go into the
# executables.
add_link_options(-static -static-libgcc -static-libstdc++)

file(GLOB KX_PC_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pc/*.cpp)
add_library(kxpc_core STATIC ${KX_PC_CORE_SOURCES})
target_include_directories(kxpc_core PUBLIC ${CMAKE_SOURCE_DIR})

# The Windows host adapters: the wait, the console, the COM ports, the
# file names, the console-control events; and what every host shares: the
# plain DOS screen's bytes, outside text made printable, the session file,
# its recorder and key replay, the message catalogue.
file(GLOB KX_PC_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pc/host/windows/*.cpp)
foreach(shared batched_display plain_screen run_steps text_table printable session_file session_recorder session_taps observed_link key_replay message_catalogue)
  list(APPEND KX_PC_HOST_SOURCES ${CMAKE_SOURCE_DIR}/pc/host/${shared}.cpp)
endforeach()
add_library(kxpc_host STATIC ${KX_PC_HOST_SOURCES})
# SetupAPI for the names of the COM ports.
target_link_libraries(kxpc_host PUBLIC kxpc_core setupapi)

# pugixml, nlohmann-json, zlib and GeographicLib, which Debian builds for
# Linux only, compiled here from Debian's own sources:
# scripts/windows-sources.sh fetches them into the build tree and checks
# them against their .dsc checksums (a tree fetched before a library was
# added fetches again). Their own warnings are not ours to fail on.
set(KX_DEBIAN_SOURCES ${CMAKE_BINARY_DIR}/debian-sources)
if(NOT EXISTS ${KX_DEBIAN_SOURCES}/zlib/inflate.c OR NOT EXISTS ${KX_DEBIAN_SOURCES}/nlohmann-json3/include)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/windows-sources.sh ${CMAKE_BINARY_DIR} RESULT_VARIABLE kx_fetched)
  if(NOT kx_fetched EQUAL 0)
    message(FATAL_ERROR "The sources of the Debian libraries could not be fetched (scripts/windows-sources.sh)")
  endif()
endif()
add_library(pugixml STATIC ${KX_DEBIAN_SOURCES}/pugixml/src/pugixml.cpp)
target_include_directories(pugixml SYSTEM PUBLIC ${KX_DEBIAN_SOURCES}/pugixml/src)
target_compile_options(pugixml PRIVATE -w)
# nlohmann-json is headers only.
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${KX_DEBIAN_SOURCES}/nlohmann-json3/include)
# zlib, C: what inflating and deflating need, without the gz file functions.
enable_language(C)
set(kx_zlib_sources)
foreach(part adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
  list(APPEND kx_zlib_sources ${KX_DEBIAN_SOURCES}/zlib/${part}.c)
endforeach()
add_library(zlib STATIC ${kx_zlib_sources})
target_include_directories(zlib SYSTEM PUBLIC ${KX_DEBIAN_SOURCES}/zlib)
target_compile_options(zlib PRIVATE -w)
# GeographicLib's Config.h as its own build writes it: version 2.1.2, double
# precision, a static library.
function(kx_geographiclib_config)
  set(PROJECT_VERSION 2.1.2)
  set(PROJECT_VERSION_MAJOR 2)
  set(PROJECT_VERSION_MINOR 1)
  set(PROJECT_VERSION_PATCH 2)
  set(GEOGRAPHICLIB_DATA "")
  set(GEOGRAPHICLIB_HAVE_LONG_DOUBLE ON)
  set(GEOGRAPHICLIB_WORDS_BIGENDIAN OFF)
  set(GEOGRAPHICLIB_PRECISION 2)
  set(GEOGRAPHICLIB_LIB_TYPE_VAL 0)
  configure_file(${KX_DEBIAN_SOURCES}/geographiclib/include/GeographicLib/Config.h.in
    ${CMAKE_BINARY_DIR}/geographiclib/GeographicLib/Config.h)
endfunction()
kx_geographiclib_config()
add_library(GeographicLib STATIC ${KX_DEBIAN_SOURCES}/geographiclib/src/Geodesic.cpp
  ${KX_DEBIAN_SOURCES}/geographiclib/src/GeodesicLine.cpp ${KX_DEBIAN_SOURCES}/geographiclib/src/Math.cpp)
target_include_directories(GeographicLib SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/geographiclib
  ${KX_DEBIAN_SOURCES}/geographiclib/include)
target_compile_options(GeographicLib PRIVATE -w)

# The files pilots bring, as in the Linux build.
file(GLOB KX_FORMATS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/formats/*.cpp)
add_library(kxformats STATIC ${KX_FORMATS_SOURCES})
target_include_directories(kxformats PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kxformats PUBLIC pugixml nlohmann_json zlib GeographicLib)

# The program's code as a library.
file(GLOB KX_PROGRAM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/programs/*.cpp ${CMAKE_SOURCE_DIR}/programs/kxmodul/*.cpp
  ${CMAKE_SOURCE_DIR}/cli/*.cpp)
list(REMOVE_ITEM KX_PROGRAM_SOURCES ${CMAKE_SOURCE_DIR}/programs/kxmodul/main.cpp)
add_library(kxprog STATIC ${KX_PROGRAM_SOURCES})
target_include_directories(kxprog PUBLIC ${CMAKE_SOURCE_DIR}/programs ${CMAKE_SOURCE_DIR}/programs/kxmodul)
target_link_libraries(kxprog PUBLIC kxpc_host kxformats)

# The program: kxmodul.exe, and kxbrv.exe, the same program under the name
# that starts its fixed flight-data mode (a copy: no links to rely on).
add_executable(kxmodul ${CMAKE_SOURCE_DIR}/programs/kxmodul/main.cpp)
target_link_libraries(kxmodul PRIVATE kxprog)
add_custom_command(TARGET kxmodul POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kxmodul> ${CMAKE_BINARY_DIR}/kxbrv.exe)

# The English message catalogue beside the program (locale\en\LC_MESSAGES),
# where it looks first.
find_program(KX_MSGFMT msgfmt REQUIRED)
set(KX_EN_MO ${CMAKE_BINARY_DIR}/locale/en/LC_MESSAGES/kxmodul.mo)
add_custom_command(OUTPUT ${KX_EN_MO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/en/LC_MESSAGES
  COMMAND ${KX_MSGFMT} --check -o ${KX_EN_MO} ${CMAKE_SOURCE_DIR}/po/en.po
  DEPENDS ${CMAKE_SOURCE_DIR}/po/en.po
  COMMENT "English messages (po/en.po)" VERBATIM)
add_custom_target(messages ALL DEPENDS ${KX_EN_MO})

# `make windows-package`: the zip and the installer of the programs in
# package/, made by cmake/windows-package.cmake with Debian's makensis.
find_program(KX_MAKENSIS makensis)
set(KX_WINDOWS_PACKAGE_COMMAND ${CMAKE_COMMAND} -DKX_SOURCE_DIR=${CMAKE_SOURCE_DIR}
  -DKX_PROGRAMS_DIR=${CMAKE_BINARY_DIR} -DKX_VERSION=${PROJECT_VERSION} -DKX_STRIP=${CMAKE_STRIP}
  -DKX_MAKENSIS=${KX_MAKENSIS} -P ${CMAKE_SOURCE_DIR}/cmake/windows-package.cmake)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
add_custom_target(windows-package COMMAND ${KX_WINDOWS_PACKAGE_COMMAND}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  COMMENT "The zip and the installer in package/" VERBATIM)
add_dependencies(windows-package kxmodul messages)

include(CTest)
if(NOT BUILD_TESTING)
  return()
endif()

# GoogleTest from Debian's sources, built by the cross compiler. Its own
# warnings are not ours to fail on.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(KX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
add_subdirectory(${KX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Every case runs in a process of its own, as in the Linux build, so the
# program's global state never leaks from one case into the next: ctest
# lists the cases of each test program when it starts and runs them through
# Wine, in the C locale, with a Wine prefix of the build's own rather than
# the user's ~/.wine (also for the listing). scripts/wine-ctest.sh runs
# ctest here so that no Wine process fails before its program runs: under
# one persistent Wine server, with the address layout fixed.
include(GoogleTest)
function(kx_windows_test name)
  set(wine_environment "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  if(KX_WINE)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${wine_environment};${KX_WINE}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 ENVIRONMENT "LANG=C;LC_ALL=C;${wine_environment}")
endfunction()

set(KX_CORE_TEST_DIR ${CMAKE_SOURCE_DIR}/tests/core)
add_executable(pc_core_test ${KX_CORE_TEST_DIR}/bios_keyboard_test.cpp
  ${KX_CORE_TEST_DIR}/event_queue_test.cpp ${KX_CORE_TEST_DIR}/machine_core_test.cpp)
target_link_libraries(pc_core_test PRIVATE kxpc_core GTest::gtest_main)
kx_windows_test(pc_core_test)

# The program's unit tests that run on Windows, listed one by one. A case
# that checks what Windows lacks (file-size limits, POSIX permissions,
# symbolic links, FIFOs, devices such as /dev/full, removing an open file)
# skips itself there and says why. Not here:
# - flight_svg_test checks its pictures with python3 and rsvg-convert, Linux
#   programs Wine cannot start;
# - sio_pc_test drives a pseudo-terminal as COM1 (posix_openpt, poll);
# - the host adapters' tests (host_wait, key_decoder, key_replay,
#   line_marks, message_catalogue, serial_link, serial_ports, session_file,
#   terminal_input) and the instrument emulator's (emulator_*) test the
#   Linux host adapters and the emulator, which this build has not.
set(KX_WINDOWS_TESTS uart_test graphics_test stdout_text_test
  profile_test kxtaste_test dosutil_test taste_test grafik_test line_errors_test loop_test
  brv_send_test brv_send_simulation_test brv_send_upload_test brv_send_stored_test
  brv_empf_test p40druck_test dos_test kxmodul_test test_support_test
  waypoint_readers_test waypoint_conversion_test task_readers_test task_tool_test profile_section_test
  stored_reader_test)
set(KX_TEST_DIR ${CMAKE_SOURCE_DIR}/tests)
add_library(kxtestsupport STATIC ${KX_TEST_DIR}/support/test_support.cpp ${KX_TEST_DIR}/support/scripted_link.cpp)
target_include_directories(kxtestsupport PUBLIC ${KX_TEST_DIR})
target_link_libraries(kxtestsupport PUBLIC kxprog GTest::gtest)
# setenv, unsetenv and mkdtemp for the tests' scratch folders and environment.
target_compile_options(kxtestsupport PUBLIC -include ${KX_TEST_DIR}/support/windows_test_compat.h)
foreach(name ${KX_WINDOWS_TESTS})
  add_executable(${name} ${KX_TEST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE kxtestsupport GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  kx_windows_test(${name})
endforeach()

# The Windows console: the key table, checked against the terminal's key
# decoder (a pure source, built in here for the comparison).
add_executable(console_keys_test ${KX_TEST_DIR}/windows/console_keys_test.cpp ${CMAKE_SOURCE_DIR}/pc/host/key_decoder.cpp)
target_link_libraries(console_keys_test PRIVATE kxpc_host GTest::gtest_main)
kx_windows_test(console_keys_test)

# A small program on the console display and keyboard, for the tmux check
# under Wine (tests/windows/console_probe_check.py).
add_executable(console_probe ${KX_TEST_DIR}/windows/console_probe.cpp)
target_link_libraries(console_probe PRIVATE kxpc_host)
find_program(KX_TMUX tmux)
find_program(KX_PYTHON3 python3)
if(KX_TMUX AND KX_PYTHON3 AND KX_WINE)
  add_test(NAME console_probe_check COMMAND ${KX_PYTHON3} ${KX_TEST_DIR}/windows/console_probe_check.py
    $<TARGET_FILE:console_probe> ${CMAKE_BINARY_DIR}/wineprefix)
  set_tests_properties(console_probe_check PROPERTIES TIMEOUT 300 ENVIRONMENT "LANG=C;LC_ALL=C")
endif()

# The COM ports: their names (a unit test), and the link itself under Wine
# with a pseudo-terminal as the port (com_probe driven by a Python script
# playing the other end of the line).
add_executable(serial_names_test ${KX_TEST_DIR}/windows/serial_names_test.cpp)
target_link_libraries(serial_names_test PRIVATE kxpc_host GTest::gtest_main)
kx_windows_test(serial_names_test)
add_executable(com_probe ${KX_TEST_DIR}/windows/com_probe.cpp)
target_link_libraries(com_probe PRIVATE kxpc_host)
if(KX_WINE AND KX_PYTHON3)
  add_test(NAME windows_com_port
    COMMAND ${KX_PYTHON3} ${KX_TEST_DIR}/windows/test_com_port.py --probe $<TARGET_FILE:com_probe>
            --prefix ${CMAKE_BINARY_DIR}/wineprefix-com)
  set_tests_properties(windows_com_port PROPERTIES TIMEOUT 300 ENVIRONMENT "LANG=C;LC_ALL=C;WINEDEBUG=-all")
endif()

# The Windows host adapters on their own: the file names (drives,
# separators, the DOS form of the program's name) and the plain DOS screen.
add_executable(windows_host_test ${KX_TEST_DIR}/windows/file_names_test.cpp ${KX_TEST_DIR}/windows/stdout_text_test.cpp)
target_link_libraries(windows_host_test PRIVATE kxtestsupport GTest::gtest_main)
kx_windows_test(windows_host_test)

# Only system DLLs: everything else is linked in.
find_program(KX_OBJDUMP NAMES ${KX_MINGW_PREFIX}-objdump x86_64-w64-mingw32-objdump objdump)
if(KX_PYTHON3 AND KX_OBJDUMP)
  add_test(NAME windows_system_dlls COMMAND ${KX_PYTHON3} ${KX_TEST_DIR}/windows/check_system_dlls.py ${KX_OBJDUMP}
    $<TARGET_FILE:kxmodul> ${CMAKE_BINARY_DIR}/kxbrv.exe)
endif()

# The zip and the installer, made afresh from this build's programs: the
# installer run silently in a Wine prefix of its own, the installed program
# run, and the uninstaller, which must leave no file of it behind.
if(KX_WINE AND KX_PYTHON3)
  add_test(NAME windows_installer COMMAND ${KX_PYTHON3} ${KX_TEST_DIR}/windows/test_installer.py
    --prefix ${CMAKE_BINARY_DIR}/wineprefix-setup --version ${PROJECT_VERSION} -- ${KX_WINDOWS_PACKAGE_COMMAND})
  set_tests_properties(windows_installer PROPERTIES TIMEOUT 300 ENVIRONMENT "LANG=C;LC_ALL=C;WINEDEBUG=-all")
endif()

# The program end to end under Wine: kxmodul.exe in a tmux pane, COM1 a
# pseudo-terminal with the instrument emulator of the Linux build behind it.
set(KX_LINUX_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH "The Linux build, whose instrument emulator the run under Wine uses")
if(KX_TMUX AND KX_PYTHON3 AND KX_WINE)
  add_test(NAME wine_program COMMAND ${KX_PYTHON3} ${KX_TEST_DIR}/windows/test_wine_program.py)
  set_tests_properties(wine_program PROPERTIES TIMEOUT 600
    ENVIRONMENT "LANG=C;LC_ALL=C;KX_BUILD=${KX_LINUX_BUILD};KX_WINDOWS_BUILD=${CMAKE_BINARY_DIR}")
endif()
