; The peer of the removal benchmark: the smallest NSIS uninstaller that removes
; its installation directory, RMDir /r. The build keeps only the uninstaller
; (written at compile time through !uninstfinalize); the installer is unused.
;   makensis -DOUT_DIR=<folder> peer_uninstaller.nsi
Unicode true
RequestExecutionLevel user
SilentUnInstall silent
Name "Peer"
OutFile "${OUT_DIR}/peer-setup.exe"
!uninstfinalize 'cp "%1" "${OUT_DIR}/uninst.exe"'
InstallDir "$TEMP\Peer"

Section
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninst.exe"
SectionEnd

Section "Uninstall"
  RMDir /r "$INSTDIR"
SectionEnd
