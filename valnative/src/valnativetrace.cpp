// Trace helpers (valnativetrace.h).
#include "valnativetrace.h"

#include "asnx500name.h"
#include "pyxasnutility.h"
#include "pyxexception.h"

void valTraceText(const char* file, unsigned line, unsigned long event, const std::string& text) {
    PYXTrace* t = PYXTrace::s_defaultTracePtr;
    if (t && t->isActive(PYXTRACE_VAL, event)) {
        t->write(file, line, PYXTRACE_VAL, event, text.c_str());
    }
}

void valTraceException(const PYXException& e) {
    PYXTrace* t = PYXTrace::s_defaultTracePtr;
    if (t) {
        e.trace(PYXTRACE_VAL, *t);
    }
}

std::string valNameText(const PYXASNx500Name& name, const char* fallback) {
    try {
        PYXString text = PYXASNUtility::getRFC2253String(name, false);
        return std::string(text.c_str(), text.length());
    } catch (...) {
        return fallback;
    }
}
