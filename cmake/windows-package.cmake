# Makes the Windows packages in the current folder from the cross build's
# programs: kxmodul-<version>-win64.zip and the installer
# kxmodul-<version>-setup.exe (NSIS, cmake/windows-installer.nsi). Run by
# the windows-package target and by its test, as
#   cmake -DKX_SOURCE_DIR=... -DKX_PROGRAMS_DIR=... -DKX_VERSION=...
#         -DKX_STRIP=... -DKX_MAKENSIS=... -P windows-package.cmake
# KX_PROGRAMS_DIR holds kxmodul.exe, kxbrv.exe and locale/; the packages
# get the programs without their debugging information (KX_STRIP, the
# cross build's strip), a twentieth of their size.
cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS "${KX_MAKENSIS}")
  message(FATAL_ERROR "makensis not found: scripts/setup.sh package installs Debian's nsis")
endif()
set(name kxmodul-${KX_VERSION}-win64)
set(here ${CMAKE_CURRENT_BINARY_DIR})
set(stage ${here}/${name})

file(REMOVE_RECURSE ${stage})
file(COPY ${KX_PROGRAMS_DIR}/kxmodul.exe ${KX_PROGRAMS_DIR}/locale ${KX_SOURCE_DIR}/examples DESTINATION ${stage})
execute_process(COMMAND ${KX_STRIP} ${stage}/kxmodul.exe RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${KX_STRIP} failed")
endif()
# kxbrv.exe is the same program under the name that starts its flight-data
# mode: a copy of the stripped one, since strip writes each PE file with
# the time it ran.
file(COPY_FILE ${stage}/kxmodul.exe ${stage}/kxbrv.exe)
# The README and the licence as text Notepad shows: .txt, CR LF line ends.
foreach(text README.md:README.txt LICENSE:LICENSE.txt)
  string(REPLACE ":" ";" text ${text})
  list(GET text 0 from)
  list(GET text 1 to)
  file(READ ${KX_SOURCE_DIR}/${from} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${stage}/${to} "${content}")
endforeach()

file(REMOVE ${here}/${name}.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${name}.zip --format=zip ${name}
  WORKING_DIRECTORY ${here} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "making ${name}.zip failed")
endif()

# The installer's file lists, so that the uninstaller removes exactly the
# files and folders the installer made (and a folder only when empty).
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(SORT files)
set(install "!macro KX_INSTALL_FILES\n")
set(uninstall "!macro KX_UNINSTALL_FILES\n")
set(folders "")
set(folder "-")
foreach(file ${files})
  get_filename_component(dir "${file}" DIRECTORY)
  string(REPLACE "/" "\\" windows_file "${file}")
  string(REPLACE "/" "\\" windows_dir "${dir}")
  if(NOT dir STREQUAL folder)
    set(folder "${dir}")
    if(dir)
      string(APPEND install "  SetOutPath \"$INSTDIR\\${windows_dir}\"\n")
    else()
      string(APPEND install "  SetOutPath \"$INSTDIR\"\n")
    endif()
    while(dir AND NOT dir IN_LIST folders)
      list(APPEND folders "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
  endif()
  string(APPEND install "  File \"${name}/${file}\"\n")
  string(APPEND uninstall "  Delete \"$INSTDIR\\${windows_file}\"\n")
endforeach()
# Deepest folders first.
list(SORT folders)
list(REVERSE folders)
foreach(dir ${folders})
  string(REPLACE "/" "\\" dir "${dir}")
  string(APPEND uninstall "  RMDir \"$INSTDIR\\${dir}\"\n")
endforeach()
file(WRITE ${here}/${name}-files.nsh "${install}!macroend\n${uninstall}!macroend\n")

set(setup kxmodul-${KX_VERSION}-setup.exe)
file(REMOVE ${here}/${setup})
execute_process(COMMAND ${KX_MAKENSIS} -V2 -NOCD -DVERSION=${KX_VERSION} -DSTAGE=${name}
    -DFILES=${here}/${name}-files.nsh -DOUTFILE=${setup} ${KX_SOURCE_DIR}/cmake/windows-installer.nsi
  WORKING_DIRECTORY ${here} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "makensis failed to make ${setup}")
endif()
