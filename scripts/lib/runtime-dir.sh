# Sourced by the scripts that run Qt programs. Qt warns at every start when
# XDG_RUNTIME_DIR is unset, as it is under sudo, in containers and in CI; a
# scratch folder will do, removed when the script ends. The scripts it runs
# inherit it.
. "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
    on_exit rm -rf "$XDG_RUNTIME_DIR"
fi
