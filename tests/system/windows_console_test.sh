#!/usr/bin/env bash
# The Windows program on a console: wine in a tmux pane of a private server.
# Each scenario starts from a cleared pane (wine counts its rows from where
# the program starts, and repaints the pane once output passes its bottom),
# records the exit status and the terminal's settings before and after, and
# is checked against the screen it leaves. Every wait is bounded.
# Usage: windows_console_test.sh FASTIKAL_EXE CONSOLE_START_EXE TESTS_EXE WINEPREFIX
set -u
program=$1
start=$2
tests=$3
export WINEPREFIX=$4 WINEDEBUG=-all
# wine hands the console's characters to the terminal in the locale's
# encoding, and tmux shows them in its own: UTF-8 for both.
export LC_ALL=C.UTF-8

command -v tmux >/dev/null 2>&1 || { echo "no tmux"; exit 77; }
command -v wine >/dev/null 2>&1 || { echo "no wine"; exit 77; }

# Windows paths, so that the helper can start the program by name.
program=$(winepath -w "$program" 2>/dev/null)
start=$(winepath -w "$start" 2>/dev/null)
tests=$(winepath -w "$tests" 2>/dev/null)
work=$(mktemp -d)
socket="fastikal-wine-$$"
tmux_() { tmux -u -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT

line1="Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII"
line2="Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777"
line3="(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)"
# The prompt as the program has it.
prompt=$(sed -n 's/.*kPromptText = "\(.*\)";.*/\1/p' "$(dirname "$0")/../../src/runtime/errors.h")
[ -n "$prompt" ] || { echo "no prompt text in src/runtime/errors.h"; exit 1; }

passed=0
failed=0
check() {  # what, expected, actual
    if [ "$2" == "$3" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    fi
}

# Polls the condition (a command) for up to 30 seconds.
eventually() {
    local i
    for i in $(seq 300); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    return 1
}

# Starts a pane of COLUMNS x ROWS that clears itself, records the settings,
# runs the command (with $P the program, $S the helper, $T the test
# program) and records again.
pane() {
    local columns=$1 rows=$2 command=$3
    tmux_ kill-server 2>/dev/null
    rm -f "$work"/{status,before,after,done}
    cat >"$work/script.sh" <<EOF
P='$program'
S='$start'
T='$tests'
trap : INT  # Ctrl-C is for the program, not for this script
clear
stty -g > '$work/before'
$command
echo \$? > '$work/status'
# wine's console puts the terminal back as it goes, which can come a moment
# after the program's status: wait for that, within a bound.
for i in \$(seq 50); do
    stty -g > '$work/after'
    cmp -s '$work/before' '$work/after' && break
    sleep 0.1
done
touch '$work/done'
sleep 120
EOF
    tmux_ new-session -d -x "$columns" -y "$rows" -s t "sh '$work/script.sh'"
}

row() { tmux_ capture-pane -p -t t | sed -n "${1}p"; }
rows() { tmux_ capture-pane -p -t t | sed -n "${1},${2}p"; }
finished() { [ -e "$work/done" ]; }
shows() { tmux_ capture-pane -p -t t | grep -qF "$1"; }
# The pane's terminal has left the settings it started with: the program
# has taken its keyboard.
keyboardTaken() {
    [ -s "$work/before" ] && [ "$(stty -g -F "$(tmux_ display -p -t t '#{pane_tty}')")" != "$(cat "$work/before")" ]
}
settingsKept() { check "$1: terminal settings as before" "$(cat "$work/before")" "$(cat "$work/after" 2>/dev/null)"; }
sendUntilFinished() {
    local i
    for i in $(seq 60); do
        finished && return 0
        tmux_ send-keys -t t "$1"
        sleep 0.5
    done
    finished
}

# 1. The lines are placed on the window from where the program starts.
pane 80 25 'wine "$P" 03-05-2024'
eventually finished || echo "lines: did not finish"
check "lines: rows 1 to 4" "$(printf '%s\n%s\n%s\n' "$line1" "$line2" "$line3")" "$(rows 1 4)"
check "lines: status" 0 "$(cat "$work/status")"
settingsKept lines

# 2. A narrow window: the fit rule and the wrap at its width.
pane 40 12 'wine "$P" 03-05-2024'
eventually finished || echo "narrow: did not finish"
check "narrow: rows 1 to 8" "$(printf '%s\n' "Hodie:" "a.d. III Non. Mar., a.u.c. MMDCCLXXVII" "Anglicus Lingua:" \
    "3rd day before the Nones of Mar., From R" "ome's Founding 2777" "(Invicem, [Anglicus] Christianus:" \
    "March 5th, Anno Domini 2024)" "")" "$(rows 1 8)"
check "narrow: status" 0 "$(cat "$work/status")"

# A window as wide as the second line (76 columns): it fills its row to
# the last column, and the line end after it leaves no empty row.
pane 76 25 'wine "$P" 03-05-2024'
eventually finished || echo "exact width: did not finish"
check "exact width: rows 1 to 4" "$(printf '%s\n%s\n%s\n' "$line1" "$line2" "$line3")" "$(rows 1 4)"

# 3. Started on the last row: the lines land above it, and it keeps its text.
pane 80 25 'wine "$S" 0 KEEPME - "$P" 03-05-2024'
eventually finished || echo "last row: did not finish"
check "last row: rows 21 to 25" "$(printf '%s\n%s\n%s\n\n%s' "$line1" "$line2" "$line3" KEEPME)" "$(rows 21 25)"
check "last row: status" 0 "$(cat "$work/status")"
settingsKept "last row"

# 4. An error: the report, then the prompt, which waits for a key.
pane 100 25 'wine "$P" hello'
eventually shows "$prompt" || echo "prompt: not shown"
check "prompt: report and prompt" \
    "$(printf '\n%s\n\n%s' "Illegal function call in line No line number in module FASTIKAL at address XXXX:XXXX" "$prompt")" \
    "$(rows 1 4 | sed 's/address [0-9A-F]\{4\}:[0-9A-F]\{4\}$/address XXXX:XXXX/')"
sleep 0.5
check "prompt: still waiting without a key" no "$(finished && echo yes || echo no)"
# A key typed during the short pause before the wait is dropped: send until one counts.
sendUntilFinished x || echo "prompt: a key did not end it"
check "prompt: status" 5 "$(cat "$work/status")"
check "prompt: the key is not echoed" "$prompt" "$(row 4)"
settingsKept prompt

# 5. Ctrl-C at the prompt is a key: the error's status, not a break's.
pane 100 25 'wine "$P" hello'
eventually shows "$prompt" || echo "prompt and Ctrl-C: not shown"
sendUntilFinished C-c || echo "prompt and Ctrl-C: did not end"
check "prompt and Ctrl-C: status" 5 "$(cat "$work/status")"
settingsKept "prompt and Ctrl-C"

# An arrow key, which carries no character, ends the prompt too.
pane 100 25 'wine "$S" 1 "" +UP "$P" hello'
eventually shows "$prompt" || echo "prompt and arrow: not shown"
eventually finished || echo "prompt and arrow: the arrow did not end it"
check "prompt and arrow: status" 5 "$(cat "$work/status")"
settingsKept "prompt and arrow"

# 6. Ctrl-S typed ahead pauses the run at its first statement, before any
# line; Ctrl-C (the break request) while paused only ends the pause.
pane 80 25 'wine "$S" 1 "" ^S "$P" 03-05-2024'
eventually keyboardTaken || echo "pause: the keyboard was not taken"
sleep 0.5
check "pause: nothing shown while paused" "" "$(rows 1 3)"
check "pause: still running" no "$(finished && echo yes || echo no)"
sendUntilFinished C-c || echo "pause: Ctrl-C did not end the pause"
check "pause: the lines after the pause" "$(printf '%s\n%s\n%s' "$line1" "$line2" "$line3")" "$(rows 1 3)"
check "pause: status" 0 "$(cat "$work/status")"
settingsKept pause

# In a pause Ins is no key that ends it; an arrow, which has no
# character, is, and the lines follow.
pane 80 25 'wine "$S" 1 "" ^S "$P" 03-05-2024'
eventually keyboardTaken || echo "pause and Ins: the keyboard was not taken"
tmux_ send-keys -t t IC
sleep 0.5
check "pause and Ins: still paused" "" "$(rows 1 3)"
sendUntilFinished Down || echo "pause and Ins: the arrow did not end the pause"
check "pause and Ins: the lines after the arrow" "$(printf '%s\n%s\n%s' "$line1" "$line2" "$line3")" "$(rows 1 3)"
check "pause and Ins: status" 0 "$(cat "$work/status")"

# 7. A break on the console, raised in a child of the test program that
# runs on the Windows layer (the run itself is too short to be broken into
# from outside): "*Break*", the prompt, which Ctrl-C answers as any key,
# and the exit code of a program that Ctrl-C ended (0xC000013A; 58 here).
pane 100 25 'FASTIKAL_CHILD_STEP=break wine "$T" --gtest_filter=WindowsLayer.ABreakEndsWithTheExitCodeOfAControlC'
eventually shows "$prompt" || echo "break: no prompt"
check "break: *Break* then the prompt" "$(printf '%s\n%s' '*Break*' "$prompt")" \
    "$(tmux_ capture-pane -p -t t | grep -A1 -F '*Break*' | sed 's/.*\*Break\*$/*Break*/')"
sendUntilFinished C-c || echo "break: Ctrl-C did not end the prompt"
check "break: status" 58 "$(cat "$work/status")"
settingsKept break

# 8. Text for the terminal is UTF-8; the console is handed its characters,
# even when a character's bytes come in two writes (a child of the test
# program on the Windows layer writes "ab", then Θ split, then "cd").
pane 80 25 'FASTIKAL_CHILD_STEP=glyphs wine "$T" --gtest_filter=WindowsLayer.TerminalTextIsCharactersOnAConsoleAndBytesElsewhere'
eventually finished || echo "glyphs: did not finish"
check "glyphs: one character" abΘcd "$(tmux_ capture-pane -p -t t | grep -x 'ab.*cd')"
check "glyphs: status" 0 "$(cat "$work/status")"

# 9. Ctrl-P typed ahead echoes the screen to the printer, here a file that
# FASTIKAL_PRINTER names and that does not exist yet: it is created.
rm -f "$work/printer.txt"
printer=$(winepath -w "$work/printer.txt" 2>/dev/null)
pane 80 25 "FASTIKAL_PRINTER='$printer' wine \"\$S\" 1 '' ^P \"\$P\" 03-05-2024"
eventually finished || echo "printer: did not finish"
check "printer: the lines on the screen" "$(printf '%s\n%s\n%s' "$line1" "$line2" "$line3")" "$(rows 1 3)"
check "printer: the lines in the file" "$(printf '%s\r\n%s\r\n%s\r\n.' "$line1" "$line2" "$line3")" \
    "$(cat "$work/printer.txt" 2>/dev/null; echo .)"
check "printer: status" 0 "$(cat "$work/status")"

# The same Ctrl-P typed into the terminal before the program starts, as a
# user types ahead: it reaches the console only once the program reads
# single keys, and still counts from the first statement, so all three
# lines are echoed.
rm -f "$work/printer.txt" "$work/ready"
pane 80 25 "stty -echo; touch '$work/ready'; sleep 2; FASTIKAL_PRINTER='$printer' wine \"\$P\" 03-05-2024; stty echo"
eventually test -e "$work/ready" || echo "typed printer: the pane did not start"
tmux_ send-keys -t t C-p
eventually finished || echo "typed printer: did not finish"
check "typed printer: the lines in the file" "$(printf '%s\r\n%s\r\n%s\r\n.' "$line1" "$line2" "$line3")" \
    "$(cat "$work/printer.txt" 2>/dev/null; echo .)"
check "typed printer: status" 0 "$(cat "$work/status")"

# 10. Keys typed ahead that are no request go back into the console's input
# at the end, in order, for whoever reads it next (here the helper); the
# request among them (Ctrl-P) is taken, which shows they were read.
pane 80 25 "FASTIKAL_PRINTER='$printer' wine \"\$S\" 1 '' x^Py \"\$P\" 03-05-2024"
eventually finished || echo "given back: did not finish"
check "given back: the lines, then the keys" "$(printf '%s\n%s\n%s\n%s' "$line1" "$line2" "$line3" "given back: xy")" \
    "$(rows 1 4)"
check "given back: status" 0 "$(cat "$work/status")"

# 11. Two copies in one console: the first holds it (here at its prompt);
# the second writes its lines plain from the cursor, after the prompt,
# changing no mode; then a key ends the first.
pane 120 25 'wine "$S" 1 "" +SECOND "$P" hello "&" "$P" 03-05-2024'
eventually finished || echo "two copies: did not finish"
check "two copies: the second's lines at the cursor" \
    "$(printf '%s%s\n%s\n%s' "$prompt" "$line1" "$line2" "$line3")" "$(rows 4 6)"
check "two copies: both statuses" 5 "$(cat "$work/status")"
settingsKept "two copies"

# The second run on the Windows layer itself: it does not hold the console
# and cannot take its keyboard (status 0 for it, 5 for the first).
pane 120 25 'FASTIKAL_CHILD_STEP=second wine "$S" 1 "" +SECOND "$P" hello "&" "$T" --gtest_filter=WindowsLayer.ASecondRunOnTheConsoleLeavesItToTheFirst'
eventually finished || echo "second run: did not finish"
check "second run: left the console to the first" 5 "$(cat "$work/status")"

# 12. A key of several bytes in the console's code page ends a pause whole:
# nothing of it is left in the input, typed once the pause waits, or typed
# ahead with the Ctrl-S. "-" the page, the key, and how it comes.
while read -r page key how; do
    what="pause ended by $key in $page, $how"
    if [ "$how" = ahead ]; then keys="^S$key"; else keys="^S+ONCE=$key"; fi
    pane 80 25 "START_CODE_PAGE=$page wine \"\$S\" 1 '' '$keys' \"\$P\" 03-05-2024"
    eventually finished || echo "$what: did not finish"
    check "$what: the lines, nothing given back" "$(printf '%s\n%s\n%s\n' "$line1" "$line2" "$line3")" "$(rows 1 4)"
    check "$what: status" 0 "$(cat "$work/status")"
done <<'KEYS'
932 ア waiting
932 の waiting
936 的 waiting
949 가 waiting
950 中 waiting
65001 😀 waiting
932 ア ahead
65001 😀 ahead
KEYS

# 13. Keys typed ahead go back as the console delivered them (no "(made)":
# the same records), whatever the code page lacks; a character typed with
# Alt and the keypad comes with Alt's release, and goes back so.
while read -r page keys expected; do
    what="given back in $page: $keys"
    pane 80 25 "START_CODE_PAGE=$page wine \"\$S\" 1 '' '$keys' \"\$P\" 03-05-2024"
    eventually finished || echo "$what: did not finish"
    check "$what" "given back: $expected" "$(row 4)"
    check "$what: status" 0 "$(cat "$work/status")"
done <<'KEYS'
437 xłz x<U+0142>z
932 é <U+00E9>
65001 a😀 a<U+D83D><U+DE00>
437 %0233 <U+00E9>
KEYS

# 14. Keys with no character that no xterm has either (Menu, F13) end the
# prompt and a pause.
for key in APPS F13; do
    pane 100 25 "wine \"\$S\" 1 '' +$key \"\$P\" hello"
    eventually finished || echo "prompt and $key: did not end it"
    check "prompt and $key: status" 5 "$(cat "$work/status")"
    pane 80 25 "wine \"\$S\" 1 '' ^S+$key \"\$P\" 03-05-2024"
    eventually finished || echo "pause and $key: did not end it"
    check "pause and $key: the lines" "$(printf '%s\n%s\n%s' "$line1" "$line2" "$line3")" "$(rows 1 3)"
    check "pause and $key: status" 0 "$(cat "$work/status")"
done

# 15. NO87 is drawn in the console's output code page (its bytes are the
# value in that code page).
while read -r page value; do
    pane 80 25 "START_CODE_PAGE=$page NO87='$value' wine \"\$S\" 1 '' - \"\$P\" 03-05-2024"
    eventually finished || echo "NO87 in $page: did not finish"
    check "NO87 in $page: on the screen" "$(printf '%s\n%s\n%s\n%s' "$value" "$line1" "$line2" "$line3")" "$(rows 1 4)"
done <<'VALUES'
850 Søren Ê
932 日本語
VALUES

# 16. The printer's name from the environment as it is: in a folder named
# Łódź (not round-tripped through code page 437), and one of over 270
# characters with the long-path prefix (the length in the file's own name:
# wine finds no folder whose path is longer than about 256).
long="$work/$(printf 'p%.0s' $(seq 120))"
mkdir -p "$work/Łódź" "$long"
for printer in "$(winepath -w "$work/Łódź/printer.txt")" \
    "\\\\?\\$(winepath -w "$long")\\$(printf 'q%.0s' $(seq 150)).txt"; do
    file=$(winepath -u "${printer#\\\\?\\}")
    rm -f "$file"
    pane 80 25 "START_CODE_PAGE=437 FASTIKAL_PRINTER='$printer' wine \"\$S\" 1 '' ^P \"\$P\" 03-05-2024"
    eventually finished || echo "printer path of ${#printer}: did not finish"
    check "printer path of ${#printer}: the lines in the file" \
        "$(printf '%s\r\n%s\r\n%s\r\n.' "$line1" "$line2" "$line3")" "$(cat "$file" 2>/dev/null; echo .)"
    check "printer path of ${#printer}: status" 0 "$(cat "$work/status")"
done
check "the long printer path is beyond MAX_PATH" yes "$([ ${#printer} -ge 270 ] && echo yes || echo no)"

# 17. Ctrl-P typed ahead with the output in a file and no printer: nothing
# is echoed, so nothing is opened and nothing fails. (Redirected, the run
# reads no keys: the Ctrl-P is still in the input, as typed.) Standard
# error goes to a file: wine's client now and then reports there, as the
# processes end, a socket of its own that it lost ("wine client error:"),
# which is no word of the program's; any other line is.
rm -f "$work/out.txt" "$work/errors.txt"
pane 80 25 "START_OUTPUT_FILE='$(winepath -w "$work/out.txt")' FASTIKAL_PRINTER='$(winepath -w "$work/none/printer.txt")' wine \"\$S\" 1 '' ^P \"\$P\" 03-05-2024 2>'$work/errors.txt'"
eventually finished || echo "Ctrl-P redirected: did not finish"
check "Ctrl-P redirected: nothing on standard error" "" "$(grep -v '^wine client error:' "$work/errors.txt")"
check "Ctrl-P redirected: the lines in the file" "$(printf '%s\r\n%s\r\n%s\r\n.' "$line1" "$line2" "$line3")" \
    "$(cat "$work/out.txt" 2>/dev/null; echo .)"
check "Ctrl-P redirected: status" 0 "$(cat "$work/status")"
check "Ctrl-P redirected: the key left as typed, nothing else on the screen" "given back: ^P" \
    "$(rows 1 4 | tr -d '\n')"

# 18. A caller's console with processed output off: the NO87 line still
# ends its row, and the modes are the caller's again at the end.
pane 80 25 "START_NO_PROCESSED=1 NO87=abc wine \"\$S\" 1 '' - \"\$P\" 03-05-2024"
eventually finished || echo "processed output off: did not finish"
check "processed output off: the rows" "$(printf '%s\n%s\n%s\n%s\n' abc "$line1" "$line2" "$line3")" "$(rows 1 5)"
check "processed output off: status" 0 "$(cat "$work/status")"

echo "windows console: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
