; Each user's settings (the install GUID, the member's name and protected
; password, under HKCU\Software\Vantrel) outlive the program unless the user
; asks the uninstaller to remove them. The question defaults to keeping them,
; and a silent uninstall (so the one an upgrade runs) keeps them.
!macro VantrelForgetUserSettings
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "Also remove your Vantrel settings (the install ID, your user name and saved password)?" \
    /SD IDNO IDNO vantrel_keep_settings
  DeleteRegKey HKCU "Software\Vantrel"
  vantrel_keep_settings:
!macroend
