// What the set-up stand-ins share: the call log.
#ifndef SETUPKITLOG_H
#define SETUPKITLOG_H

#include <string>
#include <vector>

// Appends "<library> <function> <arguments separated by |>" to
// <PYX_PLATFORM_RUNTIME_DIR>/setupkit.log.
void setupkit_log(const char* library, const char* function, const std::vector<std::string>& args);

// A text argument as the log shows it: a null one is "(null)".
inline std::string text_arg(const char* s) {
    return s ? std::string(s) : std::string("(null)");
}

#endif
