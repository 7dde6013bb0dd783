// Environments on credentials, the signer-certificate callbacks and the
// DN-to-name conversion.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "idup_frame.h"

namespace zephidup {

namespace {

const char kSource[] = "zeph_idup/src/idup_env";

// The services in the order they are granted, with their usage bits.
struct Service {
    std::uint32_t usage;
    int row;
};
const Service kServices[] = {
    {ZEPH_CRED_USAGE_ENCRYPT, ZEPH_OID_SERVICE_ENCRYPT},
    {ZEPH_CRED_USAGE_SIGN, ZEPH_OID_SERVICE_SIGN},
    {ZEPH_CRED_USAGE_DECRYPT, ZEPH_OID_SERVICE_DECRYPT},
    {ZEPH_CRED_USAGE_VERIFY, ZEPH_OID_SERVICE_VERIFY},
};

std::uint32_t requestedServices(gss_OID_set services) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < services->count; ++i)
        for (const Service& s : kServices)
            if (PYXZEPHInternalOID::OIDChecker(&services->elements[i], ZEPHGetOID(s.row)))
                mask |= s.usage;
    return mask;
}

}  // namespace

OM_uint32 establishEnv(OM_uint32 credHandle, gss_OID_set servicesToSupport, OM_uint32* minor,
                       OM_uint32* envHandle, gss_OID* mech, gss_OID* mechCopy,
                       OM_uint32* timeRec, gss_OID_set servicesSupported) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_establish_env()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    if (credHandle == 0 || !envHandle || !mech || !mechCopy || !timeRec || !servicesSupported)
        return refused(minor, kSource, __LINE__, kOutputPointerNull);
    HeldLock lock;
    *minor = 0;
    PYXZEPHGSSEnvGlobal global;
    switch (global.getCRMgr().credExpired(credHandle)) {
    case 0:
        break;
    case PYXZEPH_CRED_EXPIRED:
        return refused(minor, kSource, __LINE__, "Credential is expired",
                       GSS_S_CREDENTIALS_EXPIRED, PYXZEPH_CRED_EXPIRED);
    default:
        *minor = PYXZEPH_CRED_GONE;
        return GSS_S_NO_CRED;
    }
    gss_OID_set own = nullptr;
    OM_uint32 major = createEmptyOidSet(minor, &own);
    if (major != GSS_S_COMPLETE) {
        message(kSource, __LINE__, "Error in creating empty OID set");
        return major;
    }
    auto fail = [&](OM_uint32 failure) {
        OM_uint32 ignored = 0;
        releaseOidSet(&ignored, &own);
        return failure;
    };
    gss_buffer_t usageBuffer = nullptr;
    unsigned status = global.getCRMgr().getUsage(credHandle, usageBuffer);
    std::uint32_t usage = 0;
    if (status == 0 && usageBuffer && usageBuffer->value && usageBuffer->length >= sizeof usage)
        std::memcpy(&usage, usageBuffer->value, sizeof usage);
    else if (status == 0)
        status = PYXZEPH_INTERNAL;
    if (status != 0) {
        *minor = status == PYXZEPH_NOT_FOUND ? PYXZEPH_CRED_GONE : status;
        return fail(GSS_S_FAILURE);
    }
    std::uint32_t granted = servicesToSupport ? usage & requestedServices(servicesToSupport) : usage;
    for (const Service& s : kServices) {
        if (!(granted & s.usage))
            continue;
        major = addOidSetMember(minor, ZEPHGetOID(s.row), &servicesSupported);
        if (major == GSS_S_COMPLETE)
            major = addOidSetMember(minor, ZEPHGetOID(s.row), &own);
        if (major != GSS_S_COMPLETE)
            return fail(major);
    }
    std::uint32_t handle = 0;
    status = global.getENMgr().insert(credHandle, own, handle);
    if (status != 0) {
        message(kSource, __LINE__, "Can not insert new env element");
        *minor = status;
        return fail(GSS_S_FAILURE);
    }
    *mech = ZEPHGetOID(ZEPH_OID_PKCS7);
    *mechCopy = ZEPHGetOID(ZEPH_OID_PKCS7);
    *timeRec = static_cast<OM_uint32>(std::time(nullptr));
    *envHandle = handle;
    return GSS_S_COMPLETE;
}

