// Credential containers over key databases: the database is opened
// read-only, its key records are kept in memory with a copy of the password.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "asnkeyrecord.h"
#include "idup_frame.h"
#include "pyxdbmanager.h"
#include "pyxexception.h"
#include "pyxstashfile.h"
#include "pyxzephutil.h"

namespace zephidup {
namespace {

const char kSource[] = "zeph_idup/src/zeph_ccon";

// The work area the stash path is built in.
constexpr std::size_t kStashPathArea = 400;

// The stash file's name: the extension of at most three characters
// replaced by "sth", or ".sth" added. False when it would not fit the area.
bool stashPathOf(const std::string& name, std::string& path) {
    std::size_t from = name.size() > 4 ? name.size() - 4 : 0;
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot >= from)
        path = name.substr(0, dot + 1) + "sth";
    else
        path = name + ".sth";
    return path.size() + 1 <= kStashPathArea;
}

// The password of the stash file beside the key database, as a secret
// buffer whose length counts its zero; null (with the reason traced) when
// it cannot be read.
gss_buffer_t stashPassword(const std::string& name, OM_uint32* minor, OM_uint32& major) {
    major = GSS_S_FAILURE;
    if (name.empty()) {
        message(kSource, __LINE__, "Can't use null input value to get the stash filename.");
        return nullptr;
    }
    std::string path;
    if (!stashPathOf(name, path)) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return nullptr;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        message(kSource, __LINE__, "Password stash file could not be opened.");
        return nullptr;
    }
    ::close(fd);
    char* area = PYXZEPHSecret::allocate(pyxstash::kFileSize);
    if (!area) {
        message(kSource, __LINE__, "Storage allocation for rpw failed.");
        return nullptr;
    }
    int length = pyxstash::readPassword(path.c_str(), area);
    if (length < 0) {
        PYXZEPHSecret::release(area, pyxstash::kFileSize);
        message(kSource, __LINE__, "The password file was empty.");
        return nullptr;
    }
    // The length counts the terminating zero.
    gss_buffer_t password = PYXZEPHSecret::copy(area, std::size_t(length) + 1);
    PYXZEPHSecret::release(area, pyxstash::kFileSize);
    if (!password) {
        message(kSource, __LINE__, "Storage allocation for ccPasswordNew failed.");
        return nullptr;
    }
    major = GSS_S_COMPLETE;
    return password;
}

// The key file's name without a final ".kdb": the store adds the extensions.
std::string baseNameOf(const std::string& name) {
    static const char kKeyExtension[] = ".kdb";
    std::size_t n = sizeof kKeyExtension - 1;
    if (name.size() > n && name.compare(name.size() - n, n, kKeyExtension) == 0)
        return name.substr(0, name.size() - n);
    return name;
}

