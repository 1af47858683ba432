# Sourced by the scripts that run Qt programs. Qt warns at every start when
# XDG_RUNTIME_DIR is unset, as it is under sudo, in containers and in CI; a
# scratch folder will do.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
