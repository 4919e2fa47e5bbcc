; Oxlade's Windows installer (NSIS 3), built by scripts/package:
;   makensis -DVERSION=x.y.z -DOUTFILE=... -DRENDERER=oxlade-render.exe -DREADME=... -DCOPYRIGHT=...
;            -DFILES=files.nsh -DICON=oxlade.ico -DINSTALLED_KB=n packaging/oxlade.nsi
; FILES holds, per plug-in format the Windows build made, the macros Install<FORMAT> (File lines)
; and Uninstall<FORMAT> (Delete and RMDir lines for exactly those files and folders) and a define
; HAVE_<FORMAT>; scripts/package generates it from the files it packs.
;
; Components: the VST3 plug-in (Common Files\VST3), the CLAP plug-in (Common Files\CLAP, when
; built) and the renderer (with the uninstaller in Program Files\Harlund\Oxlade). /S installs
; silently. The uninstaller, registered under Add/Remove Programs, removes the files this
; installer writes and its registry entry; it never touches the user's presets and settings
; (%APPDATA%\Harlund\Oxlade).
;
; An installation made before (its Add/Remove Programs entry names version and folder) is
; replaced in place: its own uninstaller removes it first, and the folder it used is the default.
; A newer installed version is only replaced when the user says so; under /S the installer then
; changes nothing and exits with code 3.

; A 64-bit installer: the plug-ins are 64-bit only, and it runs where only 64-bit programs do
; (wine64 in the test command).
Target amd64-unicode
ManifestDPIAware true
; bzip2: within 15 % of lzma's size (13.5 against 11.6 MB) at a fifth of the time; the test
; command builds the installer twice.
SetCompressor /SOLID bzip2
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"
!include "FileFunc.nsh"
!include "${FILES}"

!define PRODUCT "Oxlade"
!define PUBLISHER "Harlund"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Oxlade"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
; The uninstaller is written from the installer's own header: one description for both.
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup and uninstaller"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_LICENSE "${COPYRIGHT}"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "The renderer (oxlade-render.exe) and the uninstaller go to this folder. The plug-ins go to the folders every host scans: Common Files\VST3 and Common Files\CLAP."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "Oxlade ${VERSION} is installed. Hosts find the plug-ins in Common Files\VST3 and Common Files\CLAP at their next scan."
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

Var PreviousVersion
Var PreviousDir

Function .onInit
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/?" $R1
    ${IfNot} ${Errors}
        MessageBox MB_ICONINFORMATION|MB_OK "${PRODUCT} ${VERSION} setup$\r$\n$\r$\n/S$\tinstall silently, every component$\r$\n/D=FOLDER$\tthe renderer's folder (last on the command line, no quotes)$\r$\n$\r$\nAn installed Oxlade of the same or an older version is replaced in place. A newer one is left as it is under /S (exit code 3)." /SD IDOK
        Quit
    ${EndIf}
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ReadRegStr $PreviousVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ReadRegStr $PreviousDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $PreviousVersion == ""
        Return
    ${EndIf}
    ${VersionCompare} "$PreviousVersion" "${VERSION}" $R0
    ${If} $R0 == 1
        MessageBox MB_ICONEXCLAMATION|MB_YESNO|MB_DEFBUTTON2 "Oxlade $PreviousVersion, newer than ${VERSION}, is installed in $PreviousDir.$\r$\n$\r$\nReplace it with the older ${VERSION}?" /SD IDNO IDYES replace
        SetErrorLevel 3
        Quit
    ${Else}
        MessageBox MB_ICONINFORMATION|MB_OKCANCEL "Oxlade $PreviousVersion is installed in $PreviousDir. Setup replaces it with ${VERSION}." /SD IDOK IDOK replace
        Quit
    ${EndIf}
    replace:
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

; The installation made before, removed by its own uninstaller (run in place, so that it has
; finished before anything is installed), then the uninstaller itself and its folder.
Section "-Previous installation"
    ${If} $PreviousVersion != ""
    ${AndIf} ${FileExists} "$PreviousDir\uninstall.exe"
        DetailPrint "Replacing Oxlade $PreviousVersion in $PreviousDir"
        ExecWait '"$PreviousDir\uninstall.exe" /S _?=$PreviousDir'
        Delete "$PreviousDir\uninstall.exe"
        RMDir "$PreviousDir"
        ${GetParent} "$PreviousDir" $R0
        RMDir "$R0"
    ${EndIf}
SectionEnd

Section "VST3 plug-in" SecVST3
    !insertmacro InstallVST3
SectionEnd

!ifdef HAVE_CLAP
Section "CLAP plug-in" SecCLAP
    !insertmacro InstallCLAP
SectionEnd
!endif

Section "Renderer (oxlade-render.exe)" SecRenderer
    SetOutPath "$INSTDIR"
    File "/oname=oxlade-render.exe" "${RENDERER}"
SectionEnd

; Always: the uninstaller, the read-me and the Add/Remove Programs entry.
Section "-Uninstaller"
    SetOutPath "$INSTDIR"
    File "/oname=README.txt" "${README}"
    File "/oname=COPYRIGHT.txt" "${COPYRIGHT}"
    !insertmacro InstallManual
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://harlund.audio"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${INSTALLED_KB}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecVST3} "The VST3 plug-in, in Common Files\VST3\Oxlade.vst3."
!ifdef HAVE_CLAP
    !insertmacro MUI_DESCRIPTION_TEXT ${SecCLAP} "The CLAP plug-in, in Common Files\CLAP\Oxlade.clap."
!endif
    !insertmacro MUI_DESCRIPTION_TEXT ${SecRenderer} "oxlade-render.exe, the command-line renderer: audio files through Oxlade offline."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Removes exactly what the installer wrote (each file by name, folders only when empty): the
; user's presets and settings in %APPDATA%\Harlund\Oxlade are no part of it.
Section "Uninstall"
    !insertmacro UninstallVST3
!ifdef HAVE_CLAP
    !insertmacro UninstallCLAP
!endif
    Delete "$INSTDIR\oxlade-render.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\COPYRIGHT.txt"
    Delete "$INSTDIR\uninstall.exe"
    !insertmacro UninstallManual
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${PUBLISHER}"
    ; The format folders, when nothing else is in them.
    RMDir "$COMMONFILES64\VST3"
    RMDir "$COMMONFILES64\CLAP"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
