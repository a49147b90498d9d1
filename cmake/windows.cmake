# The Windows build, included by the top-level CMakeLists instead of the
# Linux one. No curses, host adapters, emulator, benchmarks or end-to-end
# scripts: the Windows console and serial adapters do not exist yet.

# Only the DLLs Windows itself ships: the C++ and GCC runtimes go into the
# executables.
add_link_options(-static -static-libgcc -static-libstdc++)

file(GLOB KX_PC_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pc/*.cpp)
add_library(kxpc_core STATIC ${KX_PC_CORE_SOURCES})
target_include_directories(kxpc_core PUBLIC ${CMAKE_SOURCE_DIR})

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

# ctest runs each test program whole (through CMAKE_CROSSCOMPILING_EMULATOR,
# Wine), in the C locale, with a Wine prefix of the build's own rather than
# the user's ~/.wine.
function(kx_windows_test name)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "LANG=C;LC_ALL=C;WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
endfunction()

set(KX_CORE_TEST_DIR ${CMAKE_SOURCE_DIR}/tests/core)
add_executable(pc_core_test ${KX_CORE_TEST_DIR}/bios_keyboard_test.cpp
  ${KX_CORE_TEST_DIR}/event_queue_test.cpp ${KX_CORE_TEST_DIR}/machine_core_test.cpp)
target_link_libraries(pc_core_test PRIVATE kxpc_core GTest::gtest_main)
kx_windows_test(pc_core_test)
