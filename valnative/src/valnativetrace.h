// Trace helpers of the validator: every record goes to the default trace
// under the validation component.
#ifndef VALNATIVETRACE_H
#define VALNATIVETRACE_H

#include <string>

#include "pyxtrace.h"

class PYXException;
class PYXASNx500Name;

inline bool valTraceActive(unsigned long event) {
    PYXTrace* t = PYXTrace::s_defaultTracePtr;
    return t && t->isActive(PYXTRACE_VAL, event);
}

// One record of the given event, when the trace lets it pass.
void valTraceText(const char* file, unsigned line, unsigned long event, const std::string& text);

// The exception's own record under the validation component.
void valTraceException(const PYXException& e);

// The name's RFC 2253 text, or fallback when it cannot be built.
std::string valNameText(const PYXASNx500Name& name, const char* fallback);

#endif
