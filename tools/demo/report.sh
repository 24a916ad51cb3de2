# The demo's report, for a reader who knows nothing of the program's insides:
# what the removal took away, what it left and why, what the maker's services
# heard, the log, the screenshots. Sourced by tools/demo.sh after both inventories.

heading() { printf '\n%s\n' "$*"; printf '%s\n' "$*" | sed 's/./-/g'; }

# Items of one kind in an inventory file (one per line).
items() { awk -F'\t' -v kind="$1" '$1 == kind { print $2 }' "$2"; }
count() { items "$1" "$2" | grep -c . || true; }

summarise_inventory() {
  local file=$1 kind
  say "the installation, before the removal"
  for kind in file folder shortcut 'registry key' 'Run value' 'scheduled task' 'driver service' process; do
    printf '    %-15s %s\n' "$kind:" "$(count "$kind" "$file")"
  done
  echo "    running: $(items process "$file" | sed 's|.*\\||' | tr '\n' ' ')"
}

# Upper-cased names of the shipped root-directory list.
listed_names() { { root_list_names Dir; root_list_names File; } | tr 'a-z' 'A-Z'; }

# Why the demo's locked items were locked: it set them up so.
why_locked() {
  case "$1" in
    *RivirezirezoDO.sys) echo "the dynamic-wallpaper driver's file: that driver is stopped only after the file removal" ;;
    *\\cache|*current.jpg) echo "cache\\current.jpg is open in a program outside the product, showing it as the wallpaper" ;;
    *) echo "in use" ;;
  esac
}

# Why an item of the installation directory is still there.
why_kept() {
  local item=$1 top pending=$2
  if grep -qixF -- "$item" "$pending"; then echo "locked: deleted at restart"; return; fi
  top=${item#"$INSTALL_WIN"\\}; top=${top%%\\*}
  if ! listed_names | grep -xF -- "$(printf '%s' "$top" | tr 'a-z' 'A-Z')" >/dev/null; then
    echo "the user's own: not a product file"
    return
  fi
  if grep -qiF -- "$item\\" "$pending"; then echo "holds a locked file: goes at restart"; return; fi
  echo "still there"
}

# What the removal moved out of the way because it was locked: "source<TAB>target"
# lines from the log ("cut SOURCE to TARGET success").
moved_items() { log_text | sed -n 's/^[0-9-]* [0-9:]* cut \(.*\) to \(.*\) success$/\1\t\2/p'; }

# The paths the moves took away: each moved item, and for a moved folder what
# was still in it (it sits in its new place until the restart).
moved_paths() {
  local source target folder path
  while IFS=$'\t' read -r source target; do
    [ -n "$source" ] || continue
    printf '%s\n' "$source"
    folder=$(unix_path "$target")
    [ -d "$folder" ] || continue
    (cd "$folder" && find . -mindepth 1 -printf '%P\n') | while read -r path; do
      printf '%s\\%s\n' "$source" "${path//\//\\}"
    done
  done < "$RECORDS/moved.txt"
}
was_moved() { grep -qxF -- "$1" "$RECORDS/moved-paths.txt"; }

print_removed() {
  local kind=$1 label=$2 list n item
  list=$(comm -23 <(items "$kind" "$RECORDS/before.txt" | sort) <(items "$kind" "$RECORDS/after.txt" | sort) \
    | while read -r item; do was_moved "$item" || printf '%s\n' "$item"; done)
  n=$(printf '%s' "$list" | grep -c . || true)
  printf '  %-18s %s\n' "$label:" "$n"
  [ "$n" -gt 0 ] || return 0
  case "$kind" in
    file|folder)   # by place: the top of the installation by name, its folders by count
      printf '%s\n' "$list" | awk -v dir="$INSTALL_WIN\\" '
        index($0, dir) == 1 {
          rest = substr($0, length(dir) + 1); slash = index(rest, "\\")
          if (!slash) { top = top (top ? ", " : "") rest; next }
          folder = substr(rest, 1, slash - 1)
          if (!(folder in inside)) order[++n] = folder
          inside[folder]++; next
        }
        { other = other "      " $0 "\n" }
        END {
          if (top) print "      at the top of the installation: " top
          line = ""
          for (i = 1; i <= n; i++) line = line (i > 1 ? ", " : "") order[i] " " inside[order[i]]
          if (n) print "      inside its folders: " line
          printf "%s", other
        }' | fold -s -w 116 | awk 'NR > 1 && !/^      /{ $0 = "        " $0 } 1' ;;
    process)   # how each ended: asked through its window, or terminated
      printf '%s\n' "$list" | while read -r item; do
        if log_has "Kill process: $(printf '%s' "$item" | tr 'a-z' 'A-Z')"; then
          echo "      $item (terminated)"
        else
          echo "      $item (quit when its window was asked to)"
        fi
      done ;;
    *) printf '%s\n' "$list" | sed 's/^/      /' ;;
  esac
}

