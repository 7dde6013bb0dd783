// Credentials over credential containers, and the name-to-DN conversion.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "asnbuffer.h"
#include "asnx509certificate.h"
#include "idup_frame.h"
#include "pyxasnutility.h"
#include "pyxkrykey.h"

namespace zephidup {
namespace {

const char kSource[] = "zeph_idup/src/idup_cred";

constexpr std::uint32_t kAllUsages = ZEPH_CRED_USAGE_ENCRYPT | ZEPH_CRED_USAGE_DECRYPT |
                                     ZEPH_CRED_USAGE_SIGN | ZEPH_CRED_USAGE_VERIFY;

// A new 4-byte buffer holding value, or null.
gss_buffer_t usageBuffer(std::uint32_t value) {
    auto* b = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
    if (!b)
        return nullptr;
    b->value = std::malloc(sizeof value);
    if (!b->value) {
        std::free(b);
        return nullptr;
    }
    std::memcpy(b->value, &value, sizeof value);
    b->length = sizeof value;
    return b;
}

void freeBuffer(gss_buffer_t b) {
    if (!b)
        return;
    std::free(b->value);
    std::free(b);
}

// The usage the caller asked for: only the four usage bits, none meaning all.
std::uint32_t requestedUsage(gss_buffer_t usage) {
    std::uint32_t value = 0;
    if (usage && usage->value && usage->length >= sizeof value)
        std::memcpy(&value, usage->value, sizeof value);
    value &= kAllUsages;
    return value ? value : kAllUsages;
}

// The usages the elements' keys allow.
std::uint32_t grantedUsage(std::uint32_t requested, const PYXZEPHContainer& elements) {
    std::uint32_t granted = requested & (ZEPH_CRED_USAGE_ENCRYPT | ZEPH_CRED_USAGE_VERIFY);
    if (requested & (ZEPH_CRED_USAGE_DECRYPT | ZEPH_CRED_USAGE_SIGN)) {
        for (PYXZEPHContainerElement* e : elements) {
            unsigned status = 0;
            std::int32_t mask = e ? e->GetKeyUsageBitmask(status) : 0;
            // keyEncipherment opens key-transport messages as dataEncipherment does.
            if (mask & 0xC)
                granted |= ZEPH_CRED_USAGE_DECRYPT;
            if (mask & 0x3)
                granted |= ZEPH_CRED_USAGE_SIGN;
        }
    }
    return requested & granted;
}

OM_uint32 buildElements(gss_name_t desiredName, gss_buffer_t authenticator, std::uint32_t usage,
                        PYXASNKeyRecordContainer* records, bool byLabel, OM_uint32* minor,
                        PYXZEPHContainer* elements) {
    PYXZEPHCConManager& containers = PYXZEPHGSSEnvGlobal().getCCMgr();
    unsigned status = 0;
    if (!byLabel) {
        OM_uint32 major = PYXZEPHContainerUtility::BuildZEPHContainerWithRecords(
            &status, containers, authenticator, elements, records, usage, nullptr);
        *minor = status;
        if (major != GSS_S_COMPLETE)
            message(kSource, __LINE__, "BuildZEPHContainerWithRecords() failed in empty case.");
        return major;
    }
    std::uint32_t cursor = PYXZEPH_CURSOR_START;
    for (;;) {
        gss_buffer_desc label = {0, nullptr};
        if (desiredName->Read(&label, cursor) != 0)
            return GSS_S_COMPLETE;
        OM_uint32 major = PYXZEPHContainerUtility::BuildZEPHContainerWithRecords(
            &status, containers, authenticator, elements, records, usage, &label);
        std::free(label.value);
        *minor = status;
        if (major == GSS_S_BAD_NAME) {
            message(kSource, __LINE__, "Desired label not found!");
            return major;
        }
        if (major != GSS_S_COMPLETE) {
            message(kSource, __LINE__, "BuildZEPHContainerWithRecords() failed in label case.");
            return major;
        }
        if (cursor == PYXZEPH_CURSOR_END)
            return GSS_S_COMPLETE;
    }
}

OM_uint32 acquireCredWithAuth(gss_name_t desiredName, gss_buffer_t authenticator,
                              OM_uint32 timeReq, gss_OID_set, gss_buffer_t credUsage,
                              OM_uint32* minor, OM_uint32* credHandle, gss_OID_set* actualMechs,
                              gss_buffer_t* actualUsage, OM_uint32* timeRec) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_acquire_cred_with_auth()");
    if (!minor)
        return minorMissing(kSource, __LINE__, "minor_status was NULL.\n");
    if (!authenticator)
        return refused(minor, kSource, __LINE__, kInputPointerNull);
    std::uint32_t usage = requestedUsage(credUsage);
    if (!authenticator->value)
        return refused(minor, kSource, __LINE__, kInputValueNull);
    if (!credHandle || !actualMechs || !actualUsage || !timeRec)
        return refused(minor, kSource, __LINE__, kOutputPointerNull);
    *minor = 0;
    HeldLock lock;
    PYXZEPHGSSEnvGlobal global;
    PYXZEPHCConManager& containers = global.getCCMgr();
    std::uint32_t key = PYXZEPHCConManager::keyOf(authenticator);
    if (!containers.handleIsValid(key))
        return refused(
            minor, kSource, __LINE__,
            "Authenticator (aka ccHandle) was not found in the credential container data structure",
            GSS_S_FAILURE, PYXZEPH_NO_CONTAINER);
    PYXASNKeyRecordContainer* records = nullptr;
    unsigned status = containers.getCredContDBMgrPtr(key, records);
    if (status != 0)
        return refused(minor, kSource, __LINE__,
                       "getCredContDBMgrPtr failed; couldn't get ccDBMgrPtr from ccHandle",
                       GSS_S_FAILURE, status);
    bool byLabel = false;
    if (desiredName) {
        gss_buffer_desc label = {0, nullptr};
        std::uint32_t cursor = PYXZEPH_CURSOR_START;
        byLabel = desiredName->Read(&label, cursor) == 0;
        std::free(label.value);
        gss_buffer_desc path = {0, nullptr};
        if (desiredName->GetDatabasePath(&path) != 0)
            return refused(minor, kSource, __LINE__, "Error: GetDatabasePath failed.",
                           GSS_S_FAILURE, PYXZEPH_INTERNAL);
        std::unique_ptr<void, void (*)(void*)> pathOwner(path.value, std::free);
        gss_buffer_t name = nullptr;
        status = containers.getCredContName(key, name);
        if (status != 0)
            return refused(minor, kSource, __LINE__,
                           "getCredContName failed; couldn't get ccName from ccHandle",
                           GSS_S_FAILURE, status);
        std::size_t compared = path.length ? path.length - 1 : 0;
        if (name->length < compared || std::memcmp(name->value, path.value, compared) != 0)
            return refused(minor, kSource, __LINE__,
                           "Error: The file name in DesiredName did not match the name "
                           "indicated by authenticator!");
    }
    std::unique_ptr<PYXZEPHContainer> elements(new (std::nothrow) PYXZEPHContainer);
    if (!elements)
        return refused(minor, kSource, __LINE__, "new PYXZEPHContainer returned NULL!",
                       GSS_S_FAILURE, PYXZEPH_NO_MEMORY);
    auto destroy = [&elements] {
        unsigned ignored = 0;
        PYXZEPHContainerUtility::DestroyZEPHContainer(&ignored, elements.release());
    };
    OM_uint32 major = buildElements(desiredName, authenticator, usage, records, byLabel, minor,
                                    elements.get());
    if (major != GSS_S_COMPLETE) {
        destroy();
        return major;
    }
    std::uint32_t actual = grantedUsage(usage, *elements);
    gss_buffer_t usageCopy = usageBuffer(actual);
    if (!usageCopy) {
        destroy();
        return refused(minor, kSource, __LINE__, "Storage allocation for actual CredUsage  failed.",
                       GSS_S_FAILURE, PYXZEPH_NO_MEMORY);
    }
    gss_OID_set mechs = nullptr;
    major = oidSetOfRow(minor, ZEPH_OID_PKCS7, &mechs);
    if (major != GSS_S_COMPLETE) {
        freeBuffer(usageCopy);
        destroy();
        return major;
    }
    PYXZEPHCredManager& credentials = global.getCRMgr();
    std::uint32_t handle = 0;
    status = credentials.insert(key, desiredName, elements.get(), static_cast<std::int32_t>(timeReq),
                                usageCopy, handle);
    freeBuffer(usageCopy);
    gss_buffer_t owned = nullptr;
    if (status == 0)
        status = credentials.getUsage(handle, owned);
    if (status != 0) {
        OM_uint32 ignored = 0;
        releaseOidSet(&ignored, &mechs);
        destroy();
        *minor = status;
        return GSS_S_FAILURE;
    }
    elements.release();
    *credHandle = handle;
    *actualUsage = owned;
    *actualMechs = mechs;
    *timeRec = timeReq == ZEPH_INDEFINITE ? ZEPH_INDEFINITE
                                          : timeReq + static_cast<OM_uint32>(std::time(nullptr));
    return GSS_S_COMPLETE;
}

OM_uint32 releaseCred(OM_uint32* minor, OM_uint32* credHandle) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "gss_release_cred()");
    if (!minor)
        return minorMissing(kSource, __LINE__);
    *minor = 0;
    if (!credHandle || *credHandle == 0)
        return refused(minor, kSource, __LINE__, kInputPointerNull);
    HeldLock lock;
    PYXZEPHContainer* elements = nullptr;
    unsigned status = PYXZEPHGSSEnvGlobal().getCRMgr().remove(*credHandle, elements);
    if (status == PYXZEPH_NOT_FOUND) {
        *minor = PYXZEPH_CRED_GONE;
        return GSS_S_NO_CRED;
    }
    if (status != 0) {
        *minor = status;
        return GSS_S_FAILURE;
    }
    *credHandle = 0;
    unsigned destroyed = 0;
    status = PYXZEPHContainerUtility::DestroyZEPHContainer(&destroyed, elements);
    if (status != 0) {
        *minor = status;
        return GSS_S_FAILURE;
    }
    return GSS_S_COMPLETE;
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
    HeldLock lock;
    PYXZEPHCredManager& credentials = PYXZEPHGSSEnvGlobal().getCRMgr();
    if (credentials.credExpired(credHandle) != 0) {
        *minor = PYXZEPH_CRED_EXPIRED;
        return GSS_S_CREDENTIALS_EXPIRED;
    }
    PYXZEPHInternalName* stored = nullptr;
    std::time_t acquired = 0;
    std::int32_t storedLifetime = 0;
    gss_buffer_t storedUsage = nullptr;
    unsigned status = credentials.inquire(credHandle, stored, acquired, storedLifetime, storedUsage);
    if (status != 0) {
        *minor = status;
        return GSS_S_FAILURE;
    }
    gss_name_t nameCopy = nullptr;
    if (stored) {
        OM_uint32 major = duplicateName(minor, stored, &nameCopy);
        if (major != GSS_S_COMPLETE)
            return major;
    }
    auto fail = [&](const char* text, OM_uint32 major, unsigned code) {
        OM_uint32 ignored = 0;
        delete nameCopy;
        releaseOidSet(&ignored, mechanisms);
        *lifetime = 0;
        if (text)
            message(kSource, __LINE__, text);
        *minor = code;
        return major;
    };
    std::uint32_t mask = 0;
    if (storedUsage && storedUsage->value && storedUsage->length >= sizeof mask)
        std::memcpy(&mask, storedUsage->value, sizeof mask);
    gss_buffer_t usageCopy = usageBuffer(mask);
    if (!usageCopy)
        return fail("Storage allocation for cred_usage_copy failed.", GSS_S_FAILURE,
                    PYXZEPH_NO_MEMORY);
    OM_uint32 major = oidSetOfRow(minor, ZEPH_OID_PKCS7, mechanisms);
    if (major != GSS_S_COMPLETE) {
        freeBuffer(usageCopy);
        return fail(nullptr, major, *minor);
    }
    if (storedLifetime == -1) {
        *lifetime = ZEPH_INDEFINITE;
    } else {
        std::int64_t left = std::int64_t(storedLifetime) + acquired - std::time(nullptr);
        *lifetime = left < 0 ? 0 : static_cast<OM_uint32>(left);
    }
    *name = nameCopy;
    *usage = usageCopy;
    return GSS_S_COMPLETE;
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
    HeldLock lock;
    gss_OID_set mechs = nullptr;
    OM_uint32 major = inquireCred(minor, credHandle, name, initiatorLifetime, usage, &mechs);
    OM_uint32 ignored = 0;
    releaseOidSet(&ignored, &mechs);
    if (major == GSS_S_COMPLETE)
        *acceptorLifetime = *initiatorLifetime;
    return major;
}

