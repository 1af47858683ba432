# Sourced by the scripts whose long work would otherwise be silent.
# logged LOG COMMAND... runs COMMAND with all its output going to LOG (which
# it starts anew) and shows how far it has got, with the seconds since it
# started: the packages being installed, the end of CMake's configure step,
# each tenth of the build, each package made. When COMMAND fails it prints
# the log to standard error, whose end usually says why, and returns
# COMMAND's exit code (the scripts set pipefail, which passes it on).
logged() {
    local log="$1"
    shift
    local start=$SECONDS
    "$@" 2>&1 | tee "$log" | {
        local line next=10
        while IFS= read -r line; do
            case "$line" in
                "Installing: "*) echo "  $line ($((SECONDS - start)) s)" ;;
                "-- Configuring done"*) echo "  configured ($((SECONDS - start)) s)" ;;
                "CPack: - package: "*" generated.")
                    line="${line#CPack: - package: }"
                    line="${line#"$PWD/"}"
                    echo "  made ${line% generated.} ($((SECONDS - start)) s)" ;;
                # Only compiling and linking count: the other steps run,
                # quickly, in a build that is up to date too.
                "["*"%] Building "* | "["*"%] Linking "*)
                    local percent="${line#[}"
                    percent="${percent%%%]*}"
                    percent="${percent// /}"
                    if [ "$percent" -ge "$next" ] 2>/dev/null; then
                        echo "  [$(printf '%3d' "$percent")%] built ($((SECONDS - start)) s)"
                        next=$((percent / 10 * 10 + 10))
                    fi ;;
            esac
        done
    } || { local status=$?; cat "$log" >&2; return $status; }
}