report() {
  local pending=$RECORDS/pending.txt
  pending_deletions > "$pending"
  moved_items > "$RECORDS/moved.txt"
  moved_paths > "$RECORDS/moved-paths.txt"
  say "REPORT: Lumora removed $( [ "$MODE" = interactive ] && echo "through its screens" || echo "silently (/S)" ) in ${REMOVAL_SECONDS}s (the demo script: $(( $(date +%s) - STARTED ))s)"

  heading "Removed"
  print_removed file "files"
  print_removed folder "folders"
  print_removed shortcut "shortcuts"
  print_removed 'registry key' "registry keys"
  print_removed 'Run value' "Run values"
  print_removed 'scheduled task' "scheduled task"
  print_removed 'driver service' "driver services"
  print_removed process "processes ended"
  if [ -s "$RECORDS/drivers.txt" ]; then
    echo "  what each driver saw (its own record):"
    tr -d '\r' < "$RECORDS/drivers.txt" | sed 's/ ioctl 0x[0-9a-f]*/ unlock-request/' | awk '
      !($1 in seen) { order[++n] = $1; seen[$1] = "" }
      { seen[$1] = seen[$1] (seen[$1] == "" ? "" : ", ") $2 }
      END { for (i = 1; i <= n; i++) printf "      %-18s %s\n", order[i] ":", seen[order[i]] }'
  fi

  heading "Moved out of the way (locked), deleted at restart"
  if [ -s "$RECORDS/moved.txt" ]; then
    local source target
    while IFS=$'\t' read -r source target; do
      printf '  %s\n      -> %s (%s)\n' "$source" "$target" "$(why_locked "$source")"
    done < "$RECORDS/moved.txt"
  else
    echo "  nothing"
  fi

  heading "Still there, and why"
  local item kind reason
  comm -12 <(sort "$RECORDS/before.txt") <(sort "$RECORDS/after.txt") | while IFS=$'\t' read -r kind item; do
    case "$kind" in
      file|folder)
        case "$item" in
          "$INSTALL_WIN"\\*) reason=$(why_kept "$item" "$pending") ;;
          '%APPDATA%\Kelwp'*)
            if [ "$MODE" = interactive ]; then reason="the user's favourites and settings: kept while 保留收藏 stays ticked"
            else reason="the user's favourites and settings: a silent removal keeps them"; fi ;;
          *) reason="still there" ;;
        esac ;;
      shortcut)
        case "$item" in
          *Kel安全中心) reason="the maker's shared menu folder: the removal takes only the product's folder inside" ;;
          *) reason="still there" ;;
        esac ;;
      *) reason="still there" ;;
    esac
    printf '%s\t%s\t%s\n' "$reason" "$kind" "$item"
  done | sort -s -t$'\t' -k1,1 | awk -F'\t' '
    $1 != last { printf "  %s:\n", $1; last = $1 }
    { printf "      %s %s\n", $2, $3 }'
  if [ -d "$INSTALL" ]; then
    echo "  the installation folder itself stays while anything above is in it"
  fi
  comm -13 <(sort "$RECORDS/before.txt") <(sort "$RECORDS/after.txt") | while IFS=$'\t' read -r kind item; do
    case "$item" in
      *KelWallPaperEver) echo "  written by the removal: $kind $item (\"unistdate\", the time of removal, for a later installation)" ;;
      *) echo "  new: $kind $item" ;;
    esac
  done

  heading "Registered for deletion at restart (PendingFileRenameOperations)"
  if [ -s "$pending" ]; then
    local entry note copy_win=${COPY:+$TEMP_WIN\\$(basename "$COPY")}
    while read -r entry; do
      note=""
      case "$entry" in
        "$copy_win"|"$copy_win"\\*) note="the uninstaller's temporary copy, still running when it deleted its folder" ;;
        *) grep -qF -- $'\t'"$entry" "$RECORDS/moved.txt" && note="moved there, see above"
           [ -e "$(unix_path "$entry")" ] || note="no longer there: it went with its folder" ;;
      esac
      printf '  %s%s\n' "$entry" "${note:+   ($note)}"
    done < "$pending"
  else
    echo "  nothing"
  fi

  heading "RunOnce batch (finishes the job at the next log-on)"
  local batches name path
  batches=$(runonce_batches)
  if [ -z "$batches" ]; then
    echo "  none: every leftover could be registered for deletion at restart"
  else
    while IFS=$'\t' read -r name path; do
      echo "  RunOnce value $name = $path"
      iconv -f GBK -t UTF-8 "$(unix_path "$path")" 2>/dev/null | tr -d '\r' | sed 's/^/      /'
    done <<<"$batches"
  fi

  heading "Companions the removal called (their own record)"
  if [ -s "$RECORDS/companions.txt" ]; then
    echo "  in the order called; libraries are called inside the uninstaller, programs are started:"
    tr -d '\r' < "$RECORDS/companions.txt" | awk -F'\t' '
      { module = $2; sub(/.*\\/, "", module) }
      ($1 == "exe" || $1 == "rundll") && $4 == "start" && $5 !~ /--window|--hold/ {
        printf "  %-24s program, started with: %s\n", module, $5; next }
      $1 == "dll" { printf "  %-24s library, %s(\"%s\")\n", module, $4, $5 }
      $1 == "iface" { printf "  %-24s library, Uninst(\"%s\") with room for its answer\n", module, $5 }' | awk '!seen[$0]++'
  fi

  heading "Requests the maker's services received (local service $LUMORA_TEST_SERVICE)"
  print_requests "$SERVICE_DIR/requests.jsonl"

  heading "Log: $TEMP_WIN\\tapis_uninst.log (code page 936; $LOG)"
  log_key_lines

  heading "Screenshots"
  if ls "$SHOTS"/*.png >/dev/null 2>&1; then
    echo "  $SHOTS:"; ls "$SHOTS" | sed 's/^/    /'
  else
    echo "  none (a silent removal shows no screens)"
  fi
}

print_requests() {
  [ -f "$1" ] || { echo "  (no record)"; return; }
  python3 - "$1" "$REQUESTS_BEFORE" <<'PY'
import json, sys, urllib.parse
for number, line in enumerate(open(sys.argv[1], encoding="utf-8")):
    if number < int(sys.argv[2]):
        continue
    r = json.loads(line)
    if r["path"].startswith("/__"):
        continue
    query = dict(urllib.parse.parse_qsl(r.get("query", ""), keep_blank_values=True))
    decoded = r.get("decoded")
    if "action" in query:
        detail = "action=" + query["action"] + "".join(
            f" {k}={query[k]}" for k in ("ex1", "ex2", "ex3", "days") if query.get(k))
    elif isinstance(decoded, dict) and "fields" in decoded:
        detail = ", ".join(f"{k}={v}" for k, v in decoded["fields"] if v)
    elif isinstance(decoded, dict) and "json" in decoded:
        detail = json.dumps(decoded["json"], ensure_ascii=False)
    elif isinstance(decoded, dict) and "query" in decoded:
        detail = ", ".join(f"{k}={v}" for k, v in decoded["query"])
    else:
        detail = r.get("query", "")
    detail = detail if len(detail) <= 150 else detail[:147] + "..."
    print(f"  {r['method']:4} {r['path']}  {detail}")
PY
}

# The log's key lines (the first launch, the copy, every step of the removal,
# the summary); the lines that repeat for each file deleted are only counted.
KEY_LOG_LINES=('uninstaller started' 'relaunch' 'parent process' 'Send msg to' 'Kill process:' 'Ignore process'
  'call exe begin' 'call dll func start' 'Call exe:' 'check sign fail' 'is not exist' 'delete (Corvanite|Zurevure)'
  'RivirezirezoDO' 'remove (desktop|start menu|cef|appdata|registry|autorun)' 'Delete (uninstall|AutoRun)'
  'start delete all' 'end delete all' 'File NOT exists' 'remove directory' 'pending' 'cut ' 'runonce'
  're unistinfo' 'removal summary:' 'uninstall end callback' 'OnClose finish')
log_key_lines() {
  local text pattern
  text=$(log_text)
  pattern=$(IFS='|'; echo "${KEY_LOG_LINES[*]}")
  printf '%s\n' "$text" | grep -E "$pattern" | grep -vE 'Delete File:|DeleteFile:' | sed 's/^/  /' | cut -c1-220 || true
  echo "  (and $(printf '%s\n' "$text" | grep -c 'Delete File:\|DeleteFile:' || true) lines \"Delete File:\" or \"DeleteFile:\", one per file deleted; $(printf '%s\n' "$text" | grep -c .) lines in all)"
}
