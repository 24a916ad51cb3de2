#!/usr/bin/env bash
# The uninstaller's main job in the private Wine prefix: a Lumora installation
# is laid out, and the uninstaller's temporary copy is driven through its
# screens as a user would (tools/winctl). Each screen is photographed into
# build/demo/*.png; the log and the requests the web services received are shown.
set -euo pipefail
BUILD=$1
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WINE="$ROOT/tools/wine-run"
OUT=$BUILD/demo
OUT_WIN='b:\demo'   # the build folder is drive b: in the prefix
mkdir -p "$OUT"
rm -f "$OUT"/*.png
say() { printf '\n==> %s\n' "$*"; }
winpath() { WINEPREFIX=$WINEPREFIX winepath -u "$1" 2>/dev/null; }
ctl() { "$WINE" "$BUILD/winctl.exe" "$@"; }
# A picture of one screen (main, questionnaire, progress, messagebox) as it is on screen.
shot() { ctl shot "$1" "$OUT_WIN\\$2.png" 20000 && echo "    screenshot: $OUT/$2.png"; }
reg32() { "$WINE" reg "$@" /reg:32 >/dev/null 2>&1; }
# Scripts the local service's next replies (POST to its control API).
service() {
  [ -n "${LUMORA_TEST_SERVICE:-}" ] || return 0
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], sys.argv[2].encode("utf-8"), timeout=10)' \
    "$LUMORA_TEST_SERVICE$1" "$2" >/dev/null 2>&1 || true
}
log_has() { iconv -f GBK -t UTF-8 "$LOG" 2>/dev/null | grep -q "$1"; }
wait_log() { for _ in $(seq 600); do log_has "$1" && return 0; sleep 0.1; done; echo "    (no \"$1\" in the log)"; }

INSTALL_WIN='C:\Program Files (x86)\Lumora'
INSTALL_UNIX=$(winpath "$INSTALL_WIN")
TEMP_WIN=$("$WINE" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
TEMP_UNIX=$(winpath "$TEMP_WIN")
LOG="$TEMP_UNIX/tapis_uninst.log"
COPY_NAME="{5A1F0C2E-7B3D-4e8e-A521-86DD34FF011F}.tmp"
COPY_UNIX="$TEMP_UNIX/$COPY_NAME"
APP_PATHS='HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Kelwpapp.exe'
HTTP_OPEN='HKLM\Software\Classes\http\shell\open\command'

# Starts a Windows program in the background; its shell job id is in $!.
run_bg() { "$WINE" "$@" >/dev/null 2>&1 & }
listing() { (cd "$INSTALL_UNIX" 2>/dev/null && find . -mindepth 1 | sort | sed 's|^\./|    |') || echo "    (the installation directory is gone)"; }

lay_out() {
  rm -rf "$INSTALL_UNIX"
  mkdir -p "$INSTALL_UNIX"/{Utils,wallpaperhelper,skin,cache/thumbs,logs,RarOzo}
  cp "$BUILD/Uninstall.exe" "$INSTALL_UNIX/Uninstall.exe"
  cp "$BUILD/7z.dll" "$INSTALL_UNIX/Utils/7z.dll"
  cp "$BUILD/DarIR.dll" "$INSTALL_UNIX/wallpaperhelper/DarIR.dll"
  cp "$BUILD/testdata/signing/signed.exe" "$INSTALL_UNIX/lumdesk.exe"
  printf '[auto_run]\r\nopen=1\r\n' > "$INSTALL_UNIX/config.set"
  for f in wallpaper.db thumbcache.db version.dat skin/default.skin cache/thumbs/0001.jpg logs/lumdesk.log; do
    echo "lumora data" > "$INSTALL_UNIX/$f"
  done
  echo "a wallpaper the user saved here" > "$INSTALL_UNIX/我的壁纸.jpg"
  reg32 add "$APP_PATHS" /v path /d "$INSTALL_WIN" /f
  reg32 add "$APP_PATHS" /v InstallDate /d "2025-11-03 20:15:00" /f
}

# The temporary copy as the first launch prepares it.
make_copy() {
  rm -rf "$COPY_UNIX"; mkdir -p "$COPY_UNIX"
  cp "$INSTALL_UNIX/Uninstall.exe" "$COPY_UNIX/Uninstall.exe"
  [ "${1:-}" = "without-7z" ] || cp "$INSTALL_UNIX/Utils/7z.dll" "$COPY_UNIX/7z.dll"
  cp "$INSTALL_UNIX/wallpaperhelper/DarIR.dll" "$COPY_UNIX/DarIR.dll"
}

# The browser the machine registers for http: a stand-in that fetches the page once.
previous_browser=$("$WINE" reg query "$HTTP_OPEN" /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p' || true)
restore() {
  if [ -n "$previous_browser" ]; then "$WINE" reg add "$HTTP_OPEN" /ve /d "$previous_browser" /f >/dev/null 2>&1 || true; fi
  "$WINE" reg delete 'HKCU\Software\KelWallPaper' /v pid /f >/dev/null 2>&1 || true
  reg32 delete "$APP_PATHS\\run_list" /f || true
}
trap restore EXIT
"$WINE" reg add "$HTTP_OPEN" /ve /d "\"b:\\winctl.exe\" browse \"%1\"" /f >/dev/null 2>&1

say "laying out a Lumora installation at $INSTALL_WIN"
lay_out
rm -f "$LOG"
listing

say "first launch (no switches): it offers the re-download while it cannot start its copy"
run_bg "$INSTALL_UNIX/Uninstall.exe"; pid=$!
shot messagebox 01-redownload-offer
printf '    message box: '; ctl answer 7 20000
wait "$pid" || true

say "restore (/READYUNINSTALL /K)"
"$WINE" "$INSTALL_UNIX/Uninstall.exe" /READYUNINSTALL /K >/dev/null 2>&1 || true

say "silent launch from an unsigned parent (/S): refused"
"$WINE" "$INSTALL_UNIX/Uninstall.exe" /S >/dev/null 2>&1 || true

say "a copy without its 7-Zip library: the damaged-library message"
make_copy without-7z
run_bg "$COPY_UNIX/Uninstall.exe" /READYUNINSTALL; pid=$!
shot messagebox 02-7z-damaged
printf '    message box: '; ctl answer 1 20000
wait "$pid" || true

say "the service offers two problems; the user closes the first window"
service /__control/script '{"/live/intf/getUninstallOptions":{"json":{"errno":0,"data":"2,4"}}}'
make_copy
run_bg "$COPY_UNIX/Uninstall.exe" /READYUNINSTALL; pid=$!
shot main 03-main-two-problems
ctl click main 523 25 20000   # the close button
wait "$pid" || true

say "a partner of the online questionnaire removes the product: all four problems, the questionnaire, the removal"
"$WINE" reg add 'HKCU\Software\KelWallPaper' /v pid /d "demo_ruvuviz" /f >/dev/null 2>&1
service /__control/script '{"/live/intf/getUninstallOptions":{"json":{"errno":0,"data":"1,2,3,4"}}}'
# A companion program the product registered holds the removal until the demo lets it go.
cp "$BUILD/testdata/companions/signed/companion_program.exe" "$INSTALL_UNIX/companion.exe"
reg32 add "$APP_PATHS\\run_list" /v companion.exe /d "--block" /f
make_copy
run_bg "$COPY_UNIX/Uninstall.exe" /READYUNINSTALL; pid=$!
shot main 04-main-four-problems
ctl click main 399 236 20000   # the second problem: the tiles act as one radio group
shot main 05-main-second-problem

say "a second instance while the copy runs: refused, and it raises the running window"
run_bg "$COPY_UNIX/Uninstall.exe" /READYUNINSTALL; pid2=$!
shot messagebox 06-second-instance
printf '    message box: '; ctl answer 1 20000
wait "$pid2" || true

say "继续卸载: the questionnaire; reasons 1, 3 and 6 and a suggestion; 卸载"
ctl click main 368 435 20000
for xy in "87 125" "449 125" "449 164"; do ctl click questionnaire $xy 20000; done
ctl click questionnaire 270 236 20000   # the text box's frame
ctl type questionnaire "希望能保留我收藏的壁纸" 20000
shot questionnaire 07-questionnaire
ctl click questionnaire 464 323 20000
wait_log "call exe begin"
shot progress 08-removal-running
ctl key progress altf4 20000   # ignored while the removal runs
ctl signal LumoraCompanionRelease
wait_log "uninstall end callback"
shot progress 09-questionnaire-offer
ctl click progress 466 200 20000   # 好呀好呀: the questionnaire opens in the browser
wait "$pid" || true
echo "    what is left of $INSTALL_WIN:"
listing
if [ -d "$COPY_UNIX" ]; then echo "    the copy's folder: $(ls "$COPY_UNIX" | tr '\n' ' ')(locked files go at restart)"; else echo "    the copy's folder is gone"; fi

say "another installation, removed by a user who is not asked for the online questionnaire"
"$WINE" reg delete 'HKCU\Software\KelWallPaper' /v pid /f >/dev/null 2>&1 || true
reg32 delete "$APP_PATHS\\run_list" /f || true
lay_out
make_copy
run_bg "$COPY_UNIX/Uninstall.exe" /READYUNINSTALL; pid=$!
ctl click main 368 435 20000
ctl click questionnaire 464 323 20000
wait_log "uninstall end callback"
shot progress 10-end-page
ctl key progress enter 20000   # Enter does what 完成 does
wait "$pid" || true

if [ -n "${SERVICE_DIR:-}" ] && [ -f "$SERVICE_DIR/requests.jsonl" ]; then
  say "what the web services received ($LUMORA_TEST_SERVICE)"
  python3 - "$SERVICE_DIR/requests.jsonl" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    if r["path"].startswith("/__"):
        continue
    detail = r.get("query", "")
    for key in ("decoded", "payload", "form"):
        if key in r:
            detail = json.dumps(r[key], ensure_ascii=False)[:300]
            break
    print(f"    {r['method']} {r['path']}  {detail}")
PY
fi

say "the log: $LOG (Windows: %TEMP%\\tapis_uninst.log, code page 936, shown here as UTF-8)"
iconv -f GBK -t UTF-8 "$LOG" | tr -d '\r'
say "screenshots in $OUT"
ls "$OUT"/*.png | sed 's|^|    |'
