// Environments and the DN-to-name conversion. The argument checks are in
// place; the environment work answers 15 until it is built.
#include "idup_frame.h"

namespace zephidup {
namespace {

const char kSource[] = "zeph_idup/src/idup_env";

OM_uint32 establishEnv(OM_uint32 credHandle, gss_OID_set, OM_uint32* minor, OM_uint32* envHandle,
                       gss_OID* mech, gss_OID* mechCopy, OM_uint32* timeRec,
                       gss_OID_set servicesSupported) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_establish_env()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    if (credHandle == 0 || !envHandle || !mech || !mechCopy || !timeRec || !servicesSupported)
        return refused(minor, kSource, __LINE__, kOutputPointerNull);
    return notYet(minor);
}

OM_uint32 inquireEnv(OM_uint32 envHandle, OM_uint32* minor, gss_OID* mech, gss_OID* mechCopy,
                     OM_uint32* timeRec, gss_OID_set* services) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_inquire_env()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    if (envHandle == 0)
        return refused(minor, kSource, __LINE__, kInputPointerNull);
    if (!mech || !mechCopy || !timeRec || !services)
        return refused(minor, kSource, __LINE__, kOutputPointerNull);
    *mech = nullptr;
    *mechCopy = nullptr;
    *timeRec = 0;
    *services = nullptr;
    return notYet(minor);
}

OM_uint32 abolishEnv(OM_uint32* envHandle, OM_uint32* minor) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_abolish_env()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    if (!envHandle || *envHandle == 0)
        return refused(minor, kSource, __LINE__, kInputPointerNull);
    return notYet(minor);
}

OM_uint32 setSignerCertCallback(OM_uint32 envHandle, pyxzeph_signer_cert_callback_t* callbacks) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "pyxzeph_set_signer_cert_callback()");
    if (envHandle == 0 || !callbacks) {
        message(kSource, __LINE__, kInputPointerNull);
        return PYXZEPH_NULL_ARGUMENT;
    }
    return PYXZEPH_NOT_IMPLEMENTED;
}

OM_uint32 convertDnToUserName(OM_uint32* minor, OM_uint32, gss_buffer_t dns,
                              gss_buffer_t userName) {
    if (!minor)
        return GSS_S_FAILURE;
    if (!dns || !userName) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    return notYet(minor);
}

}  // namespace
}  // namespace zephidup

using namespace zephidup;

extern "C" {

OM_uint32 idup_establish_env(OM_uint32 credHandle, void*, void*, void*,
                             gss_OID_set servicesToSupport, OM_uint32* minor,
                             OM_uint32* envHandle, gss_OID* mech, gss_OID* mechCopy,
                             OM_uint32* timeRec, gss_OID_set servicesSupported) {
    return guarded(minor, [&] {
        return establishEnv(credHandle, servicesToSupport, minor, envHandle, mech, mechCopy,
                            timeRec, servicesSupported);
    });
}

OM_uint32 idup_inquire_env(OM_uint32 envHandle, OM_uint32* minor, gss_OID* mech,
                           gss_OID* mechCopy, OM_uint32* timeRec, gss_OID_set* services) {
    return guarded(minor,
                   [&] { return inquireEnv(envHandle, minor, mech, mechCopy, timeRec, services); });
}

OM_uint32 idup_abolish_env(OM_uint32* envHandle, OM_uint32* minor) {
    return guarded(minor, [&] { return abolishEnv(envHandle, minor); });
}

OM_uint32 pyxzeph_set_signer_cert_callback(OM_uint32 envHandle,
                                           pyxzeph_signer_cert_callback_t* callbacks) {
    // A plain status, not a major one: the guard's failure would not fit.
    try {
        return setSignerCertCallback(envHandle, callbacks);
    } catch (...) {
        return PYXZEPH_INTERNAL;
    }
}

OM_uint32 convert_dn_to_user_name(OM_uint32* minor, OM_uint32 envHandle, gss_buffer_t dns,
                                  gss_buffer_t userName) {
    return guarded(minor, [&] { return convertDnToUserName(minor, envHandle, dns, userName); });
}

}  // extern "C"
