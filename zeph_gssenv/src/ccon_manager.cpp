// The credential-container manager and the password buffers (pyxzephccon.h).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string.h>
#include <vector>

#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxkryutility.h"
#include "pyxsystem.h"
#include "pyxvalidator.h"
#include "pyxvalmanager.h"
#include "pyxvalmethod.h"
#include "pyxzephenv.h"
#include "pyxzephutil.h"
#include "zephenvint.h"

namespace {

const char kSource[] = "zeph_gssenv/src/ccon_manager";

// A plain copy of a buffer: a new descriptor and a value with a zero after it.
// valueFailed is set when the descriptor was made but its value was not.
gss_buffer_t copyPlain(gss_buffer_t in, const char*& valueFailed) {
    auto* out = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
    if (!out)
        return nullptr;
    out->value = std::malloc(in->length + 1);
    if (!out->value) {
        std::free(out);
        valueFailed = "value";
        return nullptr;
    }
    if (in->length)
        std::memcpy(out->value, in->value, in->length);
    static_cast<char*>(out->value)[in->length] = 0;
    out->length = in->length;
    return out;
}

void freePlain(gss_buffer_t b) {
    if (!b)
        return;
    std::free(b->value);
    std::free(b);
}

}  // namespace

gss_buffer_t PYXZEPHSecret::copy(const void* bytes, std::size_t length) {
    auto* out = static_cast<gss_buffer_t>(pyx_malloc(sizeof(gss_buffer_desc)));
    if (!out)
        return nullptr;
    char* value = allocate(length + 1);
    if (!value) {
        pyx_free(out);
        return nullptr;
    }
    if (length)
        std::memcpy(value, bytes, length);
    out->value = value;
    out->length = length;
    return out;
}

void PYXZEPHSecret::release(gss_buffer_t buffer) {
    if (!buffer)
        return;
    release(static_cast<char*>(buffer->value), buffer->length + 1);
    pyx_free(buffer);
}

char* PYXZEPHSecret::allocate(std::size_t n) {
    if (n == 0 || n > 0xFFFFFFFFu)
        return nullptr;
    void* p = pyx_malloc(static_cast<unsigned>(n));
    if (p)
        std::memset(p, 0, n);
    return static_cast<char*>(p);
}

void PYXZEPHSecret::release(char* bytes, std::size_t n) {
    if (!bytes)
        return;
    explicit_bzero(bytes, n);
    pyx_free(bytes);
}

struct PYXZEPHCConManager::ccElement {
    std::uint32_t key = 0;
    gss_buffer_t name = nullptr;
    gss_buffer_t password = nullptr;
    pid_t processId = 0;
    PYXASNKeyRecordContainer* records = nullptr;
    PYXVALManager* validation = nullptr;
};

PYXZEPHCConManager::PYXZEPHCConManager() : m_lastKey(0), m_wrapped(false) {}

PYXZEPHCConManager::~PYXZEPHCConManager() {
    // Reachable from a static, so leak checkers do not count it.
    static auto* kept = new std::vector<ccElement*>;
    kept->insert(kept->end(), m_list.begin(), m_list.end());
    m_list.clear();
}

PYXZEPHCConManager::ccElement* PYXZEPHCConManager::find(std::uint32_t key) const {
    for (ccElement* e : m_list)
        if (e->key == key)
            return e;
    return nullptr;
}

std::uint32_t PYXZEPHCConManager::keyOf(gss_buffer_t handle) {
    std::uint32_t key = 0;
    if (handle && handle->value && handle->length == sizeof key)
        std::memcpy(&key, handle->value, sizeof key);
    return key;
}

PYXVALManager* PYXZEPHCConManager::makeValidation(const PYXASNKeyRecordContainer& records) {
    auto roots = std::make_unique<PYXASNCertificateContainer>(1);
    auto others = std::make_unique<PYXASNCertificateContainer>(1);
    auto crls = std::make_unique<PYXASNCRLContainer>(1);
    for (unsigned i = 0; i < records.size(); ++i) {
        const PYXASNKeyRecord* record = records[i];
        std::int32_t flags = 0;
        int rc = record->flags.get_value(flags);
        if (rc != 0)
            throw PYXASNException(kSource, __LINE__, rc, "");
        if (!(flags & PYXASNKeyRecordFlags::TRUSTED))
            continue;
        const PYXASNx509Certificate& c = record->getCertificate();
        std::unique_ptr<PYXASNx509Certificate> copy(PYXZEPHContainerUtility::copyCertificate(c));
        bool root = PYXKRYUtility::isSelfSigned(c, nullptr);
        if ((root ? roots : others)->push_back(copy.get()))
            copy.release();
    }
    // The methods keep copies of the sources and sets.
    PYXZEPHMemoryDataSource rootSource(roots.release(), nullptr);
    PYXZEPHMemoryDataSource otherSource(others.release(), crls.release());
    PYXDataSourceSet set1;
    set1.insert(&rootSource);
    PYXDataSourceSet set2;
    set2.insert(&otherSource);
    PYXVALMethod::X509 x509(&set1, &set2, nullptr, nullptr);
    PYXVALMethod::PKIX pkix(&set1, &set2, nullptr, nullptr);
    auto validators = std::make_unique<PYXValidatorContainer>(1);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<PYXValidator> v(
            PYXValidator::create(i == 0 ? x509 : static_cast<const PYXVALMethod::X509&>(pkix)));
        if (v && validators->getContainer().insert(v.get()))
            v.release();
    }
    auto* manager = new PYXVALManager(validators.get(), 1);
    validators.release();
    return manager;
}

