# Opens the working copy: LibreOffice converts headless per request, so opening only checks that
# the presentation application and the file are there. $1: application (HFS), $2: copy (POSIX).
app=$(printf '%s' "${1#*:}" | tr ':/' '/:')
[ -x "/$app/program/soffice" ] || { printf 'kError_CouldNotOpenPowerpointApplication'; exit 0; }
[ -r "$2" ] || { printf 'kError_CouldNotOpenSourcePresentation'; exit 0; }
printf '0'