// The subject of the signer's certificate in RFC 1779 syntax, with a zero.
OM_uint32 subjectText(OM_uint32* minor, const PYXASNx509Certificate& certificate,
                      gss_buffer_t* dn) {
    PYXASNx500Name subject;
    PYXBuffer der = PYXASNUtility::getDEREncoding(certificate.tbsCertificate.subject);
    PYXASNUtility::setDEREncoding(der.get(), subject);
    PYXASNBuffer utf8;
    if (subject.set_syntax_1779() != 0 || subject.get_value_UTF8(utf8) != 0) {
        *minor = PYXZEPH_ASN_FAILURE;
        return GSS_S_FAILURE;
    }
    PYXBuffer text(utf8);
    auto* out = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
    char* value = out ? static_cast<char*>(std::malloc(text.getLength() + 1)) : nullptr;
    if (!value) {
        std::free(out);
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    if (text.getLength())
        std::memcpy(value, text.getValue(), text.getLength());
    value[text.getLength()] = '\0';
    out->value = value;
    out->length = text.getLength() + 1;
    *dn = out;
    return GSS_S_COMPLETE;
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
    *minor = 0;
    HeldLock lock;
    gss_OID_set wanted = nullptr;
    gss_OID_set granted = nullptr;
    OM_uint32 major = createEmptyOidSet(minor, &wanted);
    if (major == GSS_S_COMPLETE)
        major = addOidSetMember(minor, ZEPHGetOID(ZEPH_OID_SERVICE_SIGN), &wanted);
    if (major == GSS_S_COMPLETE)
        major = addOidSetMember(minor, ZEPHGetOID(ZEPH_OID_SERVICE_ENCRYPT), &wanted);
    if (major == GSS_S_COMPLETE)
        major = createEmptyOidSet(minor, &granted);
    OM_uint32 env = 0;
    if (major == GSS_S_COMPLETE) {
        gss_OID mech = nullptr;
        gss_OID mechCopy = nullptr;
        OM_uint32 when = 0;
        lock.release();
        major = establishEnv(credHandle, wanted, minor, &env, &mech, &mechCopy, &when, granted);
        lock.take();
    }
    OM_uint32 ignored = 0;
    releaseOidSet(&ignored, &wanted);
    releaseOidSet(&ignored, &granted);
    if (major != GSS_S_COMPLETE)
        return major;
    PYXASNx509Certificate* certificate = nullptr;
    PYXKRYKey* key = nullptr;
    unsigned status =
        PYXZEPHGSSEnvGlobal().getENMgr().getSignerInfoFromCred(env, certificate, key);
    delete key;
    std::unique_ptr<PYXASNx509Certificate> owner(certificate);
    if (status != 0 || !certificate) {
        *minor = status;
        major = GSS_S_FAILURE;
    } else {
        major = subjectText(minor, *certificate, dn);
    }
    OM_uint32 abolishMinor = 0;
    lock.release();
    OM_uint32 abolished = abolishEnv(&env, &abolishMinor);
    lock.take();
    if (abolished != GSS_S_COMPLETE) {
        if (*dn) {
            releaseBuffer(&ignored, dn);
            *dn = nullptr;
        }
        *minor = abolishMinor;
        major = abolished;
    }
    return major;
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
