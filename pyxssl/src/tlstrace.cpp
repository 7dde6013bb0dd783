// Trace helpers (tlstrace.h).
#include "tlstrace.h"

#include <cerrno>
#include <cstdlib>

void tlsTraceText(const char* file, unsigned line, unsigned long event, const std::string& text) {
    PYXTrace* t = PYXTrace::s_defaultTracePtr;
    if (t && t->isActive(PYXTRACE_SSL, event))
        t->write(file, line, PYXTRACE_SSL, event, text.c_str());
}

namespace {

bool hexMask(const char* name, unsigned long& mask) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16);
    if (errno != 0 || *end != '\0')
        return false;
    mask = v;
    return true;
}

}  // namespace

void tlsTraceFromVariables() {
    const char* file = std::getenv("PYXTRACE_FILE");
    PYXTrace* t = PYXTrace::s_defaultTracePtr;
    if (!file || !*file || !t)
        return;
    unsigned long components = 0xFFFFFFFFUL;
    unsigned long events = 0xFFFFFFFFUL;
    hexMask("PYXTRACE_COMPONENTS", components);
    hexMask("PYXTRACE_EVENTS", events);
    if (t->isOn() && t->getFileName() == PYXString(file) &&
        t->getComponentFilter() == components && t->getEventFilter() == events)
        return;
    t->turnOn(PYXTRACE_OPTION_FLUSH, components, events, file, PYXTrace::defaultFileSize,
              PYXTrace::defaultFileCount);
}
