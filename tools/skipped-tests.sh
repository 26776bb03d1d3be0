#!/bin/sh
# Lists every test that ctest reports as skipped in its JUnit file
# (ctest --output-junit), each with the reason its output gives: the
# message of a skipped GoogleTest case, or what a test script printed
# before it ended with the skip status; or that none was skipped. A reason
# "no TOOL" gets the package that holds TOOL, from tools/install-deps.sh.
# Usage: tools/skipped-tests.sh JUNIT_FILE
set -eu
[ -f "$1" ] || exit 0
"$(dirname "$0")/install-deps.sh" --table | awk '
FNR == NR { package[$2] = $1; next }
# The package of each tool that the reason says is missing, said once.
function packages(why,   rest, tool) {
    rest = why
    while (match(rest, /(^|[ ;(])no [^ ;,():]+/)) {
        tool = substr(rest, RSTART, RLENGTH)
        sub(/.*no /, "", tool)
        rest = substr(rest, RSTART + RLENGTH)
        if ((tool in package) && index(why, "(package " package[tool] ")") == 0)
            why = why " (package " package[tool] ")"
    }
    return why
}
function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&#13;/, "", s); gsub(/&amp;/, "\\&", s)
    return s
}
# GoogleTest'"'"'s own lines around a skip say nothing of its reason.
function noise(line) {
    return line == "" || line ~ /^\[/ || line ~ /^Running main\(\)/ ||
           line ~ /^Note: Google Test filter/ || line ~ /: Skipped$/
}
/<testcase / {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
    skipped = 0; inout = 0; why = ""
}
/<skipped/ { skipped = 1 }
{
    line = $0
    if (line ~ /<system-out>/) { inout = 1; sub(/.*<system-out>/, "", line) }
    if (inout) {
        done = sub(/<\/system-out>.*/, "", line)
        line = unescape(line)
        if (!noise(line) && index("; " why "; ", "; " line "; ") == 0)
            why = why (why == "" ? "" : "; ") line
        if (done) inout = 0
    }
}
/<\/testcase>/ && skipped {
    count++
    reasons[count] = "  " unescape(name) ": " (why == "" ? "(no reason given)" : packages(why))
}
END {
    if (count == 0) { print "No test was skipped."; exit }
    print count " test" (count == 1 ? "" : "s") " skipped:"
    for (i = 1; i <= count; i++) print reasons[i]
}' - "$1"
