# The options every command-line benchmark takes, read once: sourced with
# the default number of devices, it sets build, devices and baud from
# [--build DIR] [--devices N] [--baud B] and stops unless the programs it
# runs are built.
#   source bench/bench-options.sh DEFAULT_DEVICES "$@"
build=build
devices=$1
baud=9600
shift
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2 ;;
    --devices) devices=$2 ;;
    --baud) baud=$2 ;;
    *) echo "usage: $0 [--build DIR] [--devices N] [--baud B]" >&2; exit 2 ;;
  esac
  shift 2
done
for program in velko-firmware bootloader-sim device-report; do
  [ -x "$build/$program" ] || { echo "$build/$program is not built" >&2; exit 1; }
done
