; The Windows installer of kxmodul, made by cmake/windows-package.cmake
; (makensis -NOCD in the folder of the staged programs, with VERSION, STAGE,
; FILES and OUTFILE defined). It installs the programs, their catalogue,
; the README, the licence and the examples under Program Files, a
; Start-menu entry and an uninstaller that removes exactly what was
; installed. /S installs, or uninstalls, silently.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kxmodul"
!include "${FILES}"

Name "kxmodul ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\kxmodul"
RequestExecutionLevel admin
LicenseData "${STAGE}/LICENSE.txt"
ShowInstDetails show
ShowUninstDetails show

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext all
  !insertmacro KX_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The entry opens a console in the user's documents folder (the program
  ; reads kxmodul.ini from the current folder) and starts kxmodul there;
  ; the console stays open afterwards, with the program on its PATH, to
  ; start it again with words (kxmodul BRV BRVDaten).
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\kxmodul.lnk" "$SYSDIR\cmd.exe" \
    '/k cd /d "%USERPROFILE%\Documents" & set "PATH=$INSTDIR;%PATH%" & kxmodul' \
    "$INSTDIR\kxmodul.exe" 0 SW_SHOWNORMAL "" "kxmodul ${VERSION} in a console"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "kxmodul ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The kxmodul developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section Uninstall
  SetShellVarContext all
  Delete "$SMPROGRAMS\kxmodul.lnk"
  !insertmacro KX_UNINSTALL_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
