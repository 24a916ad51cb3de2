#!/usr/bin/env bash
# The uninstaller's main job, end to end, in the demo's own Wine prefix:
#   tools/demo.sh BUILD [--silent]     (started by ./run demo, which makes the
#                                       prefix, the display and the local service)
# A Lumora installation is laid out as the product's installer leaves it, with
# the product running; then it is removed as a person removes it: Uninstall.exe
# in the installation directory, started with no switches, copies itself to a
# GUID-named folder in %TEMP% and starts the copy, whose screens are driven with
# tools/winctl and photographed into BUILD/demo/screens. With --silent the
# removal is started with "/S" from a signed program (as the product's installer
# does) and shows no screens. An inventory before and after gives the report.
set -euo pipefail
BUILD=$1
MODE=${2:-interactive}
case "$MODE" in interactive|--silent) ;; *) echo "usage: demo.sh BUILD [--silent]" >&2; exit 2 ;; esac
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WINE="$ROOT/tools/wine-run"
OUT=$BUILD/demo
OUT_WIN='b:\demo'        # the build folder is drive b: in the prefix
SHOTS=$OUT/screens
RECORDS=$OUT/records
rm -rf "$OUT"
mkdir -p "$SHOTS" "$RECORDS"
# The companions and the product's stand-in programs record each call here.
export LUMORA_RECORD_FILE="$OUT_WIN\\records\\companions.txt"
STARTED=$(date +%s)
# The service keeps its record across demos: this demo's requests follow these lines.
REQUESTS_BEFORE=$(cat "${SERVICE_DIR:-/nonexistent}/requests.jsonl" 2>/dev/null | wc -l)

say() { printf '\n==> %s\n' "$*"; }
wine_quiet() { "$WINE" "$@" </dev/null >/dev/null 2>&1; }
reg32() { wine_quiet reg "$@" /reg:32; }
reg64() { wine_quiet reg "$@" /reg:64; }
ctl() { "$WINE" 'b:\winctl.exe' "$@" </dev/null; }
# wait_for SECONDS WHAT COMMAND...: runs COMMAND until it succeeds, for at most SECONDS.
wait_for() {
  local seconds=$1 what=$2 deadline; shift 2
  deadline=$(( $(date +%s) + seconds ))
  until "$@" >/dev/null 2>&1; do
    if [ "$(date +%s)" -ge "$deadline" ]; then echo "    (gave up waiting for $what after ${seconds}s)"; return 1; fi
    sleep 0.2
  done
}
unix_path() { winepath -u "$1" 2>/dev/null; }
win_env() { "$WINE" cmd /c "echo %$1%" 2>/dev/null </dev/null | tr -d '\r'; }

INSTALL_WIN='C:\Program Files (x86)\Lumora'
INSTALL=$(unix_path "$INSTALL_WIN")
SECOND_UNINSTALLER=$(unix_path 'C:\Program Files (x86)\Kel\Keltapis\Uninstall.exe')
TEMP_WIN=$(win_env TEMP)
TEMP_DIR=$(unix_path "$TEMP_WIN")
APPDATA_DIR=$(unix_path "$(win_env APPDATA)")
COMMON_DESKTOP=$(unix_path "$(win_env PUBLIC)\\Desktop")
USER_DESKTOP=$(unix_path "$(win_env USERPROFILE)\\Desktop")
COMMON_PROGRAMS=$(unix_path "$(win_env ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs")
USER_PROGRAMS=$(unix_path "$(win_env APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")
LOG=$TEMP_DIR/tapis_uninst.log

. "$ROOT/tools/demo/layout.sh"
. "$ROOT/tools/demo/inventory.sh"
. "$ROOT/tools/demo/report.sh"

log_text() { iconv -f GBK -t UTF-8 "$LOG" 2>/dev/null | tr -d '\r'; }
log_has() { log_text | grep -F -- "$1" >/dev/null; }   # reads it all: no broken pipe under pipefail
# Lets the programs that still wait go (the companion and the wallpaper holder).
release_all() {
  ctl signal LumoraCompanionRelease >/dev/null 2>&1 || true
  ctl signal LumoraDemoRelease >/dev/null 2>&1 || true
}
trap release_all EXIT

# Service scripting: the problems the first window offers, and no online questionnaire.
service() {
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], sys.argv[2].encode(), timeout=10)' \
    "$LUMORA_TEST_SERVICE$1" "$2" >/dev/null
}

