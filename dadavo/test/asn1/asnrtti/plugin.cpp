// A library that is not pyxcore but makes, tests and throws across pyxcore's
// ASN.1 classes, as a provider library does.
#include "asnprimitive.h"

namespace {
struct PluginInteger : PYXASNInteger {};
}  // namespace

extern "C" PYX_EXPORT PYXASNObject* asnrtti_make_integer() {
    return new PYXASNInteger;
}
extern "C" PYX_EXPORT PYXASNObject* asnrtti_make_derived() {
    return new PluginInteger;
}
extern "C" PYX_EXPORT bool asnrtti_is_integer(const PYXASNObject& o) {
    return PYXASNInteger::isSameClass(o);
}
extern "C" PYX_EXPORT PYXASNRTTI asnrtti_integer_rtti() {
    return &PYXASNInteger::isSameClass;
}
extern "C" PYX_EXPORT void asnrtti_misuse(const PYXASNObject& o) {
    o.get_child_count();
}
