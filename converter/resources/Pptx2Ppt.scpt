# Saves the working copy as PPT. $1: application (HFS), $2: copy (POSIX), $3: output (HFS).
app="/$(printf '%s' "${1#*:}" | tr ':/' '/:')"
out="/$(printf '%s' "${3#*:}" | tr ':/' '/:')"
work=$(mktemp -d /tmp/slidewright.XXXXXX) || { printf 'kError_CouldNotSaveToDestinationPresentation'; exit 0; }
trap 'rm -rf "$work"' EXIT
HOME="$work" "$app/program/soffice" "-env:UserInstallation=file://$work/profile" --headless --norestore \
  --convert-to ppt --outdir "$work/out" "$2" >/dev/null 2>&1
base=$(basename "$2")
made="$work/out/${base%.*}.ppt"
[ -s "$made" ] && mv -f "$made" "$out" || { printf 'kError_CouldNotSaveToDestinationPresentation'; exit 0; }
printf '0'
