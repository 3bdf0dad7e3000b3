; The Windows installer of the Velmora plug-ins, built by tools/release:
;
;   makensis -DVERSION=1.0.0 -DPOP3_DLL=... -DSKYVANE_DLL=... -DLICENSE_FILE=...
;            -DNOTICES_FILE=... -DOUTFILE=... installer/velmora-plugins.nsi
;
; It copies pop3.dll and/or skyvane.dll into Velmora's plug-in folder, which
; the user names (we cannot know where Velmora itself lives), and registers an
; uninstaller in the system's list of programs, named for the plug-ins it
; installed. THIRD-PARTY-NOTICES.txt (the credits of the data and code the
; plug-ins carry) goes beside them and is shown after the licence. The
; uninstaller removes what
; the install put there and nothing else: the plug-ins' settings files
; (pop3.ini, skyvane.ini) stay.
;
; An install replaces the one before it without ever leaving it half gone:
; first every DLL it will replace or remove is opened for exclusive write
; (a running Velmora holds its plug-ins, and then the user is asked to close
; it, with Retry and Cancel); then the new DLLs are unpacked beside their
; places under names of their own; only then are they moved into place, the
; earlier install's other files removed and the uninstall entry rewritten.
; A cancelled or failed install leaves the earlier one and its entry as they
; were. Exit codes: 0 installed, 2 an unknown name in /PLUGINS=, 3 a plug-in
; in use or otherwise not replaceable (cancelled, or silent: nothing
; changed), 4 a DLL that could not be put in place after all.
;
; Silent use, for administrators:
;   velmora-plugins-1.0.0-setup.exe /S [/PLUGINS=pop3,skyvane] [/D=FOLDER]
;   "FOLDER\velmora-plugins-uninstall.exe" /S
; /PLUGINS= names the plug-ins to install (both when absent); /D= must come
; last, as for every installer of this kind. The uninstaller, too, checks
; first that Velmora does not hold the plug-ins, and removes nothing if so.

!ifndef VERSION | POP3_DLL | SKYVANE_DLL | LICENSE_FILE | NOTICES_FILE | OUTFILE
  !error "tools/release defines VERSION, POP3_DLL, SKYVANE_DLL, LICENSE_FILE, NOTICES_FILE and OUTFILE"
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
!define NOTICES "THIRD-PARTY-NOTICES.txt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmoraPlugins"

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} Setup"
UninstallCaption "${PRODUCT} ${VERSION} Uninstall"
OutFile "${OUTFILE}"
; A 32-bit installer: on 64-bit Windows this is "Program Files (x86)", where
; the 32-bit Velmora is installed.
InstallDir "$PROGRAMFILES\Velmora\plugins"
; A second install offers the folder of the first.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; The log is there for whoever asks for it ("Show details").
ShowInstDetails hide
ShowUninstDetails hide
BrandingText "${PRODUCT} ${VERSION}"
; Drawn at the screen's own scale rather than stretched by the system.
ManifestDPIAware true
; A DLL that cannot be written is never skipped: the install would otherwise
; report success with the old plug-in in place.
AllowSkipFiles off

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Welcome to the Velmora plug-ins ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "This installs version ${VERSION} of the Velmora plug-ins: the POP-3 mail checker and the Skyvane weather plug-in, or either of them, into Velmora's plug-in folder.$\r$\n$\r$\nClose Velmora before you go on: it holds its plug-ins while it runs. An earlier install of the plug-ins is replaced; your accounts and zipcodes stay.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
; The MIT licence asks for no acceptance: the page informs, Next goes on.
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "The terms under which you may use the plug-ins."
!define MUI_LICENSEPAGE_TEXT_TOP "The plug-ins are free software under the MIT licence:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You may use, copy and pass on the plug-ins under these terms."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
; The credits the plug-ins' data and code ask for, read like the licence.
!define MUI_PAGE_HEADER_TEXT "Third-party notices"
!define MUI_PAGE_HEADER_SUBTEXT "The data and code the plug-ins carry, and their terms."
!define MUI_LICENSEPAGE_TEXT_TOP "The data and code of others that the plug-ins carry:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "These notices are installed beside the plug-ins as ${NOTICES}."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${NOTICES_FILE}"
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose the plug-ins to install into Velmora's plug-in folder."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW components_show
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE components_leave
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose Velmora's plug-in folder: the folder named plugins in the folder Velmora is installed in. Close Velmora first: it loads its plug-ins when it starts."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Velmora's plug-in folder"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE directory_leave
!insertmacro MUI_PAGE_DIRECTORY
; The progress page waits for Next, so that "Show details" can be asked for.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "The plug-ins are installed"
; The folder stands on a line of its own: inside a sentence the text would
; be wrapped at one of its backslashes.
!define MUI_FINISHPAGE_TEXT "Velmora plug-ins ${VERSION} are in this folder:$\r$\n$INSTDIR$\r$\n$\r$\nStart Velmora again: it loads its plug-ins when it starts. Their pages are in Velmora's preferences window, where you add your mail accounts and zipcodes.$\r$\n$\r$\nClick Finish to close Setup."
!insertmacro MUI_PAGE_FINISH
; MUI's own "Uninstalling from:" does not fit its label at 96 DPI.
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Folder:"
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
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

