# The demo installation: a Lumora installation laid out in the demo's Wine prefix
# as the product's installer leaves it, with the product running. Sourced by
# tools/demo.sh, which sets the places (ROOT, BUILD, RECORDS, INSTALL, INSTALL_WIN,
# APPDATA_DIR, COMMON_DESKTOP, COMMON_PROGRAMS, SECOND_UNINSTALLER) and the helpers
# wine_quiet, reg32, reg64 and wait_for.

COMPANIONS=$BUILD/testdata/companions
PRODUCT_PROGRAM=$BUILD/demo-fixtures/product_program.exe
ROOT_DIR_LIST=$ROOT/resources/UninstallRootDirFileList.xml
APP_PATHS='HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Kelwpapp.exe'
RUN_KEY='Software\Microsoft\Windows\CurrentVersion\Run'
DRIVER_NAMES=(CorvaniteLock CorvaniteLockWp ZurevureDezadavEr RivirezirezoDO)
SECOND_UNINSTALLER_WIN='C:\Program Files (x86)\Kel\Keltapis\Uninstall.exe'

# The names of one section ("Dir" or "File") of the shipped root-directory list.
root_list_names() {
  iconv -f UTF-16 -t UTF-8 "$ROOT_DIR_LIST" | tr -d '\r' \
    | sed -n "/<$1>/,/<\/$1>/s/.*Name=\"\([^\"]*\)\".*/\1/p"
}

put() {   # put SOURCE RELATIVE-TARGET: a file of the installation
  mkdir -p "$(dirname "$INSTALL/$2")"
  cp "$1" "$INSTALL/$2"
}

text() {  # text RELATIVE-TARGET CONTENT...
  mkdir -p "$(dirname "$INSTALL/$1")"
  local target=$1; shift
  printf '%s\r\n' "$@" > "$INSTALL/$target"
}

# What each name of the list is in this installation: the product's programs
# are the versioned, signed stand-in; its companion libraries the signed
# companion fixtures; third-party libraries unsigned; the rest data.
lay_out_listed_file() {
  local name=$1
  case "$name" in
    Uninstall.exe|Vadazevu.exe) put "$BUILD/Uninstall.exe" "$name" ;;   # Vadazevu.exe: the older name
    KelDarIR.dll) put "$BUILD/DarIR.dll" "$name" ;;
    KelWpUI.dll) put "$COMPANIONS/signed/companion_interface.dll" "$name" ;;
    KelWp*.dll) put "$COMPANIONS/signed/companion_simple.dll" "$name" ;;
    *.exe) put "$PRODUCT_PROGRAM" "$name" ;;
    *.dll) put "$COMPANIONS/unsigned/companion_simple.dll" "$name" ;;
    config.set) text "$name" '[auto_run]' 'open=1' '[skin]' 'name=default' ;;
    pid.dat) text "$name" 'lumora_official' ;;
    version.dat) text "$name" '1.2.1.8888' ;;
    *.xml) text "$name" '<?xml version="1.0" encoding="utf-8"?>' '<Lumora version="1.2.1.8888"/>' ;;
    *.log) text "$name" "$(date -u '+%F %T') lumora: started" "$(date -u '+%F %T') lumora: wallpaper changed" ;;
    *) head -c 4096 /dev/urandom > "$INSTALL/$name" ;;
  esac
}

