; The Windows installer of the Velmora plug-ins, built by tools/release:
;
;   makensis -DVERSION=1.0.0 -DPOP3_DLL=... -DSKYVANE_DLL=... -DLICENSE_FILE=...
;            -DOUTFILE=... installer/velmora-plugins.nsi
;
; It copies pop3.dll and/or skyvane.dll into Velmora's plug-in folder, which
; the user names (we cannot know where Velmora itself lives), and registers an
; uninstaller in the system's list of programs. The uninstaller removes what
; the install put there and nothing else: the plug-ins' settings files
; (pop3.ini, skyvane.ini) stay.
;
; Silent use, for administrators:
;   velmora-plugins-1.0.0-setup.exe /S [/PLUGINS=pop3,skyvane] [/D=FOLDER]
;   "FOLDER\velmora-plugins-uninstall.exe" /S
; /PLUGINS= names the plug-ins to install (both when absent); /D= must come
; last, as for every installer of this kind.

!ifndef VERSION | POP3_DLL | SKYVANE_DLL | LICENSE_FILE | OUTFILE
  !error "tools/release defines VERSION, POP3_DLL, SKYVANE_DLL, LICENSE_FILE and OUTFILE"
!endif

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define PRODUCT "Velmora plug-ins"
!define PUBLISHER "Ondravex"
!define UNINSTALLER "velmora-plugins-uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmoraPlugins"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; A 32-bit installer: on 64-bit Windows this is "Program Files (x86)", where
; the 32-bit Velmora is installed.
InstallDir "$PROGRAMFILES\Velmora\plugins"
; A second install offers the folder of the first.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"
; A DLL that cannot be written (Velmora still running) is never skipped: the
; install would otherwise report success with the old plug-in in place.
AllowSkipFiles off

!define MUI_ABORTWARNING
; The MIT licence asks for no acceptance: the page informs, Next goes on.
!define MUI_LICENSEPAGE_TEXT_TOP "The plug-ins are free software under the MIT licence:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You may use, copy and pass on the plug-ins under these terms."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose the plug-ins to install into Velmora's plug-in folder."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE components_leave
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose Velmora's plug-in folder: the folder named plugins in the folder Velmora is installed in. Close Velmora first: it loads its plug-ins when it starts."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Velmora's plug-in folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "MIT licence, Velmora plug-ins developers"

; What an install put there, kept in the uninstall key so that the
; uninstaller (and the next install) removes exactly that.
!macro forget_previous_install
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "Installed pop3.dll"
    ${If} $1 = 1
      Delete "$0\pop3.dll"
    ${EndIf}
    ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "Installed skyvane.dll"
    ${If} $1 = 1
      Delete "$0\skyvane.dll"
    ${EndIf}
    Delete "$0\${UNINSTALLER}"
  ${EndIf}
!macroend

Section "-forget previous install"
  ; An install replaces the one before it, also in another folder: the old
  ; plug-ins are taken away first (their settings files are not touched).
  !insertmacro forget_previous_install
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Section "POP-3 mail checker" sec_pop3
  SetOutPath "$INSTDIR"
  File "/oname=pop3.dll" "${POP3_DLL}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Installed pop3.dll" 1
SectionEnd

Section "Skyvane weather" sec_skyvane
  SetOutPath "$INSTDIR"
  File "/oname=skyvane.dll" "${SKYVANE_DLL}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Installed skyvane.dll" 1
SectionEnd

Section "-register the uninstaller"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  SectionGetSize ${sec_pop3} $0
  SectionGetSize ${sec_skyvane} $1
  IntOp $2 0 + 0
  ${If} ${SectionIsSelected} ${sec_pop3}
    IntOp $2 $2 + $0
  ${EndIf}
  ${If} ${SectionIsSelected} ${sec_skyvane}
    IntOp $2 $2 + $1
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (POP-3 mail and Skyvane weather)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

LangString desc_pop3 ${LANG_ENGLISH} "pop3.dll: watches POP3 mailboxes and shows their message counts in Velmora's contact list."
LangString desc_skyvane ${LANG_ENGLISH} "skyvane.dll: the current weather for US zipcodes in Velmora's contact list."

; /PLUGINS=pop3,skyvane (any of the two, in any order) chooses the
; components without the components page; an unknown name ends the
; installer with exit code 2 rather than installing something else.
Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PLUGINS=" $1
  ${IfNot} ${Errors}
    StrCpy $2 "$1,"
    !insertmacro UnselectSection ${sec_pop3}
    !insertmacro UnselectSection ${sec_skyvane}
    ${Do}
      ${If} $2 == ""
        ${Break}
      ${EndIf}
      ; the next name: up to the next comma
      StrCpy $3 0
      ${Do}
        StrCpy $4 $2 1 $3
        ${If} $4 == ","
        ${OrIf} $4 == ""
          ${Break}
        ${EndIf}
        IntOp $3 $3 + 1
      ${Loop}
      StrCpy $5 $2 $3
      IntOp $3 $3 + 1
      StrCpy $2 $2 "" $3
      ${If} $5 == "pop3"
        !insertmacro SelectSection ${sec_pop3}
      ${ElseIf} $5 == "skyvane"
        !insertmacro SelectSection ${sec_skyvane}
      ${ElseIf} $5 != ""
        MessageBox MB_ICONSTOP "Unknown plug-in in /PLUGINS=: $5 (use pop3, skyvane or both)" /SD IDOK
        SetErrorLevel 2
        Quit
      ${EndIf}
    ${Loop}
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${sec_pop3}
  ${AndIfNot} ${SectionIsSelected} ${sec_skyvane}
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function components_leave
  ${IfNot} ${SectionIsSelected} ${sec_pop3}
  ${AndIfNot} ${SectionIsSelected} ${sec_skyvane}
    MessageBox MB_ICONEXCLAMATION "Choose at least one plug-in."
    Abort
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
!insertmacro MUI_DESCRIPTION_TEXT ${sec_pop3} $(desc_pop3)
!insertmacro MUI_DESCRIPTION_TEXT ${sec_skyvane} $(desc_skyvane)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "Installed pop3.dll"
  ${If} $1 = 1
    Delete "$INSTDIR\pop3.dll"
  ${EndIf}
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "Installed skyvane.dll"
  ${If} $1 = 1
    Delete "$INSTDIR\skyvane.dll"
  ${EndIf}
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: the settings files and anything else of the user's
  ; keep the folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