OM_uint32 abolishEnv(OM_uint32* envHandle, OM_uint32* minor) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_abolish_env()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    if (!envHandle || *envHandle == 0)
        return refused(minor, kSource, __LINE__, kInputPointerNull);
    HeldLock lock;
    gss_OID_set services = nullptr;
    unsigned status = PYXZEPHGSSEnvGlobal().getENMgr().remove(*envHandle, services);
    *envHandle = 0;
    if (status == 0) {
        *minor = 0;
        OM_uint32 ignored = 0;
        releaseOidSet(&ignored, &services);
        return GSS_S_COMPLETE;
    }
    if (status == PYXZEPH_NOT_FOUND)
        return refused(minor, kSource, __LINE__, "Env is not in the list", ZEPH_S_NO_ENV,
                       PYXZEPH_NO_ENV);
    return refused(minor, kSource, __LINE__, "Can not delete environment element", GSS_S_FAILURE,
                   status);
}

namespace {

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
    HeldLock lock;
    PYXZEPHEnvManager& environments = PYXZEPHGSSEnvGlobal().getENMgr();
    unsigned status = environments.envValid(envHandle);
    *minor = status;
    switch (status) {
    case 0:
        break;
    case PYXZEPH_NO_ENV:
        return ZEPH_S_NO_ENV;
    case PYXZEPH_CRED_EXPIRED:
        return GSS_S_CREDENTIALS_EXPIRED;
    default:
        return GSS_S_FAILURE;
    }
    gss_OID_set own = nullptr;
    status = environments.getServices(envHandle, own);
    if (status != 0) {
        *minor = status;
        return GSS_S_FAILURE;
    }
    gss_OID_set copy = nullptr;
    OM_uint32 major = createEmptyOidSet(minor, &copy);
    for (std::size_t i = 0; major == GSS_S_COMPLETE && own && i < own->count; ++i)
        major = addOidSetMember(minor, &own->elements[i], &copy);
    if (major != GSS_S_COMPLETE) {
        OM_uint32 ignored = 0;
        releaseOidSet(&ignored, &copy);
        return major;
    }
    *services = copy;
    *mech = ZEPHGetOID(ZEPH_OID_PKCS7);
    *mechCopy = ZEPHGetOID(ZEPH_OID_PKCS7);
    *timeRec = static_cast<OM_uint32>(std::time(nullptr));
    return GSS_S_COMPLETE;
}

unsigned setSignerCertCallback(OM_uint32 envHandle, pyxzeph_signer_cert_callback_t* callbacks) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "pyxzeph_set_signer_cert_callback()");
    if (envHandle == 0 || !callbacks) {
        message(kSource, __LINE__, kInputPointerNull);
        return PYXZEPH_NULL_ARGUMENT;
    }
    HeldLock lock;
    PYXZEPHSignerCallbacks record = {callbacks->store_cert, callbacks->lookup_cert,
                                     callbacks->free_cert};
    if (PYXZEPHGSSEnvGlobal().getENMgr().setSignerCertCallback(envHandle, record) != 0)
        return PYXZEPH_NO_ENV;
    return PYXZEPH_OK;
}

OM_uint32 convertDnToUserName(OM_uint32* minor, OM_uint32 envHandle, gss_buffer_t dns,
                              gss_buffer_t userName) {
    if (!minor)
        return GSS_S_FAILURE;
    if (!dns || !userName) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    gss_buffer_desc names = {dns->value ? dns->length : 0, dns->value};
    PYXBuffer result;
    if (PYXZEPHGSSEnvGlobal().getENMgr().getLabelByDNFromAllCert(envHandle, &names, result) != 0) {
        userName->length = 0;
        userName->value = nullptr;
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    char* copy = static_cast<char*>(std::malloc(result.getLength() + 1));
    if (!copy) {
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    if (result.getLength())
        std::memcpy(copy, result.getValue(), result.getLength());
    copy[result.getLength()] = '\0';
    userName->length = result.getLength();
    userName->value = copy;
    *minor = 0;
    return GSS_S_COMPLETE;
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
