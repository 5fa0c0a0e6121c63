# Sourced by test.sh and run.sh: the one list of Debian packages MOLK needs, and how they get installed.
MOLK_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev          # fuzz target (libFuzzer)
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev qt6-qpa-plugins
  qt6-translations-l10n              # Qt's own dialogs in Japanese (qtbase_ja.qm)
  fonts-noto-cjk                     # the window's Japanese font, with a plainly visible "~"
  shared-mime-info desktop-file-utils hicolor-icon-theme adwaita-icon-theme
  xvfb xauth x11-apps fonts-ipafont-gothic   # screenshots and the window under Xvfb
  rsync fd-find tzdata                 # benchmark peers; time zones for the tests
  help2man man-db                      # manual pages, built from the help texts and checked
  e2fsprogs dosfstools                 # whole-second and FAT images for the copy tests
  time python3                         # memory benchmark: peak memory; making its large tree
  systemd                              # systemd-analyze and systemd-escape check the schedule units
)

molk_install_packages() {
  local missing=()
  local p
  for p in "${MOLK_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local apt=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive "${apt[@]}"
  elif command -v sudo >/dev/null 2>&1; then
    sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
    sudo DEBIAN_FRONTEND=noninteractive "${apt[@]}"
  else
    echo "MOLK needs these Debian packages; as root, run:" >&2
    echo "  ${apt[*]}" >&2
    return 1
  fi
}
