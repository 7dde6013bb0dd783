// Escaping of configuration, file and form values by the context a page
// writes them into, so that no value can end the string or script around it.
#ifndef ACESCAPE_H
#define ACESCAPE_H

#include "alloc.h"

// A JavaScript string literal in a page script: backslashes as
// ac_escape_backslashes leaves them (so Windows paths survive), then the
// quotes, angle brackets and ampersand as \xNN (a backslash that escaped a
// quote goes with it), CR and LF as \r and \n, other control bytes as \xNN.
char* ac_escape_js(pool* p, const char* text);

// A label that a script string carries into the page's HTML (tree rows):
// HTML-escaped first, then as a JavaScript string literal.
char* ac_escape_label(pool* p, const char* text);

#endif
