// Credential containers over key databases. The argument checks are in
// place; the container work answers minor 15 until it is built.
#include "idup_frame.h"

namespace zephidup {
namespace {

const char kSource[] = "zeph_idup/src/zeph_ccon";

OM_uint32 establishCreds(gss_buffer_t keyringName, gss_buffer_t password, gss_OID keyringType,
                         OM_uint32* minor, gss_buffer_t* containerHandle) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "zeph_establish_creds()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    if (!keyringName)
        return refused(minor, kSource, __LINE__, kInputPointerNull, GSS_S_BAD_NAME);
    if (!keyringName->value)
        return refused(minor, kSource, __LINE__, kInputValueNull);
    if (!keyringType)
        return refused(minor, kSource, __LINE__, kInputPointerNull);
    // These two leave the minor status as it was.
    if (password && !password->value) {
        message(kSource, __LINE__, "One of the input parameter values was NULL.");
        return GSS_S_FAILURE;
    }
    if (!containerHandle) {
        message(kSource, __LINE__, "One of the output parameter values was NULL");
        return GSS_S_FAILURE;
    }
    return notYet(minor);
}

OM_uint32 abolishCreds(gss_buffer_t* containerHandle, OM_uint32* minor) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "zeph_abolish_creds()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    *minor = 0;
    if (!containerHandle || !*containerHandle)
        return refused(minor, kSource, __LINE__, kInputPointerNull, GSS_S_NO_CRED);
    if (!(*containerHandle)->value)
        return refused(minor, kSource, __LINE__, kInputValueNull, GSS_S_NO_CRED);
    return notYet(minor);
}

}  // namespace
}  // namespace zephidup

using namespace zephidup;

extern "C" {

OM_uint32 zeph_establish_creds(gss_buffer_t keyringName, gss_buffer_t password,
                               gss_OID keyringType, OM_uint32* minor,
                               gss_buffer_t* containerHandle) {
    return guarded(minor, [&] {
        return establishCreds(keyringName, password, keyringType, minor, containerHandle);
    });
}

OM_uint32 zeph_abolish_creds(gss_buffer_t* containerHandle, OM_uint32* minor) {
    return guarded(minor, [&] { return abolishCreds(containerHandle, minor); });
}

}  // extern "C"
