# Installs the Debian packages the builds need (clang and its runtime for the
# fuzz build among them), when any is missing
# (apt-get update once, then apt-get install -y; nothing when all are there).
# Sourced by the scripts in scripts/.
tarlok_install_deps() {
  local missing=() pkg sudo=""
  for pkg in cmake g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev \
    qt6-base-dev fonts-dejavu-core xvfb xauth libxcb1-dev libx11-dev clang libclang-rt-dev; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
}
