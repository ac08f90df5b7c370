# cmake -DSOURCE=README.md -DOUTPUT=... -P installed_readme.cmake: the README as
# it is installed in share/doc/quillo, its links pointing where the installed
# files are: the recipes are in bbs/ there, the examples in examples/, and a
# file that is not installed is named without a link.
file(READ ${SOURCE} text)
string(REPLACE "](docs/bbs/" "](bbs/" text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\(docs/[^)]*\\)" "\\1 (in QUILLO's source)" text "${text}")
file(WRITE ${OUTPUT} "${text}")
