# cmake -DSOURCE=README.md -DOUTPUT=... -P installed_readme.cmake: the README as
# it is installed in share/doc/quillo, its links pointing where the installed
# files are: the recipes are in bbs/ there, the examples in examples/, and a
# file that is not installed (docs/ARCHITECTURE.md, LICENSE) is named without
# a link. Links to the web (with a colon) and within the page (#) stay.
file(READ ${SOURCE} text)
string(REPLACE "](docs/bbs/" "](<installed>bbs/" text "${text}")
string(REPLACE "](examples/" "](<installed>examples/" text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\([^)<:#]*\\)" "\\1 (in QUILLO's source)" text "${text}")
string(REPLACE "](<installed>" "](" text "${text}")
file(WRITE ${OUTPUT} "${text}")
