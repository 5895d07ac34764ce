# Closes the working copy; a headless conversion leaves nothing open.
printf '0'
