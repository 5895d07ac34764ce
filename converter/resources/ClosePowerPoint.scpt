# Quits the presentation application; a headless conversion has already ended.
printf '0'
