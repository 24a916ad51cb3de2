# What of the product is on the machine: one line "KIND<TAB>ITEM" per thing, so
# two inventories compare line by line. Sourced by tools/demo.sh (see layout.sh
# for the names it relies on).

REGISTRY_KEYS=(
  "HKLM32|$APP_PATHS"
  "HKLM32|$APP_PATHS\\file_list"
  "HKLM32|$APP_PATHS\\file_pe"
  "HKLM32|$APP_PATHS\\run_list"
  'HKLM32|HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelwpapp'
  'HKCU|HKCU\Software\KelWallPaper'
  'HKCU|HKCR\LumoraDesk'
  'HKCU|HKCU\Software\KelWallPaperEver'
)
RUN_VALUES=(
  "HKCU|HKCU\\$RUN_KEY|Kelwp-srv"
  "HKLM32|HKLM\\$RUN_KEY|Kelwp-srv"
  "HKLM32|HKLM\\$RUN_KEY|wpapp"
  "HKLM64|HKLM\\$RUN_KEY|wpapp"
)

# reg query in the view a key lives in (the product's machine keys are 32-bit ones).
reg_in_view() {
  local view=$1; shift
  case "$view" in
    HKLM32) "$WINE" reg query "$@" /reg:32 ;;
    HKLM64) "$WINE" reg query "$@" /reg:64 ;;
    *) "$WINE" reg query "$@" ;;
  esac
}
view_label() { case "$1" in HKLM32) echo " (32-bit view)" ;; HKLM64) echo " (64-bit view)" ;; esac; }

# Files and folders below DIR as "KIND<TAB>PREFIX\relative".
tree_lines() {
  local dir=$1 prefix=$2 type path
  [ -d "$dir" ] || return 0
  (cd "$dir" && find . -mindepth 1 -printf '%y %P\n' | sort -k2) | while read -r type path; do
    printf '%s\t%s\\%s\n' "$([ "$type" = d ] && echo folder || echo file)" "$prefix" "${path//\//\\}"
  done
}

inventory() {
  local entry view key value name
  tree_lines "$INSTALL" "$INSTALL_WIN"
  tree_lines "$APPDATA_DIR/Kelwp" '%APPDATA%\Kelwp'
  local second_folder=${SECOND_UNINSTALLER_WIN%\\*}
  [ -d "$(dirname "$(dirname "$SECOND_UNINSTALLER")")" ] && printf 'folder\t%s\n' "${second_folder%\\*}"
  [ -d "$(dirname "$SECOND_UNINSTALLER")" ] && printf 'folder\t%s\n' "$second_folder"
  [ -f "$SECOND_UNINSTALLER" ] && printf 'file\t%s\n' "$SECOND_UNINSTALLER_WIN"
  local place variable folder path
  for place in "COMMON_DESKTOP|common desktop" "USER_DESKTOP|user's desktop" \
               "COMMON_PROGRAMS|common program menu" "USER_PROGRAMS|user's program menu"; do
    variable=${place%%|*}
    folder=${!variable}
    [ -d "$folder" ] || continue
    (cd "$folder" && find . -mindepth 1 \( -name '*.lnk' -o -type d \) \( -path '*Lumora*' -o -path '*Kel*' \) \
        -printf '%P\n' | sort) | while read -r path; do
      printf 'shortcut\t%s: %s\n' "${place#*|}" "${path//\//\\}"
    done
  done
  for entry in "${REGISTRY_KEYS[@]}"; do
    view=${entry%%|*}; key=${entry#*|}
    reg_in_view "$view" "$key" >/dev/null 2>&1 && printf 'registry key\t%s%s\n' "$key" "$(view_label "$view")"
  done
  for entry in "${RUN_VALUES[@]}"; do
    IFS='|' read -r view key value <<<"$entry"
    reg_in_view "$view" "$key" /v "$value" >/dev/null 2>&1 \
      && printf 'Run value\t%s in %s%s\n' "$value" "$key" "$(view_label "$view")"
  done
  [ -e "$WINEPREFIX/drive_c/windows/system32/tasks/Kelwp-srv" ] && printf 'scheduled task\t\\Kelwp-srv\n'
  for name in "${DRIVER_NAMES[@]}"; do
    "$WINE" reg query "HKLM\\System\\CurrentControlSet\\Services\\$name" >/dev/null 2>&1 \
      && printf 'driver service\t%s (%s)\n' "$name" "$(driver_state "$name")"
  done
  running_product | sed 's|^|process\t|'
}

driver_state() {
  "$WINE" sc query "$1" 2>/dev/null | tr -d '\r' | sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p' | head -1 \
    | tr 'A-Z' 'a-z' | grep . || echo "not running"
}

# The product's programs that run now (Wine shows a program's Windows path as its command).
running_product() {
  local pid command
  for pid in $(pgrep -u "$(id -u)" -f 'Program Files \(x86\)\\Lumora\\' || true); do
    command=$(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null) || continue
    case "$command" in "$INSTALL_WIN"\\*) ;; *) continue ;; esac   # a program of the product's own
    command=${command%%.exe*}
    printf '%s.exe\n' "$command"
  done | sed 's/ *$//' | sort -u
}

# The system's list of deletions at the next restart, as "path" lines
# (pairs of source and target; an empty target is a deletion).
pending_deletions() {
  { "$WINE" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
      2>/dev/null || true; } | tr -d '\r' | sed -n 's/.*REG_MULTI_SZ *//p' | python3 -c '
import sys
items = sys.stdin.read().rstrip("\n").split("\\0")
for source, target in zip(items[0::2], items[1::2]):
    source = source[4:] if source.startswith("\\??\\") else source
    if not source:
        continue
    print(source if not target else source + "  (renamed to " + target + ")")
'
}

# The RunOnce batches: "name<TAB>path" lines.
runonce_batches() {
  local view
  for view in HKLM32 HKLM64; do
    { reg_in_view "$view" 'HKLM\Software\Microsoft\Windows\CurrentVersion\RunOnce' 2>/dev/null || true; } | tr -d '\r' \
      | sed -n 's/^ *\([^ ]*\.bat\) *REG_SZ *\(.*\)$/\1\t\2/p'
  done | sort -u
}