# --- 1. The installation.
say "laying out Lumora in $INSTALL_WIN (demo prefix: $WINEPREFIX)"
lay_out_files
lay_out_registry
lay_out_shortcuts
{ log_text | grep -E 'restore:|auto ?run' || true; } | sed 's/^[0-9-]* [0-9:]* \(restore: \)\{0,1\}/    the restore: /'
register_autorun_task
if log_has 'Register auto run task failed'; then
  echo "    (Wine's Task Scheduler has no logon trigger: the autostart task was registered from its XML instead)"
fi
if [ "$MODE" = interactive ]; then
  # A companion that takes its time: it keeps the removal on its progress screen
  # until the demo has photographed it.
  reg32 add "$APP_PATHS\\run_list" /v 'Utils\KelWpCloud.exe' /d '--finish-sync --block' /f
fi
install_drivers
start_product
mv "$LOG" "$RECORDS/restore.log" 2>/dev/null || true
inventory > "$RECORDS/before.txt"
summarise_inventory "$RECORDS/before.txt"

# --- 2. The removal.
service /__control/script '{"/live/intf/getUninstallOptions":{"json":{"errno":0,"data":"1,2,3,4"}},
  "/live/intf/GetConfig":{"json":{"errno":0,"data":{"uninstall_questionnaire":{"status":"0","url":""}}}}}'
UNINSTALL_STRING=$("$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelwpapp' \
  /v UninstallString /reg:32 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p' | tr -d '"')
UNINSTALL_STRING=${UNINSTALL_STRING:-$INSTALL_WIN\\Uninstall.exe}
REMOVAL_STARTED=$(date +%s)
# The service keeps its record across demos: this demo's requests follow these lines.
REQUESTS_BEFORE=$(cat "${SERVICE_DIR:-/nonexistent}/requests.jsonl" 2>/dev/null | wc -l)

# The copy the first launch made: "{GUID}.tmp" in %TEMP% with the uninstaller inside.
copy_folder() {
  local folder
  for folder in "$TEMP_DIR"/\{*\}.tmp; do
    if [ -f "$folder/Uninstall.exe" ]; then echo "$folder"; return; fi
  done
}

if [ "$MODE" = interactive ]; then
  say "uninstalling as a person does: $UNINSTALL_STRING (no switches)"
  timeout 120 "$WINE" "$UNINSTALL_STRING" </dev/null >/dev/null 2>&1 || echo "    (the first launch ended with $?)"
  COPY=$(copy_folder)
  echo "    the first launch made its copy: ${COPY:+$TEMP_WIN\\$(basename "$COPY")}"
  ctl shot main "$OUT_WIN\\screens\\1-main.png" 60000 && echo "    screen: the first window (four remedies)"
  ctl click main 368 -32 20000                      # 继续卸载
  for xy in "87 125" "449 164"; do ctl click questionnaire $xy 20000; done   # two reasons
  ctl click questionnaire 270 236 20000             # the suggestion box
  ctl type questionnaire "壁纸很好看，只是电脑要换了" 20000
  ctl shot questionnaire "$OUT_WIN\\screens\\2-questionnaire.png" 20000 && echo "    screen: the questionnaire"
  ctl click questionnaire 464 323 20000             # 卸载
  wait_for 60 "the removal's companion" log_has 'KelWpCloud.exe] ,cmd='
  ctl shot progress "$OUT_WIN\\screens\\3-progress.png" 20000 && echo "    screen: the progress window, removal running"
  ctl signal LumoraCompanionRelease
  wait_for 300 "the end of the removal" log_has 'uninstall end callback'
  wait_for 60 "the engine's last step" log_has 'OnRealInstallEnd'
  ctl shot progress "$OUT_WIN\\screens\\4-end-page.png" 20000 && echo "    screen: the end page"
  ctl click progress 271 190 20000                  # 完成
else
  say "uninstalling silently: \"$UNINSTALL_STRING\" /S, started by a signed program"
  timeout 150 "$WINE" 'b:\testdata\startup\installer_stand_in.exe' "$UNINSTALL_STRING" /S </dev/null >/dev/null 2>&1 \
    || echo "    (the signed starter ended with $?)"
  COPY=$(copy_folder)
  echo "    the first launch made its copy: ${COPY:+$TEMP_WIN\\$(basename "$COPY")}"
fi
if [ -n "$COPY" ]; then
  ctl waitexit "$TEMP_WIN\\$(basename "$COPY")\\Uninstall.exe" 300000 \
    || echo "    (the copy was still running after 300 s)"
fi
wait_for 60 "the log's last line" log_has 'CMainWnd::OnClose finish'
REMOVAL_SECONDS=$(( $(date +%s) - REMOVAL_STARTED ))

# --- 3. The report.
inventory > "$RECORDS/after.txt"
report
