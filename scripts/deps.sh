# Sourced by test.sh and run.sh: the Debian packages MOLK needs, in two lists, and how they get
# installed. Running (./run.sh) needs only the first; building and running the tests, benchmarks
# and the fuzz target needs both.
MOLK_RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-qpa-plugins
  qt6-translations-l10n              # Qt's own dialogs in Japanese (qtbase_ja.qm)
  fonts-noto-cjk                     # the window's Japanese font, with a plainly visible "~"
  shared-mime-info desktop-file-utils hicolor-icon-theme adwaita-icon-theme
)
MOLK_TEST_PACKAGES=(
  clang libclang-rt-14-dev          # fuzz target (libFuzzer)
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps fonts-ipafont-gothic   # screenshots and the window under Xvfb
  rsync fd-find tzdata                 # benchmark peers; time zones for the tests
  help2man man-db                      # manual pages, built from the help texts and checked
  e2fsprogs dosfstools btrfs-progs     # whole-second, FAT and cloning images for the copy tests
  time python3                         # memory benchmark: peak memory; making its large tree
  systemd                              # systemd-analyze and systemd-escape check the schedule units
)
MOLK_PACKAGES=("${MOLK_RUN_PACKAGES[@]}" "${MOLK_TEST_PACKAGES[@]}")

# molk_install_packages [PACKAGE...]: installs those of the packages (default: every package of
# both lists) that are missing; nothing is asked of apt when none is.
molk_install_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${MOLK_PACKAGES[@]}")
  local missing=()
  local p
  for p in "${wanted[@]}"; do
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
