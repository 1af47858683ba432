# Sourced by the scripts that leave something to undo: a scratch folder, a
# program started in the background. on_exit COMMAND [ARGUMENT...] has the
# command run when the script ends, however it ends: done, failed, or
# stopped by SIGINT, SIGTERM or SIGHUP; the last added runs first.
if [ -z "${hmc5843_cleanup_sourced:-}" ]; then
    hmc5843_cleanup_sourced=1
    hmc5843_cleanup=()
    on_exit() {
        local command
        printf -v command '%q ' "$@"
        hmc5843_cleanup=("$command" "${hmc5843_cleanup[@]}")
    }
    hmc5843_run_cleanup() {
        local command
        for command in "${hmc5843_cleanup[@]}"; do
            eval "$command" || true
        done
        hmc5843_cleanup=()
    }
    trap hmc5843_run_cleanup EXIT
    # exit runs the EXIT trap; the status is the shell's for a signal's death.
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
fi
