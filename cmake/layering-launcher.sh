#!/bin/sh
# Compiler launcher of the product targets: runs the compile, then checks the
# dependency list the compiler wrote (-MF) against the layering table. A fault
# fails the compile and removes the object, so the next build fails again.
# Usage: layering-launcher.sh <cmake> <settings file> <layer> -- <compiler command...>
cmake=$1
settings=$2
layer=$3
shift 4
"$@" || exit $?
depfile=
source=
object=
previous=
for argument in "$@"; do
  case $previous in
  -MF) depfile=$argument ;;
  -c) source=$argument ;;
  -o) object=$argument ;;
  esac
  previous=$argument
done
[ -n "$depfile" ] || exit 0
script=$(dirname "$0")/CheckDependencies.cmake
if ! "$cmake" -DLAYER="$layer" -DDEPFILE="$depfile" -DSOURCE="$source" -DSETTINGS="$settings" -P "$script"; then
  rm -f "$object"
  exit 1
fi
