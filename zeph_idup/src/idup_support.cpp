// The mechanism inquiries, the only name calls that trace, and test1.
#include <cstdio>

#include "idup_frame.h"

namespace zephidup {
namespace {

const char kSource[] = "zeph_idup/src/idup_support";
const char kParameterNull[] = "one of the parameter is NULL";

OM_uint32 indicateMechs(OM_uint32* minor, gss_OID_set* out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "gss_indicate_mechs()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    *minor = 0;
    if (!out)
        return refused(minor, kSource, __LINE__, kParameterNull);
    *out = nullptr;
    return oidSetOfRow(minor, ZEPH_OID_PKCS7, out);
}

OM_uint32 inquireMechsForName(OM_uint32* minor, gss_name_t name, gss_OID_set* out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "gss_inquire_mechs_for_name()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    *minor = 0;
    if (!name || !out)
        return refused(minor, kSource, __LINE__, kParameterNull);
    *out = nullptr;
    gss_OID type = name->GetNameType();
    if (!PYXZEPHInternalOID::OIDChecker(type, ZEPHGetOID(ZEPH_OID_USER_NAME))) {
        message(kSource, __LINE__, "Name type passed in is invalid");
        return GSS_S_BAD_NAMETYPE;
    }
    return oidSetOfRow(minor, ZEPH_OID_PKCS7, out);
}

OM_uint32 inquireNamesForMech(OM_uint32* minor, gss_OID mechanism, gss_OID_set* out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "gss_inquire_names_for_mech()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    *minor = 0;
    if (!mechanism || !out)
        return refused(minor, kSource, __LINE__, kParameterNull);
    *out = nullptr;
    if (!PYXZEPHInternalOID::OIDChecker(mechanism, ZEPHGetOID(ZEPH_OID_PKCS7)))
        return refused(minor, kSource, __LINE__,
                       "unsupported mechanism is specified", GSS_S_FAILURE, PYXZEPH_MECH_NOT_SUPPORTED);
    return oidSetOfRow(minor, ZEPH_OID_USER_NAME, out);
}

}  // namespace
}  // namespace zephidup

using namespace zephidup;

extern "C" {

OM_uint32 gss_indicate_mechs(OM_uint32* minor, gss_OID_set* mechs) {
    return guarded(minor, [&] { return indicateMechs(minor, mechs); });
}

OM_uint32 gss_inquire_mechs_for_name(OM_uint32* minor, gss_name_t name, gss_OID_set* mechs) {
    return guarded(minor, [&] { return inquireMechsForName(minor, name, mechs); });
}

OM_uint32 gss_inquire_names_for_mech(OM_uint32* minor, gss_OID mechanism,
                                     gss_OID_set* types) {
    return guarded(minor, [&] { return inquireNamesForMech(minor, mechanism, types); });
}

int test1(void) {
    std::fputs("Hello idup! \n", stdout);
    return 1;
}

}  // extern "C"