!define PLUGINS_IN_USE 3
!define NOT_REPLACED 4
!define GENERIC_WRITE 0x40000000
!define OPEN_EXISTING 3
!define MOVEFILE_REPLACE_EXISTING 1
!define MOVEFILE_WRITE_THROUGH 8
!define ERROR_SHARING_VIOLATION 32
!define ERROR_LOCK_VIOLATION 33

; $R9 = PATH unless an earlier file was found held: a file exists and cannot
; be opened for exclusive write. $R6 is Windows' reason: 32 or 33 when
; another program has it (Velmora has loaded it, or has it open).
!macro note_if_held PATH
  ${If} $R9 == ""
  ${AndIf} ${FileExists} "${PATH}"
    System::Call 'kernel32::CreateFileW(w "${PATH}", i ${GENERIC_WRITE}, i 0, p 0, i ${OPEN_EXISTING}, i 0, p 0) i .r9 ?e'
    Pop $R6
    ${If} $9 == -1
      StrCpy $R9 "${PATH}"
    ${Else}
      System::Call 'kernel32::CloseHandle(i r9)'
    ${EndIf}
  ${EndIf}
!macroend

; $R9 = PATH\FILE when the install in PATH (the uninstall key's) holds FILE.
!macro note_if_recorded_and_held PATH FILE
  ReadRegDWORD $R7 HKLM "${UNINSTALL_KEY}" "Installed ${FILE}"
  ${If} $R7 = 1
    !insertmacro note_if_held "${PATH}\${FILE}"
  ${EndIf}
!macroend

; Asks until nothing the run will replace or remove is held; Cancel (and a
; silent run, which cannot ask) ends the run with nothing changed.
!macro wait_until_replaceable FIND
  ${Do}
    StrCpy $R9 ""
    Call ${FIND}
    ${If} $R9 == ""
      ${Break}
    ${EndIf}
    ${If} $R6 = ${ERROR_SHARING_VIOLATION}
    ${OrIf} $R6 = ${ERROR_LOCK_VIOLATION}
      StrCpy $R6 "Velmora is using $R9.$\r$\n$\r$\nClose Velmora, then press Retry."
    ${Else}
      StrCpy $R6 "$R9 cannot be replaced (Windows error $R6).$\r$\n$\r$\nPress Retry once it can be, or Cancel."
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R6" /SD IDCANCEL IDRETRY +3
    SetErrorLevel ${PLUGINS_IN_USE}
    Quit
  ${Loop}
!macroend

; A DLL unpacked beside its place goes there in one step.
!macro put_in_place FILE
  System::Call 'kernel32::MoveFileExW(w "$INSTDIR\velmora-new-${FILE}", w "$INSTDIR\${FILE}", i ${MOVEFILE_REPLACE_EXISTING}|${MOVEFILE_WRITE_THROUGH}) i .r9'
  ${If} $9 = 0
    Delete "$INSTDIR\velmora-new-pop3.dll"
    Delete "$INSTDIR\velmora-new-skyvane.dll"
    MessageBox MB_ICONSTOP "$INSTDIR\${FILE} could not be replaced. Close Velmora and run Setup again." /SD IDOK
    SetErrorLevel ${NOT_REPLACED}
    Abort
  ${EndIf}
  DetailPrint "Installed: $INSTDIR\${FILE}"
!macroend

; The earlier install's FILE, unless this install has just put its own there.
!macro forget_recorded FILE SECTION
  ReadRegDWORD $R7 HKLM "${UNINSTALL_KEY}" "Installed ${FILE}"
  ${If} $R7 = 1
    ${If} $R8 != $INSTDIR
    ${OrIfNot} ${SectionIsSelected} ${SECTION}
      Delete "$R8\${FILE}"
      DeleteRegValue HKLM "${UNINSTALL_KEY}" "Installed ${FILE}"
    ${EndIf}
  ${EndIf}
!macroend

Section "-check"
  !insertmacro wait_until_replaceable find_held_file
  SetOutPath "$INSTDIR"
SectionEnd

; Each plug-in is unpacked under a name of its own first: a failure here (a
; full disk) ends the install before anything of the earlier one is touched.
Section "POP-3 mail checker" sec_pop3
  File "/oname=velmora-new-pop3.dll" "${POP3_DLL}"
SectionEnd

Section "Skyvane weather" sec_skyvane
  File "/oname=velmora-new-skyvane.dll" "${SKYVANE_DLL}"
SectionEnd

Section "-notices"
  File "/oname=${NOTICES}" "${NOTICES_FILE}"
SectionEnd

Section "-put in place"
  ${If} ${SectionIsSelected} ${sec_pop3}
    !insertmacro put_in_place "pop3.dll"
  ${EndIf}
  ${If} ${SectionIsSelected} ${sec_skyvane}
    !insertmacro put_in_place "skyvane.dll"
  ${EndIf}
SectionEnd

; $R8 = the folder of the earlier install, without a trailing backslash
; (compared with $INSTDIR, which has none).
Function read_earlier_folder
  ReadRegStr $R8 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${Do}
    StrCpy $R7 $R8 1 -1
    ${If} $R7 != "\"
      ${Break}
    ${EndIf}
    StrCpy $R8 $R8 -1
  ${Loop}
FunctionEnd

Section "-replace the earlier install and register"
  ; An install replaces the one before it, also in another folder: the old
  ; plug-ins are taken away (their settings files are not touched).
  Call read_earlier_folder
  ${If} $R8 != ""
    !insertmacro forget_recorded "pop3.dll" ${sec_pop3}
    !insertmacro forget_recorded "skyvane.dll" ${sec_skyvane}
    ${If} $R8 != $INSTDIR
      Delete "$R8\${UNINSTALLER}"
      Delete "$R8\${NOTICES}"
    ${EndIf}
  ${EndIf}
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  SectionGetSize ${sec_pop3} $0
  SectionGetSize ${sec_skyvane} $1
  IntOp $2 0 + 0
  ${If} ${SectionIsSelected} ${sec_pop3}
    IntOp $2 $2 + $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Installed pop3.dll" 1
  ${EndIf}
  ${If} ${SectionIsSelected} ${sec_skyvane}
    IntOp $2 $2 + $1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Installed skyvane.dll" 1
  ${EndIf}
  ; Windows' list of programs names what this install holds.
  ${If} ${SectionIsSelected} ${sec_pop3}
  ${AndIf} ${SectionIsSelected} ${sec_skyvane}
    StrCpy $3 "POP-3 mail and Skyvane weather"
  ${ElseIf} ${SectionIsSelected} ${sec_pop3}
    StrCpy $3 "POP-3 mail"
  ${Else}
    StrCpy $3 "Skyvane weather"
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ($3)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; What this install replaces: the earlier install's DLLs, and the chosen
; DLLs' places in the folder chosen now.
Function find_held_file
  Call read_earlier_folder
  ${If} $R8 != ""
    !insertmacro note_if_recorded_and_held "$R8" "pop3.dll"
    !insertmacro note_if_recorded_and_held "$R8" "skyvane.dll"
  ${EndIf}
  ${If} ${SectionIsSelected} ${sec_pop3}
    !insertmacro note_if_held "$INSTDIR\pop3.dll"
  ${EndIf}
  ${If} ${SectionIsSelected} ${sec_skyvane}
    !insertmacro note_if_held "$INSTDIR\skyvane.dll"
  ${EndIf}
FunctionEnd

Function un.find_held_file
  !insertmacro note_if_recorded_and_held "$INSTDIR" "pop3.dll"
  !insertmacro note_if_recorded_and_held "$INSTDIR" "skyvane.dll"
FunctionEnd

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

; The description tells of the highlighted plug-in, not of the one the
; pointer happens to rest on: the page opens (and comes back after Back)
; with the first plug-in highlighted and described.
!define TVM_GETNEXTITEM 0x110A
!define TVM_SELECTITEM 0x110B
!define TVGN_ROOT 0
!define TVGN_CARET 9

Function describe_highlighted
  SendMessage $mui.ComponentsPage.Components ${TVM_GETNEXTITEM} ${TVGN_CARET} 0 $R6
  SendMessage $mui.ComponentsPage.Components ${TVM_GETNEXTITEM} ${TVGN_ROOT} 0 $R5
  ${If} $R6 = 0
    SendMessage $mui.ComponentsPage.Components ${TVM_SELECTITEM} ${TVGN_CARET} $R5
    StrCpy $R6 $R5
  ${EndIf}
  EnableWindow $mui.ComponentsPage.DescriptionText 1
  ; The plug-ins are the tree's only items, POP-3 first.
  ${If} $R6 = $R5
    SendMessage $mui.ComponentsPage.DescriptionText ${WM_SETTEXT} 0 "STR:$(desc_pop3)"
  ${Else}
    SendMessage $mui.ComponentsPage.DescriptionText ${WM_SETTEXT} 0 "STR:$(desc_skyvane)"
  ${EndIf}
FunctionEnd

; The wizard calls .onMouseOverSection when the pointer moves to another
; item and when the highlight moves, but only for an item other than the one
; it last called it for: a click on the item the pointer has just reached
; would go untold. Telling the tree that the pointer has left every item
; (the wizard's own notice, $0 = -1) makes the next call come whatever the
; item.
!define WM_NOTIFY_SELCHANGE 0x419

Function components_show
  Call describe_highlighted
FunctionEnd

Function .onMouseOverSection
  Call describe_highlighted
  ${If} $0 != -1
    SendMessage $mui.ComponentsPage.Components ${WM_NOTIFY_SELCHANGE} 0 -1
  ${EndIf}
FunctionEnd

; Asked here first, before the progress page; asked again as the install
; starts (and only there in a silent run).
Function directory_leave
  !insertmacro wait_until_replaceable find_held_file
FunctionEnd

; A failed install takes away what it unpacked beside the earlier one.
Function .onInstFailed
  Delete "$INSTDIR\velmora-new-pop3.dll"
  Delete "$INSTDIR\velmora-new-skyvane.dll"
FunctionEnd

Function un.onInit
  ; Nothing is removed while Velmora holds a plug-in: the entry would go
  ; and the DLLs stay.
  !insertmacro wait_until_replaceable un.find_held_file
FunctionEnd

Section "Uninstall"
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "Installed pop3.dll"
  ${If} $1 = 1
    Delete "$INSTDIR\pop3.dll"
  ${EndIf}
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "Installed skyvane.dll"
  ${If} $1 = 1
    Delete "$INSTDIR\skyvane.dll"
  ${EndIf}
  Delete "$INSTDIR\${NOTICES}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: the settings files and anything else of the user's
  ; keep the folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