lay_out_files() {
  local name i picture
  rm -rf "$INSTALL"
  mkdir -p "$INSTALL"
  while read -r name; do mkdir -p "$INSTALL/$name"; done < <(root_list_names Dir)
  while read -r name; do lay_out_listed_file "$name"; done < <(root_list_names File)

  # Inside the listed folders: what the relaunch takes along, the companions the
  # setup project and the registry lists name, the drivers, the product's data.
  put "$BUILD/7z.dll" 'Utils/7z.dll'
  put "$BUILD/DarIR.dll" 'wallpaperhelper/DarIR.dll'
  put "$COMPANIONS/signed/companion_simple.dll" 'Utils/NOXBasic.dll'
  put "$COMPANIONS/signed/companion_simple.dll" 'Utils/KelWpShellExt.dll'
  put "$COMPANIONS/signed/companion_simple.dll" 'Utils/KelWpShellExt64.dll'
  put "$COMPANIONS/signed/companion_rundll.exe" 'Utils/rundll.exe'
  put "$COMPANIONS/signed/companion_rundll.exe" 'Utils/rundll64.exe'
  put "$COMPANIONS/signed/companion_gamecenter.dll" 'Utils/noxgamecenter_tapis.dll'
  put "$COMPANIONS/signed/companion_program.exe" 'Utils/KelWpCloud.exe'
  put "$PRODUCT_PROGRAM" 'Utils/KelWpUpdate.exe'
  put "$COMPANIONS/signed/companion_simple.dll" 'wallpaperhelper/KelWpBho.dll'
  put "$COMPANIONS/signed/companion_simple.dll" 'wallpaperhelper/Corvanite12.dll'
  put "$PRODUCT_PROGRAM" 'wallpaperhelper/KelWpHelper.exe'
  put "$PRODUCT_PROGRAM" 'wallpaperhelper/guardhp.exe'
  put "$PRODUCT_PROGRAM" 'RarOzo/RarOzo.exe'
  for name in "${DRIVER_NAMES[@]}"; do put "$BUILD/testdata/drivers/fake_driver.sys" "x64/$name.sys"; done
  convert -size 32x32 xc:'#2f80ed' "$INSTALL/Utils/lumoradesk.ico"

  picture=$RECORDS/picture.jpg
  convert -size 320x180 gradient:'#2f80ed'-'#f2994a' "$picture"
  for i in $(seq -w 1 40); do
    cp "$picture" "$INSTALL/cache/wallpaper-$i.jpg"
    cp "$picture" "$INSTALL/thumbs/thumb-$i.jpg"
  done
  cp "$picture" "$INSTALL/cache/current.jpg"
  for i in 1 2 3; do text "skin/default/skin-$i.xml" "<skin part=\"$i\"/>"; done
  text 'fonts/README.txt' 'fonts of the skins'
  text 'plugins/plugin.ini' '[plugin_xd]' 'enabled=0'
  text 'widget/widget.html' '<html><body>clock</body></html>'
  text 'logs/crash.log' 'crash reporter started'
  text 'logs/update.log' 'no update'
  head -c 65536 /dev/urandom > "$INSTALL/dump/lumdesk-20251201.dmp"
  text 'setuptemp/setup.ini' '[setup]' 'step=done'

  # The user's own: wallpapers saved straight into the installation folder.
  mkdir -p "$INSTALL/我的壁纸"
  for i in 1 2 3; do cp "$picture" "$INSTALL/我的壁纸/收藏-$i.jpg"; done
  cp "$picture" "$INSTALL/sunset-wallpaper.jpg"

  # A second copy of the uninstaller that older versions left in the program-files folder.
  mkdir -p "$(dirname "$SECOND_UNINSTALLER")"
  cp "$BUILD/Uninstall.exe" "$SECOND_UNINSTALLER"

  # The product's per-user data: the browser-engine cache and the user's favourites.
  mkdir -p "$APPDATA_DIR/Kelwp/cef_cache/Cache"
  for i in 1 2 3; do head -c 2048 /dev/urandom > "$APPDATA_DIR/Kelwp/cef_cache/Cache/data_$i"; done
  printf '[login]\r\ntoken=\r\n' > "$APPDATA_DIR/Kelwp/config.set"
  printf 'wallpaper-07.jpg\r\nwallpaper-19.jpg\r\n' > "$APPDATA_DIR/Kelwp/favourites.txt"
}

lay_out_registry() {
  reg32 add "$APP_PATHS" /ve /d "$INSTALL_WIN\\Kelwpapp.exe" /f
  reg32 add "$APP_PATHS" /v path /d "$INSTALL_WIN" /f
  reg32 add "$APP_PATHS" /v InstallDate /d "2025-11-03 20:15:00" /f
  reg32 add "$APP_PATHS\\file_list" /v plugins /d "" /f
  reg32 add "$APP_PATHS\\file_list" /v update.xml /d "" /f
  reg32 add "$APP_PATHS\\file_pe" /v KelWpCore.dll /d "/product=tapis" /f
  reg32 add "$APP_PATHS\\run_list" /v KelWpUI.dll /d "--from=uninstall" /f
  wine_quiet reg add 'HKCU\Software\KelWallPaper' /v pid /d lumora_official /f
  wine_quiet reg add 'HKCU\Software\KelWallPaper' /v skin /d default /f
  wine_quiet reg add 'HKCR\LumoraDesk' /ve /d 'Lumora wallpaper' /f
  wine_quiet reg add 'HKCR\LumoraDesk\shell\open\command' /ve /d "\"$INSTALL_WIN\\lumdesk.exe\" \"%1\"" /f
  wine_quiet reg add "HKCU\\$RUN_KEY" /v Kelwp-srv /d "\"$INSTALL_WIN\\quorsrv.exe\" /autorun --from=task" /f
  reg32 add "HKLM\\$RUN_KEY" /v Kelwp-srv /d "\"$INSTALL_WIN\\quorsrv.exe\" /autorun --from=task" /f
  reg32 add "HKLM\\$RUN_KEY" /v wpapp /d "\"$INSTALL_WIN\\Kelwpapp.exe\" /autostart" /f
  reg64 add "HKLM\\$RUN_KEY" /v wpapp /d "\"$INSTALL_WIN\\Kelwpapp.exe\" /autostart" /f
}