// Opens the database read-only and reads every key record.
OM_uint32 readKeyring(const std::string& name, gss_buffer_t password, OM_uint32* minor,
                      std::unique_ptr<PYXASNKeyRecordContainer>& out) {
    char* temp = PYXZEPHSecret::allocate(password->length + 1);
    if (!temp)
        return refused(minor, kSource, __LINE__, "Storage allocation for temp_password failed.",
                       GSS_S_FAILURE, PYXZEPH_NO_MEMORY);
    std::memcpy(temp, password->value, password->length);
    try {
        std::unique_ptr<PYXDBManager> db;
        {
            PYXBuffer secret;
            secret.setSensitiveData();
            secret.assign(static_cast<unsigned>(std::strlen(temp)),
                          reinterpret_cast<const unsigned char*>(temp));
            PYXZEPHSecret::release(temp, password->length + 1);
            temp = nullptr;
            PYXDBConnectInfo::FILE info(baseNameOf(name).c_str(), secret.get(),
                                        PYXDBConnectInfo::CONNECT_OPEN,
                                        PYXDBConnectInfo::ACCESS_READONLY, nullptr, ".kdb",
                                        ".rdb", ".crl");
            db.reset(PYXDBManager::connectDB(info));
        }
        auto records = std::make_unique<PYXASNKeyRecordContainer>(1);
        bool privateKey = false;
        std::unique_ptr<PYXDBIterator> it(db ? db->getKeyIterator() : nullptr);
        PYXASNKeyRecord* previous = nullptr;
        while (it) {
            PYXASNKeyRecord* record = db->getKeyNextRecord(*it);
            // A store that hands the last record out again has ended.
            if (!record || record == previous)
                break;
            std::unique_ptr<PYXASNKeyRecord> owner(record);
            if (record->entry.selected() == 2)
                privateKey = true;
            if (records->push_back(record))
                owner.release();
            previous = record;
        }
        if (!privateKey)
            return refused(minor, kSource, __LINE__,
                           "No private keys were found in the principal's keyring", GSS_S_FAILURE,
                           PYXZEPH_NO_PRIVATE_KEY);
        out = std::move(records);
        return GSS_S_COMPLETE;
    } catch (PYXException& e) {
        PYXZEPHSecret::release(temp, password->length + 1);
        pyxzephDumpException(e);
        return refused(minor, kSource, __LINE__,
                       "Pyxit exception thrown while accessing the principal's keyring.",
                       GSS_S_FAILURE, PYXZEPH_KEYRING_EXCEPTION);
    } catch (...) {
        PYXZEPHSecret::release(temp, password->length + 1);
        return refused(minor, kSource, __LINE__,
                       "Unrecognized exception thrown while accessing the principal's keyring.",
                       GSS_S_FAILURE, PYXZEPH_KEYRING_EXCEPTION);
    }
}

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
    const char* text = static_cast<const char*>(keyringName->value);
    std::string name(text, strnlen(text, keyringName->length));
    // The stash copy, wiped and freed on every way out.
    std::unique_ptr<gss_buffer_desc, void (*)(gss_buffer_t)> stashed(
        nullptr, [](gss_buffer_t b) { PYXZEPHSecret::release(b); });
    if (!password) {
        OM_uint32 major = GSS_S_FAILURE;
        stashed.reset(stashPassword(name, minor, major));
        if (major != GSS_S_COMPLETE)
            return major;
        password = stashed.get();
    }
    // These two leave the minor status as it was.
    if (!password->value) {
        message(kSource, __LINE__, "One of the input parameter values was NULL.");
        return GSS_S_FAILURE;
    }
    if (!containerHandle) {
        message(kSource, __LINE__, "One of the output parameter values was NULL");
        return GSS_S_FAILURE;
    }
    *minor = 0;
    HeldLock lock;
    if (!PYXZEPHInternalOID::OIDChecker(keyringType, ZEPHGetOID(ZEPH_OID_USER_NAME)))
        return refused(minor, kSource, __LINE__, "Unrecognized keyring type.", GSS_S_FAILURE,
                       PYXZEPH_BAD_KEYRING_TYPE);
    std::unique_ptr<PYXASNKeyRecordContainer> records;
    OM_uint32 major = readKeyring(name, password, minor, records);
    if (major != GSS_S_COMPLETE)
        return major;
    PYXZEPHCConManager& containers = PYXZEPHGSSEnvGlobal().getCCMgr();
    std::uint32_t key = 0;
    unsigned status = containers.insert(records.get(), keyringName, password, key);
    if (status != 0) {
        *minor = status;
        return GSS_S_FAILURE;
    }
    records.release();
    auto* handle = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
    void* value = handle ? std::malloc(sizeof key) : nullptr;
    if (!value) {
        containers.remove(key);
        message(kSource, __LINE__,
                handle ? "Storage allocation for ccHandle value failed."
                       : "Storage allocation for ccHandle failed.");
        std::free(handle);
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    std::memcpy(value, &key, sizeof key);
    handle->length = sizeof key;
    handle->value = value;
    *containerHandle = handle;
    return GSS_S_COMPLETE;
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
    HeldLock lock;
    unsigned status =
        PYXZEPHGSSEnvGlobal().getCCMgr().remove(PYXZEPHCConManager::keyOf(*containerHandle));
    *minor = status;
    if (status == PYXZEPH_NO_CONTAINER)
        return GSS_S_NO_CRED;
    if (status != 0)
        return GSS_S_FAILURE;
    std::free((*containerHandle)->value);
    std::free(*containerHandle);
    *containerHandle = nullptr;
    return GSS_S_COMPLETE;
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
