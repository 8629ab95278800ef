#!/usr/bin/env bash
# Builds Drovix2, runs it on a private Xvfb display over a copy of examples/desktop and saves
# pictures of the main window into docs/screenshots/:
#   main-window.png  the rule list while rule 1 is running
#   options.png      the "Options" tab with the status server on
#   editor-1.png .. editor-5.png  rule 1 switched off, so its editor is open: input page N
#                    beside output page N ("Input"/"Destination" .. "Command"/"Ftp")
#   editor-delete.png  rule 1 set to "Delete Files": the output pages give way to a note
#   dialog-*.png     every dialog, opened from rule 1's editor (scripts/dialog-shots/)
#   de/dialog-*.png  the same dialogs with the language list on "Deutsch"
#   main-window-de.png  the main window of the first picture with the language list on "Deutsch"
#   main-window-large.png, main-window-de-large.png  the same on a 1920x1080 screen
# Every other picture is taken on a 1024x768 screen, the smallest the window is made for.
# Usage: scripts/screenshot.sh [--no-setup]   (--no-setup skips installing packages)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ "${1:-}" = "--no-setup" ] || bash "$here/scripts/setup.sh" --tests

build="$here/build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDROVIX2_DESKTOP=ON >/dev/null
cmake --build "$build" -j 2 --target Drovix2 GrabScreen DialogShots

work="$build/screenshots"
out="$here/docs/screenshots"
rm -rf "$work"
mkdir -p "$work/home" "$work/run" "$work/config" "$out"
chmod 700 "$work/run"
home="$work/home"
cp "$here/examples/desktop/Drovix2.ini" "$home/"
mkdir -p "$home"/{scans,handed-over,inbox,outbox,reports,archive,old-share}
# In this copy only: scan every 2 seconds, and rule 1 waits 4 seconds before each file, so it is
# seen running with a file already handed over.
sed -i -e 's/^CyclusTime=.*/CyclusTime=2000/' -e 's/^InputExecute=0$/InputExecute=1/' \
       -e 's/^InputParameters=$/InputParameters=sleep 4/' "$home/Drovix2.ini"
for i in $(seq -w 1 12); do echo "scan $i" > "$home/scans/invoice-2026-$i.pdf"; done
echo "hello" > "$home/inbox/notes.txt"

xvfb_pid=""
app_pid=""
cleanup() {
    # The program and its rule commands run in a process group of their own.
    if [ -n "$app_pid" ]; then kill -TERM -- "-$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# Starts a private Xvfb with the screen size $1 (WxH); Xvfb picks a free display and writes its
# number to descriptor 3.
start_screen() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -br 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "Xvfb did not start (see $work/xvfb.log)"; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
}
# The pictures are taken on the smallest screen the window is made for; the main window is
# taken again on a large one at the end.
start_screen 1024x768
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
export DROVIX2_TRACE="$work/trace.log"

# Runs the program, waits, saves the screen as $1, stops the program.
shoot() {
    local picture=$1 wait_seconds=$2
    setsid "$build/Drovix2" --home "$home" >"$work/drovix2.out" 2>&1 &
    app_pid=$!
    sleep "$wait_seconds"
    kill -0 "$app_pid" 2>/dev/null || { echo "Drovix2 ended early:"; cat "$work/drovix2.out"; exit 1; }
    "$build/GrabScreen" "$out/$picture"
    kill -TERM -- "-$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    echo "saved $out/$picture"
}

shoot main-window.png 13

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i -e 's/^ThreadTabIndex=.*/ThreadTabIndex=1/' -e 's/^Enable=0$/Enable=1/' \
       -e "s/^Port=.*/Port=$port/" "$home/Drovix2.ini"
shoot options.png 4

# The editor pages: rule 1 off (so its controls are open), with a few settings that show.
editor_ini() {
    local input_tab=$1 output_tab=$2 function=$3
    cp "$here/examples/desktop/Drovix2.ini" "$home/Drovix2.ini"
    sed -i -e 's/^EnaDrovix=1$/EnaDrovix=0/' \
           -e "s/^Drovix2Function=0$/Drovix2Function=$function/" \
           -e "/^\[FrameDrovix1Input\]/a TabId=$input_tab\\nBackupInput=1\\nBackupDir=backup\\nBackupSubDir=1\\nBackupSubDirSetup=%SD:yyyy:\\\\%SD:mm:\\nInputCommand=/usr/bin/logger\\nInputParameters=moved %FN" \
           -e "/^\[FrameDrovix1Output\]/a TabId=$output_tab\\nCrypto=1\\nVerifyFile=1\\nSubDir=1\\nOutputDirSetup=%XX" \
           -e 's|^WriteDirList=handed-over$|WriteDirList=handed-over;[FTP]scanner:secret@files.example.org:21/incoming;|' \
           "$home/Drovix2.ini"
}
for page in 1 2 3 4 5; do
    editor_ini $((page - 1)) $((page - 1)) 0
    shoot "editor-$page.png" 3
done
editor_ini 0 0 2
shoot editor-delete.png 3

# The dialogs, each opened from rule 1's editor as a user opens it; then again in German
# (DialogShots takes its language files from the program folder it is given).
cp "$build/English.xml" "$build/Deutsch.xml" "$home/"
editor_ini 0 0 0
"$build/DialogShots" "$home" "$out" >"$work/dialog-shots.out" 2>&1 || {
    cat "$work/dialog-shots.out"; exit 1; }
cat "$work/dialog-shots.out"
mkdir -p "$out/de"
# The rename editor keeps the rows the first run typed: start the list again.
rm -f "$home"/Drovix2.RegEx*.xml
editor_ini 0 0 0
sed -i -e 's/^Language=.*/Language=0/' "$home/Drovix2.ini"
"$build/DialogShots" "$home" "$out/de" >"$work/dialog-shots-de.out" 2>&1 || {
    cat "$work/dialog-shots-de.out"; exit 1; }
cat "$work/dialog-shots-de.out"

# The main window in German: the first picture's rules, the language list on "Deutsch" (the
# program finds Deutsch.xml next to itself in the build folder).
cp "$here/examples/desktop/Drovix2.ini" "$home/Drovix2.ini"
rm -rf "$home/RTLog"
sed -i -e 's/^Language=.*/Language=0/' -e 's/^CyclusTime=.*/CyclusTime=2000/' \
       -e 's/^InputExecute=0$/InputExecute=1/' -e 's/^InputParameters=$/InputParameters=sleep 4/' \
       "$home/Drovix2.ini"
for i in $(seq -w 1 12); do echo "scan $i" > "$home/scans/invoice-2026-$i.pdf"; done
shoot main-window-de.png 13

# The main window on a large screen, in English and in German.
start_screen 1920x1080
for language in 1 0; do
    cp "$here/examples/desktop/Drovix2.ini" "$home/Drovix2.ini"
    rm -rf "$home/RTLog"
    sed -i -e "s/^Language=.*/Language=$language/" -e 's/^CyclusTime=.*/CyclusTime=2000/' \
           -e 's/^InputExecute=0$/InputExecute=1/' -e 's/^InputParameters=$/InputParameters=sleep 4/' \
           "$home/Drovix2.ini"
    for i in $(seq -w 1 12); do echo "scan $i" > "$home/scans/invoice-2026-$i.pdf"; done
    if [ "$language" = 1 ]; then shoot main-window-large.png 13; else shoot main-window-de-large.png 13; fi
done
