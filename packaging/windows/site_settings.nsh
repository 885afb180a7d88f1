; /SITE= and /SECURESITE= on the installer's command line (silent installs
; too) point every user of the machine at the administrator's service, under
; HKLM\Software\Vantrel. The secure site is the site when only /SITE= is given.
; An upgrade without them keeps what an earlier install wrote, and so does the
; uninstaller.

; The value of an option ("/SITE=") on the command line, up to the next " /"
; or the end, without enclosing quotes; "" when the option is not there.
; FileFunc's GetOptions would end it at the first "/", which every URL has.
Function VantrelOption
  Exch $1
  Push $0
  Push $2
  Push $3
  Push $4
  ${GetParameters} $0
  StrLen $2 $1
  StrCpy $3 0
  find:
    StrCpy $4 $0 $2 $3
    StrCmp $4 "" absent
    StrCmp $4 $1 found
    IntOp $3 $3 + 1
    Goto find
  found:
    IntOp $3 $3 + $2
    StrCpy $0 $0 "" $3
    StrCpy $3 0
  cut:
    StrCpy $4 $0 2 $3
    StrCmp $4 "" trim
    StrCmp $4 " /" trim
    IntOp $3 $3 + 1
    Goto cut
  trim:
    StrCpy $0 $0 $3
    StrCpy $4 $0 1 -1
    StrCmp $4 " " 0 +3
      StrCpy $0 $0 -1
      Goto trim
    StrCpy $4 $0 1
    StrCmp $4 '"' 0 +3
      StrCpy $0 $0 "" 1
      StrCpy $0 $0 -1
    StrCpy $1 $0
    Goto done
  absent:
    StrCpy $1 ""
  done:
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Exch $1
FunctionEnd

!macro VantrelSiteSettings
  SetRegView 64
  Push "/SITE="
  Call VantrelOption
  Pop $R1
  Push "/SECURESITE="
  Call VantrelOption
  Pop $R2
  StrCmp $R2 "" 0 +2
    StrCpy $R2 $R1
  StrCmp $R1 "" +2
    WriteRegStr HKLM "Software\Vantrel" "SiteUrl" "$R1"
  StrCmp $R2 "" +2
    WriteRegStr HKLM "Software\Vantrel" "SecureSiteUrl" "$R2"
!macroend
