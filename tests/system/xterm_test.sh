#!/bin/sh
# The program in Debian's xterm under a virtual X server, typed at as a
# user types (XTEST key events) and read back through xterm's own print
# action: the lines land below the command, the shell's next command runs
# as typed (no answer of the terminal's left in its input) and nothing is
# left on the shell's line. The time from Enter to the shell's next line
# is printed, not judged.
#   xterm_test.sh PROGRAM
set -u
program="$1"
for tool in Xvfb xterm xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "no $tool (Debian packages xvfb, xterm, xdotool)"
        exit 77
    fi
done

work=$(mktemp -d)
server=
terminal=
cleanup() {
    [ -n "$terminal" ] && kill "$terminal" 2>/dev/null && wait "$terminal" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAILED: $1"
    if [ -s "$work/screen" ]; then
        echo "the screen:"
        sed 's/^/| /' "$work/screen"
    fi
    exit 1
}

# The server picks a display that nobody uses and says which.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
tries=0
until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "Xvfb did not start: $(cat "$work/xvfb.log")"
        exit 77
    fi
    sleep 0.1
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# The shell reads its start-up file from ENV: a prompt of "$ " and the
# program under its own name.
cat >"$work/shrc" <<SHRC
PS1='\$ '
fastikal() { "$program" "\$@"; }
SHRC
# F12 prints the screen, as text, to the file.
xterm -geometry 80x24 \
    -xrm "XTerm*printerCommand: cat > $work/screen" \
    -xrm 'XTerm*printerAutoClose: true' \
    -xrm 'XTerm*printAttributes: 0' \
    -xrm 'XTerm*VT100.translations: #override <Key>F12: print()' \
    -e env ENV="$work/shrc" sh -i &
terminal=$!
window=$(timeout 60 xdotool search --sync --pid "$terminal" | head -n 1)
[ -n "$window" ] || fail "no xterm window"
# Without a window manager the keyboard follows the pointer.
xdotool mousemove --window "$window" 40 40

# Prints the screen into $work/screen; true once it holds the text.
screen_shows() {
    rm -f "$work/screen"
    xdotool key F12
    tries=0
    until [ -f "$work/screen" ] && [ "$(wc -l <"$work/screen")" -ge 24 ]; do
        tries=$((tries + 1))
        [ $tries -gt 100 ] && return 1
        sleep 0.05
    done
    grep -qF -- "$1" "$work/screen"
}

# The last line that is not blank, its trailing blanks left out.
last_line() { sed 's/ *$//' "$work/screen" | grep -v '^$' | tail -n 1; }

# Waits until the screen holds the text and the shell's prompt after it
# (the shell is done), a minute at most.
wait_for() {
    until=$(($(date +%s) + 60))
    until screen_shows "$1" && [ "$(last_line)" = '$' ]; do
        [ "$(date +%s)" -gt "$until" ] && fail "the screen never showed \"$1\" and a prompt after it"
        sleep 0.1
    done
}

type_line() {
    xdotool type --delay 15 -- "$1"
    xdotool key Return
}

wait_for '$ '
type_line 'fastikal 03-05-2024'
wait_for 'Anno Domini 2024)'
type_line 'echo "status $?"'
wait_for 'status '
# The lines right below the command, the next command as typed, and an
# empty prompt after it: nothing of an answer anywhere.
expected=$(cat <<'LINES'
$ fastikal 03-05-2024
Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII
Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777
(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)
$ echo "status $?"
status 0
$
LINES
)
got=$(sed -n '1,7p' "$work/screen" | sed 's/ *$//')
[ "$got" = "$expected" ] || fail "not the lines below the command"
[ "$(sed -n '7p' "$work/screen")" = '$ ' ] || fail "something is left on the shell's line"
[ -z "$(sed -n '8,24p' "$work/screen" | tr -d ' ')" ] || fail "something below the shell's line"

# From the last row: the lines come above it, the last row stays empty for
# the shell, and the shell's line follows the lines.
type_line 'clear; seq 40; fastikal 03-05-2024; echo "status $?"'
wait_for 'status '
got=$(sed 's/ *$//' "$work/screen" | grep -v '^$' | tail -n 6)
expected=$(cat <<'LINES'
40
Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII
Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777
(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)
status 0
$
LINES
)
[ "$got" = "$expected" ] || fail "from the last row, not the lines below the shell's"

# How long a run takes here, the answers included, against /bin/echo
# timed the same way.
type_line 'clear; s=$(date +%s%N); /bin/echo; e=$(date +%s%N); echo "echo took $(( (e - s) / 1000 )) us"'
wait_for 'echo took '
echo "xterm: $(grep -o 'echo took [0-9]* us' "$work/screen")"
type_line 'clear; s=$(date +%s%N); fastikal 03-05-2024; e=$(date +%s%N); echo "run took $(( (e - s) / 1000 )) us"'
wait_for 'run took '
echo "xterm: $(grep -o 'run took [0-9]* us' "$work/screen")"
exit 0
