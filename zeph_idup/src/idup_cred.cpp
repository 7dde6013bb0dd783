// Credentials and the name-to-DN conversion. The argument checks are in
// place; the credential work answers minor 15 until it is built.
#include "idup_frame.h"

namespace zephidup {
namespace {

const char kSource[] = "zeph_idup/src/idup_cred";

OM_uint32 acquireCredWithAuth(gss_name_t, gss_buffer_t authenticator, OM_uint32, gss_OID_set,
                              gss_buffer_t, OM_uint32* minor, OM_uint32* credHandle,
                              gss_OID_set* actualMechs, gss_buffer_t* actualUsage,
                              OM_uint32* timeRec) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_acquire_cred_with_auth()");
    if (!minor)
        return minorMissing(kSource, __LINE__, "minor_status was NULL.\n");
    if (!authenticator)
        return refused(minor, kSource, __LINE__, kInputPointerNull);
    if (!authenticator->value)
        return refused(minor, kSource, __LINE__, kInputValueNull);
    if (!credHandle || !actualMechs || !actualUsage || !timeRec)
        return refused(minor, kSource, __LINE__, kOutputPointerNull);
    return notYet(minor);
}

OM_uint32 releaseCred(OM_uint32* minor, OM_uint32* credHandle) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "gss_release_cred()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    *minor = 0;
    if (!credHandle || *credHandle == 0)
        return refused(minor, kSource, __LINE__, kInputPointerNull);
    return notYet(minor);
}

OM_uint32 inquireCred(OM_uint32* minor, OM_uint32 credHandle, gss_name_t* name,
                      OM_uint32* lifetime, gss_buffer_t* usage, gss_OID_set* mechanisms) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "gss_inquire_cred()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    *minor = 0;
    if (credHandle == 0)
        return refused(minor, kSource, __LINE__, kInputPointerNull);
    if (!name || !lifetime || !usage || !mechanisms)
        return refused(minor, kSource, __LINE__, kOutputPointerNull);
    *name = nullptr;
    *lifetime = 0;
    *usage = nullptr;
    *mechanisms = nullptr;
    return notYet(minor);
}

OM_uint32 inquireCredByMech(OM_uint32 credHandle, gss_OID mech, OM_uint32* minor,
                            gss_name_t* name, OM_uint32* initiatorLifetime,
                            OM_uint32* acceptorLifetime, gss_buffer_t* usage) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "gss_inquire_cred_by_mech()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    *minor = 0;
    if (credHandle == 0)
        return refused(minor, kSource, __LINE__, kInputPointerNull);
    if (!name || !initiatorLifetime || !acceptorLifetime || !usage)
        return refused(minor, kSource, __LINE__, kOutputPointerNull);
    if (!PYXZEPHInternalOID::OIDChecker(mech, ZEPHGetOID(ZEPH_OID_PKCS7)))
        return refused(minor, kSource, __LINE__, "Can not set internal OID", GSS_S_BAD_MECH);
    return notYet(minor);
}

OM_uint32 convertNameToDn(OM_uint32* minor, OM_uint32 credHandle, gss_buffer_t* dn) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "convert_name_to_dn()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    if (credHandle == 0)
        return refused(minor, kSource, __LINE__, "cedHandle parameter was NULL");
    if (!dn)
        return refused(minor, kSource, __LINE__, kOutputPointerNull);
    *dn = nullptr;
    return notYet(minor);
}

}  // namespace
}  // namespace zephidup

using namespace zephidup;

extern "C" {

OM_uint32 idup_acquire_cred_with_auth(gss_name_t desiredName, gss_buffer_t authenticator,
                                      OM_uint32 timeReq, gss_OID_set desiredMechs,
                                      gss_buffer_t credUsage, OM_uint32* minor,
                                      OM_uint32* credHandle, gss_OID_set* actualMechs,
                                      gss_buffer_t* actualUsage, OM_uint32* timeRec) {
    return guarded(minor, [&] {
        return acquireCredWithAuth(desiredName, authenticator, timeReq, desiredMechs, credUsage,
                                   minor, credHandle, actualMechs, actualUsage, timeRec);
    });
}

OM_uint32 gss_release_cred(OM_uint32* minor, OM_uint32* credHandle) {
    return guarded(minor, [&] { return releaseCred(minor, credHandle); });
}

OM_uint32 gss_inquire_cred(OM_uint32* minor, OM_uint32 credHandle, gss_name_t* name,
                           OM_uint32* lifetime, gss_buffer_t* usage, gss_OID_set* mechanisms) {
    return guarded(minor,
                   [&] { return inquireCred(minor, credHandle, name, lifetime, usage, mechanisms); });
}

OM_uint32 gss_inquire_cred_by_mech(OM_uint32 credHandle, gss_OID mech, OM_uint32* minor,
                                   gss_name_t* name, OM_uint32* initiatorLifetime,
                                   OM_uint32* acceptorLifetime, gss_buffer_t* usage) {
    return guarded(minor, [&] {
        return inquireCredByMech(credHandle, mech, minor, name, initiatorLifetime,
                                 acceptorLifetime, usage);
    });
}

OM_uint32 convert_name_to_dn(OM_uint32* minor, OM_uint32 credHandle, gss_buffer_t* dn) {
    return guarded(minor, [&] { return convertNameToDn(minor, credHandle, dn); });
}

}  // extern "C"