unsigned PYXZEPHCConManager::insert(PYXASNKeyRecordContainer* records, gss_buffer_t name,
                                    gss_buffer_t password, std::uint32_t& key) {
    if (!records || !name || !password)
        return PYXZEPH_NULL_ARGUMENT;
    auto* e = new (std::nothrow) ccElement;
    if (!e)
        return PYXZEPH_NO_MEMORY;
    const char* failed = nullptr;
    e->name = copyPlain(name, failed);
    if (!e->name) {
        zephenv::message(kSource, __LINE__,
                         failed ? "Storage allocation for ccElement's ccName->value failed."
                                : "Storage allocation for ccElement's ccName failed.");
        delete e;
        return PYXZEPH_NO_MEMORY;
    }
    e->password = PYXZEPHSecret::copy(password->value, password->length);
    if (!e->password) {
        zephenv::message(kSource, __LINE__,
                         "Storage allocation for ccElement's ccPassword->value failed.");
        freePlain(e->name);
        delete e;
        return PYXZEPH_NO_MEMORY;
    }
    unsigned status = PYXZEPH_OK;
    try {
        e->validation = makeValidation(*records);
    } catch (PYXException& x) {
        pyxzephDumpException(x);
        status = PYXZEPH_KEYRING_EXCEPTION;
    } catch (...) {
        status = PYXZEPH_NO_MEMORY;
    }
    if (status != PYXZEPH_OK) {
        freePlain(e->name);
        PYXZEPHSecret::release(e->password);
        delete e;
        return status;
    }
    e->records = records;
    e->key = zephenv::nextUnusedHandle(m_lastKey, m_wrapped,
                                       [this](std::uint32_t k) { return find(k) != nullptr; });
    e->processId = ::getpid();
    m_list.push_front(e);
    key = e->key;
    return PYXZEPH_OK;
}

unsigned PYXZEPHCConManager::remove(std::uint32_t key) {
    if (PYXZEPHGSSEnvGlobal().getCRMgr().credExistsForThisCredContainer(key)) {
        zephenv::message(kSource, __LINE__, "Credentials still exist for this credential container");
        return PYXZEPH_CONTAINER_IN_USE;
    }
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        ccElement* e = *it;
        if (e->key != key)
            continue;
        m_list.erase(it);
        freePlain(e->name);
        PYXZEPHSecret::release(e->password);
        delete e->records;
        delete e->validation;
        delete e;
        return PYXZEPH_OK;
    }
    zephenv::message(kSource, __LINE__, "Could not find credential container handle in list");
    return PYXZEPH_NO_CONTAINER;
}

bool PYXZEPHCConManager::handleIsValid(std::uint32_t key) const {
    return find(key) != nullptr;
}

unsigned PYXZEPHCConManager::getCredContDBMgrPtr(std::uint32_t key,
                                                 PYXASNKeyRecordContainer*& records) const {
    ccElement* e = find(key);
    if (!e) {
        zephenv::message(kSource, __LINE__, "Could not find credential container handle in list");
        return PYXZEPH_NO_CONTAINER;
    }
    records = e->records;
    return PYXZEPH_OK;
}

PYXVALManager* PYXZEPHCConManager::getValManager(std::uint32_t key) const {
    ccElement* e = find(key);
    return e ? e->validation : nullptr;
}

unsigned PYXZEPHCConManager::getCredContName(std::uint32_t key, gss_buffer_t& name) const {
    ccElement* e = find(key);
    if (!e) {
        zephenv::message(kSource, __LINE__, "Could not find credential container handle in list");
        return PYXZEPH_NO_CONTAINER;
    }
    name = e->name;
    return PYXZEPH_OK;
}

unsigned PYXZEPHCConManager::getCredContPassword(std::uint32_t key, gss_buffer_t& password) const {
    ccElement* e = find(key);
    if (!e) {
        zephenv::message(kSource, __LINE__, "Could not find credential container handle in list");
        return PYXZEPH_NO_CONTAINER;
    }
    password = e->password;
    return PYXZEPH_OK;
}

unsigned PYXZEPHCConManager::getCount() const {
    return static_cast<unsigned>(m_list.size());
}

#ifdef PYX_ZEPHENV_TEST_HOOKS
void PYXZEPHCConManager::setLastKey(std::uint32_t last) {
    m_lastKey = last;
}
#endif
