; The installer of the tool for Windows, built by installer/CMakeLists.txt:
;   makensis -DVERSION=... -DVERSION4=... -DTOOL=... -DSIMULATOR=... -DTUNE=...
;            -DEXPORT=... -DHELP=... -DICON=... -DOUTFILE=... qx31view.nsi
; For all users (Program Files, needs an administrator) or for the current user
; alone (the user's own programs folder, no administrator): the first page
; asks, or /AllUsers and /CurrentUser on the command line. A silent install
; (/S) goes to that mode's folder, or to /D=<folder>. The uninstaller keeps the
; user's settings unless asked (its page, or /RemoveSettings). Neither changes
; anything while the tool, the simulator, qx31tune or qx31export runs from the
; folder: the pages say so and offer to try again; silently, they end with exit
; code 2.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "QX31View"
!define PUBLISHER "Morlan"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The key an earlier installer kept the folder in; only ever under HKLM, never
; the user's settings (HKCU\Software\Morlan\qx31view, the same name to the
; registry, which ignores case).
!define OLD_MACHINE_KEY "Software\Morlan\${PRODUCT}"
!define SETTINGS_KEY "Software\Morlan\qx31view"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

; The setup program's own version information.
VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Whether a program of the installation runs: Windows does not let a running
; program's file be opened for writing. Leaves the running one's name in $R9,
; or "" when none runs.
!macro CHECK_RUNNING NAME
    ${If} $R9 == ""
    ${AndIf} ${FileExists} "$INSTDIR\bin\${NAME}"
        ClearErrors
        FileOpen $R7 "$INSTDIR\bin\${NAME}" a
        ${If} ${Errors}
            StrCpy $R9 "${NAME}"
        ${Else}
            FileClose $R7
        ${EndIf}
    ${EndIf}
!macroend

!macro FIND_RUNNING PREFIX
Function ${PREFIX}FindRunning
    StrCpy $R9 ""
    !insertmacro CHECK_RUNNING qx31view.exe
    !insertmacro CHECK_RUNNING qx31sim.exe
    !insertmacro CHECK_RUNNING qx31tune.exe
    !insertmacro CHECK_RUNNING qx31export.exe
FunctionEnd

; Asks until nothing of the installation runs; where the user cancels or no
; one can be asked (/S), ends with exit code 2 and nothing changed.
Function ${PREFIX}RefuseWhileRunning
    ${Do}
        Call ${PREFIX}FindRunning
        ${If} $R9 == ""
            Return
        ${EndIf}
        ${If} ${Silent}
            SetErrorLevel 2
            Quit
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "$R9 is running from $INSTDIR\bin.$\r$\n$\r$\nClose it (and any other ${PRODUCT} program started from there), then choose Retry. Cancel ends without changing anything." \
            /SD IDCANCEL IDRETRY retry
        SetErrorLevel 2
        Quit
        retry:
    ${Loop}
FunctionEnd
!macroend
!insertmacro FIND_RUNNING ""
!insertmacro FIND_RUNNING "un."

Function .onInit
    ; /D=<folder> wins over the mode's own folder.
    StrCpy $R0 $INSTDIR
    !insertmacro MULTIUSER_INIT
    ${If} $R0 != ""
        StrCpy $INSTDIR $R0
    ${EndIf}
    ; Silently no one can be asked: refused before anything starts.
    ${If} ${Silent}
        Call RefuseWhileRunning
    ${EndIf}
FunctionEnd

; The folder chosen: asked there, before anything is written.
Function DirectoryLeave
    Call RefuseWhileRunning
FunctionEnd

Section "${PRODUCT}" SecTool
    SectionIn RO
    ; Once more before anything is written: a running program's file cannot
    ; be replaced.
    Call FindRunning
    ${If} $R9 != ""
        SetErrorLevel 2
        Abort "$R9 is running from $INSTDIR\bin: nothing was changed."
    ${EndIf}
    ; The tool finds its help at ..\help\ from its own folder.
    SetOutPath "$INSTDIR\bin"
    File "/oname=qx31view.exe" "${TOOL}"
    File "/oname=qx31sim.exe" "${SIMULATOR}"
    File "/oname=qx31tune.exe" "${TUNE}"
    File "/oname=qx31export.exe" "${EXPORT}"
    SetOutPath "$INSTDIR\help"
    File "/oname=QX31View_en.chm" "${HELP}"

    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\bin\qx31view.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT} Help.lnk" "$INSTDIR\help\QX31View_en.chm"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

    ; HKLM for all users, HKCU for the current user (SHCTX follows the mode).
    ${If} $MultiUser.InstallMode == "AllUsers"
        DeleteRegKey HKLM "${OLD_MACHINE_KEY}"
        DeleteRegKey /ifempty HKLM "Software\${PUBLISHER}"
    ${EndIf}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\qx31view.exe,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallMode" "$MultiUser.InstallMode"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd


Section "un.${PRODUCT}" SecUninstall
    SectionIn RO
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT} Help.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    Delete "$INSTDIR\bin\qx31view.exe"
    Delete "$INSTDIR\bin\qx31sim.exe"
    Delete "$INSTDIR\bin\qx31tune.exe"
    Delete "$INSTDIR\bin\qx31export.exe"
    RMDir "$INSTDIR\bin"
    Delete "$INSTDIR\help\QX31View_en.chm"
    RMDir "$INSTDIR\help"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    ${If} $MultiUser.InstallMode == "AllUsers"
        DeleteRegKey HKLM "${OLD_MACHINE_KEY}"
        DeleteRegKey /ifempty HKLM "Software\${PUBLISHER}"
    ${EndIf}
SectionEnd

Section /o "un.Remove my settings (board address, options, scope settings)" SecSettings
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\${PUBLISHER}"
SectionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
    ; Settings stay unless asked for on the command line or the page.
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/RemoveSettings" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecSettings}
    ${EndIf}
    Call un.RefuseWhileRunning
FunctionEnd

LangString DESC_SecSettings ${LANG_ENGLISH} "The settings of the current user in HKEY_CURRENT_USER\${SETTINGS_KEY}. Left in place unless chosen here."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecSettings} $(DESC_SecSettings)
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
