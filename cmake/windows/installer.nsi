; The Windows installer. It puts the whole VST3 bundle into the 64-bit Common Files\VST3 folder
; where hosts look (and the AAX plug-in into Avid's folder, when one was built), its uninstaller into
; a folder of its own under Program Files, and an entry into Add/Remove Programs. Every name and
; number comes from the project's CMake through /D defines (MakeInstaller.cmake).
;
; Nothing installed is touched until the new files are all in place beside it: each bundle is
; unpacked next to its target and swapped in by renaming, after a check that no host holds a file
; of the installed copy. So a failure or a cancel leaves the installed version as it was.
;
; An installed copy is named before anything happens, on a page of its own that replaces the folder
; page; one newer than this setup is replaced only when the user says so (silently, only with
; /ALLOWDOWNGRADE: otherwise the setup exits with ERROR_PRODUCT_VERSION and changes nothing).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WordFunc.nsh
!include nsDialogs.nsh
!include "${FILE_LIST}"

!define VST3_TARGET "$COMMONFILES64\VST3\${PRODUCT_NAME}.vst3"
!define AAX_TARGET "$COMMONFILES64\Avid\Audio\Plug-Ins\${PRODUCT_NAME}.aaxplugin"
!define COMPANY_FOLDER "$PROGRAMFILES64\${COMPANY_NAME}"
!define UNINSTALLER "$INSTDIR\${UNINSTALLER_NAME}"
; Beside each target while installing: unpacked new files, then the replaced copy until it is gone.
!define STAGED ".installing"
!define REPLACED ".replaced"
!define ERROR_PRODUCT_VERSION 1638 ; what Windows' own installer returns for "another version is installed"

Name "${PRODUCT_NAME} ${VERSION}"
OutFile "${OUTPUT}"
InstallDir "$PROGRAMFILES64\${INSTALL_FOLDER}"
BrandingText "${COMPANY_NAME}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey "CompanyName" "${COMPANY_NAME}"
VIAddVersionKey "FileDescription" "${PRODUCT_NAME} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright ${COMPANY_NAME}"

Var previousVersion ; of the copy being replaced, or empty
Var replaceText      ; what the replace page says about it

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "This will install ${PRODUCT_NAME} ${VERSION}, the underwater effect, as a \
VST3 plug-in for every user of this computer.$\r$\n$\r$\nClose your audio programs before you go on, \
so the plug-in can be replaced.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME

!define MUI_PAGE_HEADER_TEXT "Licence terms and notices"
!define MUI_PAGE_HEADER_SUBTEXT "The terms ${PRODUCT_NAME} and the software it is built from come under."
!define MUI_LICENSEPAGE_TEXT_TOP "Press Page Down to read all the terms and notices."
!ifndef PRODUCT_TERMS
; Notices, and the GPL, which asks no acceptance of someone who installs or runs the program.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "These terms come with ${PRODUCT_NAME}; the GNU GPL asks no acceptance \
to install or run it. Click Next to continue."
!endif
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"

; Only when there is something to choose: the VST3 plug-in always goes in.
!ifdef AAX_BUNDLE
!insertmacro MUI_PAGE_COMPONENTS
!endif

Page custom ReplacePage

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderWhenReplacing
!define MUI_PAGE_HEADER_TEXT "Where ${PRODUCT_NAME} goes"
!define MUI_PAGE_HEADER_SUBTEXT "The plug-in goes where hosts look; choose a folder for its uninstaller."
!define MUI_DIRECTORYPAGE_TEXT_TOP "The plug-in goes into the VST3 folder under Common Files, where every \
VST3 host looks:$\r$\n        ${VST3_TARGET}$\r$\nIts uninstaller goes into the folder below. Click Install \
to start."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Folder of the uninstaller"
!insertmacro MUI_PAGE_DIRECTORY

!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TITLE "${PRODUCT_NAME} ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "The plug-in is in$\r$\n$\r$\n${VST3_TARGET}$\r$\n$\r$\nwhere VST3 hosts \
find it. A host that was open, or one that lists its plug-ins only after a scan, shows ${PRODUCT_NAME} \
once it has scanned its plug-ins again.$\r$\n$\r$\nAdd/Remove Programs removes it.$\r$\n$\r$\nClick Finish to close Setup."
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "This removes ${PRODUCT_NAME} ${VERSION}: the plug-in in \
${VST3_TARGET}, the uninstaller in the folder below and the entry in Add/Remove Programs. Your presets \
in Documents stay."
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Uninstaller folder:"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Waits until the file on the stack can be written (or is not there): a host that still has the
; plug-in loaded holds its library. Retry checks again; Cancel, and a silent run, give up.
!macro DEFINE_WAIT_UNTIL_REPLACEABLE PREFIX GIVING_UP
Function ${PREFIX}WaitUntilReplaceable
    Exch $R0
    Push $R1
    ${Do}
        ${IfNot} ${FileExists} "$R0"
            ${Break}
        ${EndIf}
        ClearErrors
        FileOpen $R1 "$R0" a
        ${IfNot} ${Errors}
            FileClose $R1
            ${Break}
        ${EndIf}
        DetailPrint "In use by another program: $R0"
        ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R0$\r$\n$\r$\nis in use by another \
program, most likely a host that still has ${PRODUCT_NAME} loaded. Close it, then click Retry.$\r$\n$\r$\n\
Cancel ${GIVING_UP}" /SD IDCANCEL IDRETRY`
            Abort
        ${EndIf}
    ${Loop}
    Pop $R1
    Pop $R0
FunctionEnd
!macroend
!insertmacro DEFINE_WAIT_UNTIL_REPLACEABLE "" "stops the installation and leaves ${PRODUCT_NAME} as it was."
!insertmacro DEFINE_WAIT_UNTIL_REPLACEABLE "un." "stops the removal; nothing has been removed."

; Unpacks a bundle beside its target.
!macro STAGE_BUNDLE TARGET SOURCE
    RMDir /r "${TARGET}${STAGED}"
    SetOutPath "${TARGET}${STAGED}"
    File /r "${SOURCE}/*"
    SetOutPath "$INSTDIR"
!macroend

; Puts a staged bundle in the target's place; the copy it replaces goes as a whole, so no file of
; an older version stays behind.
!macro SWAP_IN_BUNDLE TARGET
    ${Do}
        ClearErrors
        ${If} ${FileExists} "${TARGET}\*.*"
            RMDir /r "${TARGET}${REPLACED}"
            Rename "${TARGET}" "${TARGET}${REPLACED}"
        ${EndIf}
        ${IfNot} ${Errors}
            ${Break}
        ${EndIf}
        ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${TARGET}$\r$\n$\r$\ncannot be \
replaced: another program is using it. Close it, then click Retry.$\r$\n$\r$\nCancel stops the installation \
and leaves ${PRODUCT_NAME} as it was." /SD IDCANCEL IDRETRY`
            Abort
        ${EndIf}
    ${Loop}
    ClearErrors
    Rename "${TARGET}${STAGED}" "${TARGET}"
    ${If} ${Errors}
        Rename "${TARGET}${REPLACED}" "${TARGET}"
        DetailPrint "Could not move the new files into ${TARGET}"
        Abort
    ${EndIf}
    RMDir /r "${TARGET}${REPLACED}"
!macroend

Function .onInit
    SetRegView 64
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_OK|MB_ICONSTOP "Installing ${PRODUCT_NAME} needs administrator rights." /SD IDOK
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
        Quit
    ${EndIf}
    ; An installed copy is replaced where it is.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $previousVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
    ${If} $previousVersion == ""
        Return
    ${EndIf}

    ; 0: the same version, 1: this one is newer, 2: the installed one is (compared number by number).
    ${VersionCompare} "${VERSION}" "$previousVersion" $1
    ${If} $1 == 0
        StrCpy $replaceText "${PRODUCT_NAME} $previousVersion is installed; Install replaces it with a fresh \
copy of the same version"
    ${ElseIf} $1 == 1
        StrCpy $replaceText "${PRODUCT_NAME} $previousVersion is installed; Install replaces it with ${VERSION}"
    ${Else}
        StrCpy $replaceText "${PRODUCT_NAME} $previousVersion, a newer version, is installed; Install replaces \
it with the older ${VERSION}"
        ${GetParameters} $2
        ClearErrors
        ${GetOptions} $2 "/ALLOWDOWNGRADE" $3
        ${If} ${Errors}
        ${AndIfNot} ${Cmd} `MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "${PRODUCT_NAME} $previousVersion, \
a newer version than this setup's, is installed.$\r$\n$\r$\nReplace it with the older ${PRODUCT_NAME} \
${VERSION}?" /SD IDNO IDYES`
            SetErrorLevel ${ERROR_PRODUCT_VERSION}
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

; In place of the folder page when a copy is installed: it names that copy and where the new one
; goes, and its button starts the installation.
Function ReplacePage
    ${If} $previousVersion == ""
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "Replace ${PRODUCT_NAME} $previousVersion" \
        "${PRODUCT_NAME} is on this computer already; this setup replaces it where it is."
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 100% "$replaceText, in the same place:$\r$\n$\r$\n    the plug-in in \
${VST3_TARGET}$\r$\n    the uninstaller in $INSTDIR$\r$\n$\r$\nYour presets in Documents stay as they are. \
Close your audio programs, then click Install."
    Pop $0
    GetDlgItem $0 $HWNDPARENT 1
    SendMessage $0 ${WM_SETTEXT} 0 "STR:$(^InstallBtn)"
    nsDialogs::Show
FunctionEnd

Function SkipFolderWhenReplacing
    ${If} $previousVersion != ""
        Abort
    ${EndIf}
FunctionEnd

Function .onInstFailed
    RMDir /r "${VST3_TARGET}${STAGED}"
!ifdef AAX_BUNDLE
    RMDir /r "${AAX_TARGET}${STAGED}"
!endif
FunctionEnd

Section "-Check that nothing installed is in use"
    ${If} $previousVersion != ""
        DetailPrint "Replacing ${PRODUCT_NAME} $previousVersion"
    ${EndIf}
    !insertmacro VST3_CHECK "${VST3_TARGET}" ""
!ifdef AAX_BUNDLE
    ${If} ${FileExists} "${AAX_TARGET}\*.*"
        !insertmacro AAX_CHECK "${AAX_TARGET}" ""
    ${EndIf}
!endif
    Push "${UNINSTALLER}"
    Call WaitUntilReplaceable
SectionEnd

Section "${PRODUCT_NAME} VST3 plug-in" sectionVst3
    SectionIn RO
    !insertmacro STAGE_BUNDLE "${VST3_TARGET}" "${VST3_BUNDLE}"
SectionEnd

!ifdef AAX_BUNDLE
Section "${PRODUCT_NAME} AAX plug-in" sectionAax
    !insertmacro STAGE_BUNDLE "${AAX_TARGET}" "${AAX_BUNDLE}"
SectionEnd
!endif

Section "-Put the new files in place"
    !insertmacro SWAP_IN_BUNDLE "${VST3_TARGET}"
!ifdef AAX_BUNDLE
    ${If} ${SectionIsSelected} ${sectionAax}
        !insertmacro SWAP_IN_BUNDLE "${AAX_TARGET}"
    ${EndIf}
!endif

    CreateDirectory "$INSTDIR"
    WriteUninstaller "${UNINSTALLER}"

    ${GetSize} "${VST3_TARGET}" "/S=0K" $0 $1 $2
!ifdef AAX_BUNDLE
    ${If} ${FileExists} "${AAX_TARGET}\*.*"
        ${GetSize} "${AAX_TARGET}" "/S=0K" $3 $1 $2
        IntOp $0 $0 + $3
    ${EndIf}
!endif
    ${GetSize} "$INSTDIR" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${COMPANY_WEBSITE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"${UNINSTALLER}" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "${UNINSTALLER},0"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

!ifdef AAX_BUNDLE
LangString DESC_VST3 ${LANG_ENGLISH} "The plug-in for VST3 hosts, with its pictures."
LangString DESC_AAX ${LANG_ENGLISH} "The plug-in for AAX hosts."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${sectionVst3} $(DESC_VST3)
    !insertmacro MUI_DESCRIPTION_TEXT ${sectionAax} $(DESC_AAX)
!insertmacro MUI_FUNCTION_DESCRIPTION_END
!endif

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_OK|MB_ICONSTOP "Removing ${PRODUCT_NAME} needs administrator rights." /SD IDOK
        SetErrorLevel 740
        Quit
    ${EndIf}
FunctionEnd

; Removes exactly what the installer put down, and the user's presets in Documents not at all.
Section "Uninstall"
    !insertmacro VST3_CHECK "${VST3_TARGET}" "un."
!ifdef AAX_BUNDLE
    !insertmacro AAX_CHECK "${AAX_TARGET}" "un."
!endif

    !insertmacro VST3_REMOVE "${VST3_TARGET}"
!ifdef AAX_BUNDLE
    !insertmacro AAX_REMOVE "${AAX_TARGET}"
!endif
    Delete "${UNINSTALLER}"
    RMDir "$INSTDIR"
    ${If} "$INSTDIR" == "$PROGRAMFILES64\${INSTALL_FOLDER}"
        RMDir "${COMPANY_FOLDER}"
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
