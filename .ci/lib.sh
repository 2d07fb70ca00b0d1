# shellcheck shell=bash
# Sourced by the CI scripts: what a script needs is noted with need_cmd and
# need_file, and install_needed installs the packages of what is missing.
# apt-get update runs once, for the first install of the CI run (the scripts
# .ci/run calls inherit that it ran).
#
#   need_cmd CMD PKG...     PKG... unless CMD is a command (or an executable path)
#   need_file GLOB PKG...   PKG... unless a file matches GLOB
#   need_libraries          the libraries every build of the program uses
#   install_needed          apt-get install of every PKG noted so far

export DEBIAN_FRONTEND=noninteractive
ci_need=()

need_cmd() {
  local cmd=$1
  shift
  command -v "$cmd" >/dev/null || ci_need+=("$@")
}

need_file() {
  local glob=$1
  shift
  compgen -G "$glob" >/dev/null || ci_need+=("$@")
}

need_libraries() {
  need_file /usr/include/xxhash.h libxxhash-dev
  need_file /usr/include/CLI/CLI.hpp libcli11-dev
  need_file /usr/include/zlib.h zlib1g-dev
}

install_needed() {
  [ ${#ci_need[@]} -gt 0 ] || return 0
  if [ -z "${CI_APT_UPDATED:-}" ]; then
    apt-get update -q
    export CI_APT_UPDATED=1
  fi
  apt-get install -y -q --no-install-recommends "${ci_need[@]}"
  ci_need=()
}

# readme_block MARK: the lines of the README's indented block that follows
# its comment "<!-- MARK: ...", without their indent; none when not found.
readme_block() {
  awk -v mark="<!-- $1:" '
    index($0, mark) == 1 { found = 1; next }
    found && /^$/ && !started { next }
    found && /^    / { started = 1; print substr($0, 5); next }
    found { exit }
  ' README.md
}
