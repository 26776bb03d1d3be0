# Checks of one installed tree, sourced by the install and package tests.
# check_installed PREFIX VERSION WORK_DIR [EMULATOR]: under PREFIX the program
# is stripped and runs (under EMULATOR when it is for another processor),
# --version and --help answer with status 0, the manual page is gzipped and
# shows the lines the program prints, and the copyright and the changelog
# are there. Ends the shell with status 1 on the first fault.
check_installed() {
    prefix="$1"
    version="$2"
    scratch="$3"
    emulator="${4:-}"
    program="$prefix/bin/fastikal"
    if [ ! -x "$program" ]; then
        echo "no program at $program"
        exit 1
    fi
    case $(file -b "$program") in
    *", not stripped"* | *", with debug_info"* | *"stripped"*"debug"*)
        echo "$program is not stripped: $(file -b "$program")"
        exit 1
        ;;
    *", stripped"*) ;;
    *)
        echo "file tells nothing of stripping: $(file -b "$program")"
        exit 1
        ;;
    esac
    for document in doc/fastikal/copyright doc/fastikal/changelog.gz man/man1/fastikal.1.gz; do
        if [ ! -f "$prefix/share/$document" ]; then
            echo "no $document under $prefix/share"
            exit 1
        fi
    done

    # The lines of the manual's example, exactly as the program prints them
    # redirected, and as the gzipped manual shows them.
    printf '%s\r\n' \
        "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII" \
        "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777" \
        "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)" >"$scratch/expected"
    $emulator "$program" 03-05-2024 </dev/null >"$scratch/lines"
    if ! cmp -s "$scratch/lines" "$scratch/expected"; then
        echo "$program 03-05-2024 printed:"
        cat "$scratch/lines"
        exit 1
    fi
    gzip -dc "$prefix/share/man/man1/fastikal.1.gz" | groff -man -Tascii -P-cbou 2>/dev/null >"$scratch/manual.txt"
    # Read from a file, not a pipe: an exit in a piped loop would end only its subshell.
    tr -d '\r' <"$scratch/lines" >"$scratch/lines.lf"
    while IFS= read -r line; do
        if ! grep -qF -- "$line" "$scratch/manual.txt"; then
            echo "the manual does not show the line: $line"
            exit 1
        fi
    done <"$scratch/lines.lf"
    # The manual and the changelog name the version that --version gives.
    if ! grep -q "^fastikal $version  *[0-9]*-[0-9]*-[0-9]*  *FASTIKAL(1)\$" "$scratch/manual.txt"; then
        echo "the manual's last line does not name fastikal $version and a date:"
        tail -n 1 "$scratch/manual.txt"
        exit 1
    fi
    if [ "$(gzip -dc "$prefix/share/doc/fastikal/changelog.gz" | head -n 1)" != "fastikal ($version) unstable; urgency=medium" ]; then
        echo "the changelog does not start with version $version:"
        gzip -dc "$prefix/share/doc/fastikal/changelog.gz" | head -n 3
        exit 1
    fi

    # A date that cannot be split ends with the status of its error; the two
    # requests end with 0.
    status=0
    $emulator "$program" HELLO </dev/null >/dev/null || status=$?
    if [ "$status" -ne 5 ]; then
        echo "HELLO ended with status $status"
        exit 1
    fi
    cr=$(printf '\r')
    $emulator "$program" --version </dev/null >"$scratch/version"
    if [ "$(head -n 1 "$scratch/version")" != "fastikal $version$cr" ]; then
        echo "--version printed:"
        cat "$scratch/version"
        exit 1
    fi
    $emulator "$program" --HELP </dev/null >"$scratch/help"
    if [ "$(head -n 1 "$scratch/help")" != "Usage: fastikal [MM-DD-YYYY]$cr" ]; then
        echo "--help printed:"
        cat "$scratch/help"
        exit 1
    fi
}