# The restore mode ("/K") makes the shortcuts, the uninstall entry and the
# autostart task of the edition that "ProductName" names, after removing the
# other edition's. Both editions' shortcuts: the Kel edition's are made first
# and put back after the Lumora edition's restore.
restore_for() {
  reg32 add "$APP_PATHS" /v ProductName /d "$1" /f
  timeout 120 "$WINE" "$INSTALL_WIN\\Uninstall.exe" /READYUNINSTALL /K </dev/null >/dev/null 2>&1 \
    || echo "    (the restore for $1 ended with $?)"
}
lay_out_shortcuts() {
  local kept=$RECORDS/kel-edition
  restore_for kelwp
  rm -rf "$kept"; mkdir -p "$kept"
  cp "$COMMON_DESKTOP/Kel壁纸.lnk" "$kept/" 2>/dev/null || true
  cp -r "$COMMON_PROGRAMS/Kel安全中心" "$kept/" 2>/dev/null || true
  restore_for lumoradesk
  cp "$kept/Kel壁纸.lnk" "$COMMON_DESKTOP/" 2>/dev/null || true
  cp -r "$kept/Kel安全中心" "$COMMON_PROGRAMS/" 2>/dev/null || true
  rm -rf "$kept"
}

# The autostart task. The restore above registers it with a logon trigger,
# which Wine's Task Scheduler does not have (the restore then falls back to
# the Run value): the same task is registered here from its XML instead, so
# the removal has it to delete.
register_autorun_task() {
  cat > "$RECORDS/autorun-task.xml" <<XML
<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo><Description>Starts Kelwp-srv when a user logs on.</Description></RegistrationInfo>
  <Triggers><LogonTrigger><Enabled>true</Enabled><Delay>PT1M0S</Delay></LogonTrigger></Triggers>
  <Settings><ExecutionTimeLimit>PT0S</ExecutionTimeLimit></Settings>
  <Actions Context="Author">
    <Exec><Command>"$INSTALL_WIN\quorsrv.exe"</Command><Arguments>/autorun --from=task</Arguments></Exec>
  </Actions>
</Task>
XML
  wine_quiet schtasks /create /tn Kelwp-srv /xml "$OUT_WIN\records\autorun-task.xml" /f \
    || echo "    (the autostart task could not be registered)"
}

# The four drivers: the fake driver registered under each driver name, started.
install_drivers() {
  local name
  for name in "${DRIVER_NAMES[@]}"; do
    wine_quiet sc create "$name" type= kernel start= demand binPath= "$INSTALL_WIN\\x64\\$name.sys"
    wine_quiet reg add "HKLM\\System\\CurrentControlSet\\Services\\$name" /v RecordFile \
      /d "\\??\\$OUT_WIN\\records\\drivers.txt" /f
    wine_quiet sc start "$name"
  done
}

product_ready() { [ "$(grep -c $'\tready\t' "$RECORDS/companions.txt" 2>/dev/null)" -ge 2 ]; }

# The product running: its main program (with its message window, holding its
# log), the crash reporter (holding its own log), and outside the product a
# program showing the current wallpaper from the product's cache.
start_product() {
  "$WINE" "$INSTALL_WIN\\lumdesk.exe" --window=KelWallPaperMsgWnd '--hold=logs\lumdesk.log' </dev/null >/dev/null 2>&1 &
  "$WINE" "$INSTALL_WIN\\KelWpCrash.exe" '--hold=logs\crash.log' </dev/null >/dev/null 2>&1 &
  "$WINE" 'b:\winctl.exe' hold "$INSTALL_WIN\\cache\\current.jpg" LumoraDemoRelease 900000 \
    </dev/null >"$RECORDS/holder.txt" 2>/dev/null &
  wait_for 30 "the product's programs to be up" product_ready
  wait_for 30 "the wallpaper to be shown" grep -q holding "$RECORDS/holder.txt"
}
