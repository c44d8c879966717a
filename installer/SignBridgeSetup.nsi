; The customer's installer: SignBridge, KeyInfoCom and FoxRegTool of both
; processors into the folder of the maker's CSP. Made by scripts/package,
; which defines:
;   STAGE      the signed files in their installed layout
;   FILES      the generated install and removal lists of STAGE
;   OUTFILE    the installer to write
;   SIGN       the command that signs a file given as %1
;   VERSION    the version shown in the Programs list
;   TEST       (optional) a test installer: CA certificate 2 is the stand-in
Unicode true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestSupportedOS all

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include "${FILES}"

!define CSP_NAME "Zorvane Cobaltrix CSP V5.0 For QJBANK"
!define CSP_KEY "SOFTWARE\Microsoft\Cryptography\Defaults\Provider\${CSP_NAME}"
!define UNINST_KEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\QJBANK SignBridge"
!define UNINSTALLER "SignBridge-uninstall.exe"
!define NSS_MODULE "QJ-ZK-PKCS11"
!define PKCS11_LIBRARY "ZUVEDAv.dll"
!define FIREFOX_KEY "SOFTWARE\Mozilla\Mozilla Firefox"

!ifdef TEST
  Name "$(ProductName) (TEST)"
!else
  Name "$(ProductName)"
!endif
OutFile "${OUTFILE}"
; Used only when the maker's CSP is not registered (.onInit): one folder of
; our own, which the uninstaller removes again.
InstallDir "$PROGRAMFILES32\QJBANK SignBridge"
ShowInstDetails show
ShowUninstDetails show

; Both executables leave makensis signed: the uninstaller before it is
; stored in the installer, so the file WriteUninstaller makes is signed too.
!finalize '${SIGN} "%1"'
!uninstfinalize '${SIGN} "%1"'

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the fallback; NSIS takes the one of the system's UI
; language when it is among these.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!include "lang\English.nsh"
!include "lang\SimpChinese.nsh"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "QJBANK SignBridge"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "QJBANK SignBridge setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "QJBANK"

Var FirefoxArch      ; "x64", "x86", or empty when Firefox is not installed

; The product folder is the one of the CSP's 32-bit-view "Image Path", where
; the environment check looks for our files among the maker's.
Function .onInit
  SetRegView 32
  ReadRegStr $0 HKLM "${CSP_KEY}" "Image Path"
  ${If} $0 != ""
    ${GetParent} $0 $INSTDIR
  ${EndIf}
  SetRegView 64
FunctionEnd

; Firefox's processor, as FoxRegTool and SignBridge decide it: a key in the
; 32-bit view means a 32-bit Firefox, even when its default value is missing
; (then there is none); otherwise the 64-bit view's key with its value.
Function FindFirefox
  StrCpy $FirefoxArch ""
  ClearErrors
  SetRegView 32
  EnumRegKey $0 HKLM "${FIREFOX_KEY}" 0
  ${IfNot} ${Errors}
    ReadRegStr $0 HKLM "${FIREFOX_KEY}" ""
    ${IfNot} ${Errors}
      StrCpy $FirefoxArch "x86"
    ${EndIf}
  ${Else}
    ClearErrors
    SetRegView 64
    ReadRegStr $0 HKLM "${FIREFOX_KEY}" ""
    ${IfNot} ${Errors}
      StrCpy $FirefoxArch "x64"
    ${EndIf}
  ${EndIf}
  SetRegView 64
FunctionEnd

; The system folder the FoxRegTool of $FirefoxArch takes the PKCS#11 library
; from; the installer itself is a 32-bit program.
Function PkcsLibraryPresent ; -> $0 "1" or ""
  StrCpy $0 ""
  ${If} $FirefoxArch == "x86"
    ${If} ${FileExists} "$WINDIR\SysWOW64\${PKCS11_LIBRARY}"
      StrCpy $0 "1"
    ${EndIf}
  ${Else}
    ${DisableX64FSRedirection}
    ${If} ${FileExists} "$WINDIR\System32\${PKCS11_LIBRARY}"
      StrCpy $0 "1"
    ${EndIf}
    ${EnableX64FSRedirection}
  ${EndIf}
FunctionEnd

!macro RegisterServer REGSVR32 DLL
  ExecWait '"${REGSVR32}" /s "${DLL}"' $0
  ${If} $0 != 0
    DetailPrint "regsvr32 ${DLL}: $0"
    SetErrorLevel 3
    MessageBox MB_ICONSTOP|MB_OK "$(RegisterFailed)" /SD IDOK
    Abort
  ${EndIf}
!macroend

Section "-SignBridge"
  SetRegView 64
  ; A folder made by us goes again with us; one that was there stays. A
  ; repeated installation keeps what the first one recorded.
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    WriteRegDWORD HKLM "${UNINST_KEY}" "CreatedFolder" 1
  ${EndIf}

  !insertmacro SB_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "$(ProductName)"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "QJBANK"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1

  ; Each server in its own registry view, by the regsvr32 of its processor.
  DetailPrint "$(RegisteringKeyInfoCom)"
  !insertmacro RegisterServer "$WINDIR\SysWOW64\regsvr32.exe" "$INSTDIR\KeyInfoCom.dll"
  ${DisableX64FSRedirection}
  !insertmacro RegisterServer "$WINDIR\System32\regsvr32.exe" "$INSTDIR\KeyInfoCom64.dll"
  ${EnableX64FSRedirection}

  Call FindFirefox
  ${If} $FirefoxArch != ""
    DetailPrint "$(RegisteringFirefox)"
    StrCpy $2 "$INSTDIR\$FirefoxArch\Plugins\FoxRegTool.exe"
    ; FoxRegTool takes NSS from its own folder.
    SetOutPath "$INSTDIR\$FirefoxArch\Plugins"
    ExecWait '"$2" add ${NSS_MODULE} ${PKCS11_LIBRARY}' $0
    ; Exit 0 is also "library not found": record only a module that was
    ; added, so that the uninstaller never removes someone else's. A module
    ; already there (22) keeps an earlier installation's record.
    ${If} $0 == 0
      Call PkcsLibraryPresent
      ${If} $0 == "1"
        WriteRegStr HKLM "${UNINST_KEY}" "FirefoxModuleTool" "$2"
      ${EndIf}
    ${EndIf}
    ExecWait '"$2" reg "$INSTDIR\$FirefoxArch\Plugins\CS_CA.cer" "CFCA CS CA"'
    SetOutPath "$INSTDIR"
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetRegView 64
  ; The module first, while its FoxRegTool is still there.
  ReadRegStr $2 HKLM "${UNINST_KEY}" "FirefoxModuleTool"
  ${If} $2 != ""
  ${AndIf} ${FileExists} "$2"
    ${GetParent} $2 $3
    SetOutPath $3
    ExecWait '"$2" del ${NSS_MODULE}'
    SetOutPath "$TEMP"
  ${EndIf}

  ExecWait '"$WINDIR\SysWOW64\regsvr32.exe" /s /u "$INSTDIR\KeyInfoCom.dll"'
  ${DisableX64FSRedirection}
  ExecWait '"$WINDIR\System32\regsvr32.exe" /s /u "$INSTDIR\KeyInfoCom64.dll"'
  ${EnableX64FSRedirection}

  !insertmacro SB_REMOVE_FILES
  Delete "$INSTDIR\${UNINSTALLER}"
  ReadRegDWORD $0 HKLM "${UNINST_KEY}" "CreatedFolder"
  ${If} $0 == 1
    RMDir "$INSTDIR"
  ${EndIf}
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd
