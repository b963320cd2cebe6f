; The Windows installer: quorbel.exe with Qt's Swedish texts and the licences into Program
; Files, a Start-menu shortcut, and an uninstaller that takes all of it away again. The
; user's own files in Documents\Quorbel are theirs and stay.
; Made by scripts/package-windows: makensis -DVERSION=1.3.0 -DSTAGE=folder -DICON=file.ico
; -DOUTFILE=setup.exe quorbel.nsi
Unicode true
; A 64-bit installer: the 32-bit one NSIS makes by default cannot start where Windows (or
; wine) runs only 64-bit programs, and the program itself is 64-bit.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorbel"

Name "Quorbel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quorbel"
InstallDirRegKey HKLM "Software\Quorbel" "InstallDir"
RequestExecutionLevel admin
BrandingText "Quorbel ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Swedish"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SWEDISH} "ProductName" "Quorbel"
VIAddVersionKey /LANG=${LANG_SWEDISH} "FileDescription" "Installerar Quorbel"
VIAddVersionKey /LANG=${LANG_SWEDISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SWEDISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SWEDISH} "LegalCopyright" "MIT-licens; Qt under LGPL-3"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; The files by name, here and in the uninstaller, so that uninstalling removes what was
; installed and nothing else, whatever folder the user chose.
!macro QUORBEL_FILES action
    ${action} "quorbel.exe"
    ${action} "qt_sv.qm"
    ${action} "LICENSE.txt"
    ${action} "QT-LICENS.txt"
    ${action} "LGPL-3.0.txt"
    ${action} "GPL-3.0.txt"
!macroend
!macro INSTALL_FILE name
    File "${STAGE}\${name}"
!macroend
!macro REMOVE_FILE name
    Delete "$INSTDIR\${name}"
!macroend
!define INSTALL_FILE "!insertmacro INSTALL_FILE"
!define REMOVE_FILE "!insertmacro REMOVE_FILE"

Section "Quorbel"
    SetOutPath "$INSTDIR"
    !insertmacro QUORBEL_FILES "${INSTALL_FILE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; The shortcut starts in the program's folder; the program then works in the user's
    ; Documents\Quorbel, made if missing.
    CreateShortcut "$SMPROGRAMS\Quorbel.lnk" "$INSTDIR\quorbel.exe" "" "$INSTDIR\quorbel.exe" 0 \
        SW_SHOWNORMAL "" "Skapa rader till Stryktipset och rätta dem"
    WriteRegStr HKLM "Software\Quorbel" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quorbel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quorbel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorbel.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    !insertmacro QUORBEL_FILES "${REMOVE_FILE}"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\Quorbel.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Quorbel"
    ; Only when empty: a file the user put there stays, and so does the folder.
    RMDir "$INSTDIR"
SectionEnd
