// Trace records of the SSL engine, under its component; never a secret.
#ifndef TLSTRACE_H
#define TLSTRACE_H

#include <string>

#include "pyxtrace.h"

void tlsTraceText(const char* file, unsigned line, unsigned long event, const std::string& text);

// Turns the process trace on from PYXTRACE_FILE, PYXTRACE_COMPONENTS and
// PYXTRACE_EVENTS (hex masks), when the file is named.
void tlsTraceFromVariables();

#endif
