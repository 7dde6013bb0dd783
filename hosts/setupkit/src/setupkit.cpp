// Stand-in for the installer's set-up library: it records each call and does
// nothing else.
#include "setupkit.h"

#include <type_traits>

#include "setupkitlog.h"

extern "C" {

__attribute__((visibility("default"))) int ordinal_2(const char* a) {
    setupkit_log("setupkit", "ordinal_2", {text_arg(a)});
    return 0;
}

__attribute__((visibility("default"))) int ordinal_5(const char* a, const char* b, const char* c) {
    setupkit_log("setupkit", "ordinal_5", {text_arg(a), text_arg(b), text_arg(c)});
    return 0;
}

__attribute__((visibility("default"))) int ordinal_7(const char* a) {
    setupkit_log("setupkit", "ordinal_7", {text_arg(a)});
    return 0;
}

__attribute__((visibility("default"))) int ordinal_9(const char* a) {
    setupkit_log("setupkit", "ordinal_9", {text_arg(a)});
    return 0;
}

__attribute__((visibility("default"))) int ordinal_10(const char* a) {
    setupkit_log("setupkit", "ordinal_10", {text_arg(a)});
    return 0;
}

__attribute__((visibility("default"))) int ordinal_13(const char* a, const char* b) {
    setupkit_log("setupkit", "ordinal_13", {text_arg(a), text_arg(b)});
    return 0;
}
}

static_assert(std::is_same<decltype(&ordinal_2), SetupKitText1>::value, "one text");
static_assert(std::is_same<decltype(&ordinal_5), SetupKitText3>::value, "three texts");
static_assert(std::is_same<decltype(&ordinal_13), SetupKitText2>::value, "two texts");
