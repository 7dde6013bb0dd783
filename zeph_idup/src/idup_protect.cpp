// Protection of data as PKCS #7 messages: single- and multi-buffer protect
// and unprotect over the environment's blob, and the records the calls take.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "asnbuffer.h"
#include "pyxzephsign.h"
#include "idup_frame.h"

namespace zephidup {

namespace {

const char kSource[] = "zeph_idup/src/idup_protect";

// Minor statuses of this file.
const unsigned kNoSignService = 30;
const unsigned kNoEncryptService = 31;
const unsigned kNoTargetFound = 32;
const unsigned kNoSigner = 33;
const unsigned kMoreSigners = 34;
const unsigned kWrongSequence = 35;
const unsigned kNoVerifyService = 41;
const unsigned kNoDecryptService = 42;

const unsigned kQopMask = 0x1F00;

OM_uint32 refuse(OM_uint32* minor, unsigned status, OM_uint32 major = GSS_S_FAILURE) {
    *minor = status;
    return major;
}

OM_uint32 blobMajor(unsigned status) {
    if (status == PYXZEPH_CRED_EXPIRED)
        return GSS_S_CREDENTIALS_EXPIRED;
    if (status == PYXZEPH_NOT_FOUND)
        return ZEPH_S_NO_ENV;
    return GSS_S_FAILURE;
}

bool signOnly(unsigned operation) {
    return operation == ZEPH_PROTECT_SIGN_ONLY || operation == ZEPH_PROTECT_CLEAR_SIGN_ONLY ||
           operation == ZEPH_PROTECT_SIGN_ONLY_NO_CERTS ||
           operation == ZEPH_PROTECT_CLEAR_SIGN_ONLY_NO_CERTS;
}

bool detachedOperation(unsigned operation) {
    return operation == ZEPH_PROTECT_CLEAR_SIGN_ONLY ||
           operation == ZEPH_PROTECT_CLEAR_SIGN_ONLY_NO_CERTS;
}

// The environment's blob of one index for the length of a call: removed
// when the call ends, unless it is kept for the next call.
class BlobHold {
public:
    BlobHold(OM_uint32 env, unsigned index)
        : m_manager(PYXZEPHGSSEnvGlobal().getENMgr()), m_env(env), m_index(index),
          m_blob(nullptr) {}
    ~BlobHold() {
        if (m_blob)
            m_manager.remBlob(m_env, 0, m_index, m_blob);
    }
    BlobHold(const BlobHold&) = delete;
    BlobHold& operator=(const BlobHold&) = delete;

    // A new blob stored in the environment: 0 or the store's status.
    unsigned store() {
        PYXZEPHBlob* blob = new (std::nothrow) PYXZEPHBlob();
        if (!blob)
            return PYXZEPH_NO_MEMORY;
        unsigned rc = m_manager.setBlob(m_env, 0, m_index, blob);
        if (rc != 0) {
            delete blob;
            return rc;
        }
        m_blob = blob;
        return 0;
    }
    unsigned fetch() {
        PYXZEPHBlob* blob = nullptr;
        unsigned rc = m_manager.getBlob(m_env, 0, m_index, blob);
        if (rc == 0)
            m_blob = blob;
        return rc;
    }
    PYXZEPHBlob* get() const { return m_blob; }
    void keep() { m_blob = nullptr; }

private:
    PYXZEPHEnvManager& m_manager;
    OM_uint32 m_env;
    unsigned m_index;
    PYXZEPHBlob* m_blob;
};

// The blob of an end call, which must be of the sequence given.
OM_uint32 endBlob(BlobHold& blob, unsigned sequence, OM_uint32* minor) {
    if (unsigned rc = blob.fetch())
        return refuse(minor, rc, blobMajor(rc));
    if (blob.get()->GetSequence() != sequence)
        return refuse(minor, kWrongSequence);
    return GSS_S_COMPLETE;
}

// Whether the environment grants the service: 0, missing, or 10 / 37 when
// the test itself fails.
unsigned needService(OM_uint32 env, int row, unsigned missing) {
    gss_OID_set services = nullptr;
    if (PYXZEPHGSSEnvGlobal().getENMgr().getServices(env, services) != 0)
        return PYXZEPH_INTERNAL;
    OM_uint32 m = 0;
    int present = 0;
    if (testOidSetMember(&m, ZEPHGetOID(row), services, &present) != GSS_S_COMPLETE)
        return m == PYXZEPH_NULL_ARGUMENT ? PYXZEPH_NULL_ARGUMENT : PYXZEPH_INTERNAL;
    return present ? 0 : missing;
}

void deleteNames(PYXZEPHInternalNameSet* set) {
    if (set) {
        set->RemoveAllMembers();
        delete set;
    }
}

struct NameSetDeleter {
    void operator()(PYXZEPHInternalNameSet* set) const { deleteNames(set); }
};
typedef std::unique_ptr<PYXZEPHInternalNameSet, NameSetDeleter> NameSetPtr;

void releaseBadTargets(pyxzeph_target_info_t targets) {
    if (!targets || !targets->bad_targets)
        return;
    for (OM_uint32 i = 0; i < targets->bad_target_count; ++i) {
        OM_uint32 m = 0;
        if (targets->bad_targets[i].label)
            releaseBuffer(&m, &targets->bad_targets[i].label);
    }
    std::free(targets->bad_targets);
    targets->bad_targets = nullptr;
    targets->bad_target_count = 0;
}

// The bytes into a caller's buffer: new memory of exactly the length.
bool giveOut(const PYXASNCBuffer& bytes, gss_buffer_t out) {
    void* value = std::malloc(bytes.remaining ? bytes.remaining : 1);
    if (!value)
        return false;
    if (bytes.remaining)
        std::memcpy(value, bytes.current, bytes.remaining);
    out->value = value;
    out->length = bytes.remaining;
    return true;
}

// A copy of the caller's bytes (at most 32 bits of length, checked before);
// null when memory runs out.
PYXASNBuffer* copyOf(gss_buffer_t b) {
    std::unique_ptr<PYXASNBuffer> copy(new (std::nothrow) PYXASNBuffer());
    if (!copy || (b->length && copy->append(static_cast<const unsigned char*>(b->value),
                                            static_cast<std::uint32_t>(b->length)) != 0))
        return nullptr;
    return copy.release();
}

void clearBuffer(gss_buffer_t b) {
    b->length = 0;
    b->value = nullptr;
}

// What the protect checks settle for the build.
struct Plan {
    unsigned operation = 0;
    unsigned confQop = 0;
    NameSetPtr targets;
    std::unique_ptr<PYXASNAlgorithmID> qos;
};

// The checks of start protect and single-buffer protect after the blob is
// stored, in their order.
OM_uint32 checkProtect(OM_uint32 env, pyxzeph_protect_options_t options,
                       pyxzeph_target_info_t targets, bool single, gss_buffer_t token,
                       gss_buffer_t detached, OM_uint32* minor, Plan& plan) {
    unsigned last = single ? ZEPH_PROTECT_CLEAR_SIGN_ONLY_NO_CERTS : ZEPH_PROTECT_CLEAR_SIGN_ONLY;
    if (!options || options->operation < ZEPH_PROTECT_SIGN_ONLY || options->operation > last)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    if (targets && !targets->names)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, ZEPH_S_NO_TARGETS);
    const unsigned op = options->operation;
    if (op != ZEPH_PROTECT_ENCRYPT_ONLY) {
        if (unsigned rc = needService(env, ZEPH_OID_SERVICE_SIGN, kNoSignService))
            return refuse(minor, rc);
    }
    bool encrypts = single ? !signOnly(op)
                           : op != ZEPH_PROTECT_SIGN_ONLY && op != ZEPH_PROTECT_CLEAR_SIGN_ONLY;
    if (encrypts) {
        if (unsigned rc = needService(env, ZEPH_OID_SERVICE_ENCRYPT, kNoEncryptService))
            return refuse(minor, rc);
    }
    if (signOnly(op) == (targets != nullptr))
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);

    unsigned conf = single ? options->conf_qop : options->conf_qop & kQopMask;
    unsigned sign = single ? options->sign_qop : options->sign_qop & kQopMask;
    if (conf != ZEPH_CONF_QOP_DEFAULT && conf != ZEPH_CONF_QOP_DES3 && conf != ZEPH_CONF_QOP_DES &&
        conf != ZEPH_CONF_QOP_RC2_40 && conf != ZEPH_CONF_QOP_NONE)
        return refuse(minor, PYXZEPH_BAD_QOP, GSS_S_BAD_QOP);
    const OM_uint32 qopMajor = single ? GSS_S_BAD_QOP : GSS_S_FAILURE;
    if (conf == ZEPH_CONF_QOP_NONE && !signOnly(op))
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, qopMajor);
    if (sign == ZEPH_SIGN_QOP_NONE && op != ZEPH_PROTECT_ENCRYPT_ONLY)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, qopMajor);
    if (single && sign != ZEPH_SIGN_QOP_DEFAULT && sign != ZEPH_SIGN_QOP_MD2 &&
        sign != ZEPH_SIGN_QOP_MD5 && sign != ZEPH_SIGN_QOP_SHA1 && sign != ZEPH_SIGN_QOP_NONE)
        return refuse(minor, PYXZEPH_BAD_QOP, GSS_S_BAD_QOP);

    if (single) {
        gss_buffer_t out = detachedOperation(op) ? detached : token;
        if (!out)
            return refuse(minor, PYXZEPH_NULL_ARGUMENT);
        clearBuffer(out);
    }

    if (targets) {
        NameSetPtr named(new (std::nothrow) PYXZEPHInternalNameSet());
        NameSetPtr expanded(new (std::nothrow) PYXZEPHInternalNameSet());
        if (!named || !expanded)
            return refuse(minor, PYXZEPH_NO_MEMORY);
        for (gss_name_t n = targets->names->first; n; n = n->GetNextMember()) {
            int index = 0;
            if (unsigned rc = named->AddMember(n, index))
                return refuse(minor, rc);
        }
        if (unsigned rc = named->CopyExpandedNameSet(expanded.get()))
            return refuse(minor, rc);
        struct Missing {
            PYXZEPHInternalName* name;
            OM_uint32 status;
        };
        std::deque<Missing> missing;
        std::deque<PYXZEPHInternalName*> present;
        PYXZEPHEnvManager& manager = PYXZEPHGSSEnvGlobal().getENMgr();
        for (PYXZEPHInternalName* n = expanded->GetMember(nullptr); n;
             n = expanded->GetMember(n)) {
            unsigned status = 0;
            if (manager.checkCertByLabelFromAllCert(env, n, status)) {
                present.push_back(n);
            } else {
                // A label the database lacks is reported as such (1), as
                // is a lookup that found no environment.
                OM_uint32 reason = status == 0 || status == PYXZEPH_NOT_FOUND ? 1u
                                   : status == PYXZEPH_CRED_EXPIRED          ? 4u
                                                                             : 0u;
                missing.push_back({n, reason});
            }
        }
        if (present.empty())
            return refuse(minor, kNoTargetFound);
        if (missing.empty()) {
            // Every expanded name was found: the set is the targets as it stands.
            plan.targets = std::move(expanded);
        } else {
            NameSetPtr found(new (std::nothrow) PYXZEPHInternalNameSet());
            if (!found)
                return refuse(minor, PYXZEPH_NO_MEMORY);
            for (PYXZEPHInternalName* n : present) {
                int index = 0;
                if (unsigned rc = found->AddMember(n, index))
                    return refuse(minor, rc);
            }
            plan.targets = std::move(found);
        }
        if (!missing.empty()) {
            releaseBadTargets(targets);
            auto* bad = static_cast<pyxzeph_bad_target_t>(
                std::calloc(missing.size(), sizeof(pyxzeph_bad_target_desc)));
            if (!bad)
                return refuse(minor, PYXZEPH_NO_MEMORY);
            targets->bad_targets = bad;
            for (const Missing& m : missing) {
                gss_buffer_t label = static_cast<gss_buffer_t>(std::calloc(1, sizeof *label));
                std::uint32_t cursor = PYXZEPH_CURSOR_START;
                if (!label)
                    return refuse(minor, PYXZEPH_NO_MEMORY);
                bad[targets->bad_target_count].label = label;
                bad[targets->bad_target_count].status = m.status;
                ++targets->bad_target_count;
                if (m.name->Read(label, cursor) == PYXZEPH_NO_MEMORY)
                    return refuse(minor, PYXZEPH_NO_MEMORY);
            }
        }
    }

    int row = -1;
    switch (sign) {
    case ZEPH_SIGN_QOP_DEFAULT:
    case ZEPH_SIGN_QOP_SHA1:
        row = ZEPH_OID_SHA1;
        break;
    case ZEPH_SIGN_QOP_MD2:
        row = ZEPH_OID_MD2;
        break;
    case ZEPH_SIGN_QOP_MD5:
        row = ZEPH_OID_MD5;
        break;
    case ZEPH_SIGN_QOP_NONE:
        break;
    default:
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    }
    plan.qos.reset(new (std::nothrow) PYXASNAlgorithmID());
    if (!plan.qos)
        return refuse(minor, PYXZEPH_NO_MEMORY);
    if (row >= 0) {
        gss_OID oid = ZEPHGetOID(row);
        plan.qos->algorithm.set_value(static_cast<const unsigned char*>(oid->elements),
                                      oid->length);
    }
    plan.operation = op;
    plan.confQop = conf;
    return GSS_S_COMPLETE;
}

// Runs the builder for the operation; the builder's status, or 1 when the
// result cannot be handed out.
unsigned build(OM_uint32 env, unsigned operation, unsigned confQop, const PYXASNAlgorithmID* qos,
               PYXZEPHInternalNameSet* targets, const PYXZEPHBufferChain* chain,
               gss_buffer_t token, gss_buffer_t detached) {
    PYXZEPHGSSEnvPKI pki;
    unsigned long handle = env;
    pki.setEnvHandle(&handle);
    PYXZEPHPKCS7Builder builder;
    builder.setPKIInterface(&pki);
    if (operation >= ZEPH_PROTECT_SIGN_ONLY_NO_CERTS)
        builder.setSendCertFlag(0);
    PYXASNBuffer* result = nullptr;
    unsigned rc = 0;
    switch (operation) {
    case ZEPH_PROTECT_SIGN_ONLY:
    case ZEPH_PROTECT_SIGN_ONLY_NO_CERTS:
        rc = builder.buildSignOnly(qos, chain, 0, &result, nullptr);
        break;
    case ZEPH_PROTECT_ENCRYPT_ONLY:
        rc = builder.buildEncryptOnly(confQop, targets, chain, &result);
        break;
    case ZEPH_PROTECT_SIGN_AND_ENCRYPT:
    case ZEPH_PROTECT_SIGN_THEN_ENCRYPT_DATA:
    case ZEPH_PROTECT_SIGN_THEN_ENCRYPT_FULL:
        rc = builder.buildSignThenEncrypt(confQop, qos, targets, chain, &result);
        break;
    case ZEPH_PROTECT_ENCRYPT_THEN_SIGN:
    case ZEPH_PROTECT_ENCRYPT_THEN_SIGN_NO_CERTS:
        rc = builder.buildEncryptThenSign(confQop, qos, targets, chain, &result);
        break;
    default:
        rc = builder.buildSignOnly(qos, chain, 1, nullptr, &result);
        break;
    }
    std::unique_ptr<PYXASNBuffer> owned(result);
    if (rc != 0)
        return rc;
    gss_buffer_t out = detachedOperation(operation) ? detached : token;
    if (!result || !giveOut(*result, out))
        return PYXZEPH_NO_MEMORY;
    return 0;
}

OM_uint32 singleProtect(OM_uint32 env, pyxzeph_protect_options_t options,
                        pyxzeph_target_info_t targets, gss_buffer_t data, OM_uint32* minor,
                        gss_buffer_t token, gss_buffer_t detached) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_se_singlebuffer_protect()");
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    BlobHold blob(env, PYXZEPH_BLOB_SINGLE);
    if (unsigned rc = blob.store())
        return refuse(minor, rc, blobMajor(rc));
    if (!data || !data->value)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    if (data->length > 0xFFFFFFFFu)
        return refuse(minor, PYXZEPH_NO_MEMORY);
    Plan plan;
    OM_uint32 major = checkProtect(env, options, targets, true, token, detached, minor, plan);
    if (major != GSS_S_COMPLETE)
        return major;
    // The caller's bytes, viewed rather than copied.
    PYXASNBuffer view;
    view.set(static_cast<unsigned char*>(data->value), static_cast<std::uint32_t>(data->length));
    PYXZEPHBufferChain chain(1, &view);
    unsigned rc = build(env, plan.operation, plan.confQop, plan.qos.get(), plan.targets.get(),
                        &chain, token, detached);
    if (rc != 0) {
        releaseBadTargets(targets);
        return refuse(minor, rc, rc == PYXZEPH_BAD_QOP ? GSS_S_BAD_QOP : GSS_S_FAILURE);
    }
    return GSS_S_COMPLETE;
}

OM_uint32 startProtect(OM_uint32 env, pyxzeph_protect_options_t options,
                       pyxzeph_target_info_t targets, OM_uint32* minor) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_se_multibuffer_startprotect()");
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    BlobHold blob(env, PYXZEPH_BLOB_MULTI);
    if (unsigned rc = blob.store())
        return refuse(minor, rc, blobMajor(rc));
    blob.get()->SetSequence(PYXZEPH_SEQUENCE_PROTECT);
    Plan plan;
    OM_uint32 major = checkProtect(env, options, targets, false, nullptr, nullptr, minor, plan);
    if (major != GSS_S_COMPLETE)
        return major;
    blob.get()->SetQOS(plan.qos.release());
    blob.get()->SetQOP(plan.confQop);
    blob.get()->SetSignQOPAlgIn(options->sign_qop & kQopMask);
    blob.get()->SetTargetNames(plan.targets.release());
    blob.get()->SetProtection(plan.operation);
    blob.keep();
    return GSS_S_COMPLETE;
}

OM_uint32 processBuffer(OM_uint32 env, gss_buffer_t buffer, OM_uint32* minor) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_se_process_buffer()");
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    BlobHold blob(env, PYXZEPH_BLOB_MULTI);
    if (unsigned rc = blob.fetch())
        return refuse(minor, rc, blobMajor(rc));
    if (!buffer)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    PYXZEPHBlob* b = blob.get();
    std::uint64_t total = b->GetChainBytes() + buffer->length;
    // The core's buffers count 32 bits.
    if (total > 0xFFFFFFFFull || (buffer->length && !buffer->value))
        return refuse(minor, total > 0xFFFFFFFFull ? PYXZEPH_NO_MEMORY : PYXZEPH_NULL_ARGUMENT);
    std::unique_ptr<PYXASNBuffer> copy(copyOf(buffer));
    if (!copy)
        return refuse(minor, PYXZEPH_NO_MEMORY);
    if (!b->AppendToChain(copy.get()))
        return refuse(minor, PYXZEPH_NO_MEMORY);
    copy.release();
    blob.keep();
    return GSS_S_COMPLETE;
}

OM_uint32 endProtect(OM_uint32 env, OM_uint32* minor, gss_buffer_t token,
                     gss_buffer_t detached) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_se_multibuffer_endprotect()");
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    BlobHold blob(env, PYXZEPH_BLOB_MULTI);
    if (OM_uint32 major = endBlob(blob, PYXZEPH_SEQUENCE_PROTECT, minor))
        return major;
    PYXZEPHBlob* b = blob.get();
    unsigned op = b->GetProtection();
    if (op < ZEPH_PROTECT_SIGN_ONLY || op > ZEPH_PROTECT_CLEAR_SIGN_ONLY)
        return refuse(minor, PYXZEPH_INTERNAL);
    gss_buffer_t out = detachedOperation(op) ? detached : token;
    if (!out)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    clearBuffer(out);
    unsigned rc = build(env, op, b->GetQOP(), b->GetQOS(), b->GetTargetNames(),
                        b->GetIDU_PIDUChain(), token, detached);
    if (rc != 0)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    return GSS_S_COMPLETE;
}

OM_uint32 startUnprotect(OM_uint32 env, gss_buffer_t first, gss_buffer_t detached,
                         OM_uint32* minor) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "idup_se_multibuffer_startunprotect()");
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    BlobHold blob(env, PYXZEPH_BLOB_MULTI);
    if (unsigned rc = blob.store())
        return refuse(minor, rc, blobMajor(rc));
    PYXZEPHBlob* b = blob.get();
    b->SetSequence(PYXZEPH_SEQUENCE_UNPROTECT);
    if (!first || (first->length && !first->value) ||
        (detached && detached->length && !detached->value))
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    if (first->length > 0xFFFFFFFFu || (detached && detached->length > 0xFFFFFFFFu))
        return refuse(minor, PYXZEPH_NO_MEMORY);
    if (detached) {
        PYXASNBuffer* signature = copyOf(detached);
        if (!signature)
            return refuse(minor, PYXZEPH_NO_MEMORY);
        b->SetSigToken(signature);
    }
    std::unique_ptr<PYXASNBuffer> copy(copyOf(first));
    std::unique_ptr<std::deque<PYXASNBuffer*>> chain(new (std::nothrow)
                                                         std::deque<PYXASNBuffer*>());
    if (!copy || !chain)
        return refuse(minor, PYXZEPH_NO_MEMORY);
    chain->push_back(copy.release());
    b->SetIDU_PIDUChain(chain.release());
    blob.keep();
    return GSS_S_COMPLETE;
}

// The parse of a token and the PIDU information from it; shared by both
// unprotect forms after their own checks.
OM_uint32 unprotect(OM_uint32 env, const PYXZEPHBufferChain* chain,
                    const PYXASNBuffer* detached, OM_uint32* minor, gss_buffer_t data,
                    pyxzeph_pidu_information_t pidu) {
    PYXZEPHGSSEnvPKI pki;
    unsigned long handle = env;
    pki.setEnvHandle(&handle);
    PYXZEPHPKCS7Builder builder;
    builder.setPKIInterface(&pki);
    PYXZEPHProtectOperation* operation = nullptr;
    PYXASNAlgorithmID* contentAlgorithm = nullptr;
    PYXASNAlgorithmID* digestAlgorithm = nullptr;
    PYXASNBuffer* content = nullptr;
    PYXZEPHInternalNameSet* signerSet = nullptr;
    std::tm when{};
    unsigned rc = builder.parse(chain, detached, operation, contentAlgorithm, digestAlgorithm,
                                content, signerSet, when, true);
    std::unique_ptr<PYXZEPHProtectOperation> ownedOperation(operation);
    std::unique_ptr<PYXASNAlgorithmID> ownedContentAlgorithm(contentAlgorithm);
    std::unique_ptr<PYXASNAlgorithmID> ownedDigest(digestAlgorithm);
    std::unique_ptr<PYXASNBuffer> ownedContent(content);
    NameSetPtr signers(signerSet);
    if (rc != 0)
        return refuse(minor, rc);
    unsigned op = operation ? operation->getProtectOperation() : 0;
    if (detached) {
        if (op != ZEPH_PROTECT_CLEAR_SIGN_ONLY || !digestAlgorithm || contentAlgorithm || content)
            return refuse(minor, PYXZEPH_INTERNAL);
    } else if (op < ZEPH_PROTECT_SIGN_ONLY || op > ZEPH_PROTECT_CLEAR_SIGN_ONLY ||
               (!digestAlgorithm && op != ZEPH_PROTECT_ENCRYPT_ONLY)) {
        return refuse(minor, PYXZEPH_INTERNAL);
    }
    if (op != ZEPH_PROTECT_ENCRYPT_ONLY) {
        if (unsigned s = needService(env, ZEPH_OID_SERVICE_VERIFY, kNoVerifyService))
            return refuse(minor, s);
    }
    if (op != ZEPH_PROTECT_SIGN_ONLY && op != ZEPH_PROTECT_CLEAR_SIGN_ONLY) {
        if (unsigned s = needService(env, ZEPH_OID_SERVICE_DECRYPT, kNoDecryptService))
            return refuse(minor, s);
    }

    unsigned final = 0;
    gss_buffer_desc originator = {0, nullptr};
    if (op != ZEPH_PROTECT_ENCRYPT_ONLY) {
        PYXZEPHInternalName* first = signers ? signers->GetMember(nullptr) : nullptr;
        if (!first)
            return refuse(minor, kNoSigner);
        std::uint32_t cursor = PYXZEPH_CURSOR_START;
        if (first->Read(&originator, cursor) != 0)
            return refuse(minor, PYXZEPH_INTERNAL);
        if (signers->GetCount() > 1)
            final = kMoreSigners;
    }
    gss_buffer_desc out = {0, nullptr};
    if (!detached && content && !giveOut(*content, &out)) {
        std::free(originator.value);
        return refuse(minor, PYXZEPH_NO_MEMORY);
    }

    unsigned signQop = ZEPH_SIGN_QOP_NONE;
    switch (builder.determineQualityOfSigning(digestAlgorithm)) {
    case 1:
        signQop = ZEPH_SIGN_QOP_MD5;
        break;
    case 2:
        signQop = ZEPH_SIGN_QOP_MD2;
        break;
    case 3:
        signQop = ZEPH_SIGN_QOP_SHA1;
        break;
    default:
        break;
    }
    unsigned confQop = ZEPH_CONF_QOP_NONE;
    if (contentAlgorithm) {
        PYXASNBuffer der;
        if (contentAlgorithm->algorithm.get_value(der) == 0) {
            gss_OID_desc oid = {der.remaining, der.current};
            PYXZEPHInternalOID::ConvertFromOIDToTS(&oid, &confQop);
        }
    }
    if (pidu->options) {
        pidu->options->operation = op;
        pidu->options->sign_qop = signQop;
        pidu->options->conf_qop = confQop;
        if (pidu->options->extra) {
            std::free(pidu->options->extra->value);
            clearBuffer(pidu->options->extra);
        }
    }
    pidu->time = when;
    if (pidu->originator) {
        std::free(pidu->originator->value);
        *pidu->originator = originator;
    } else {
        std::free(originator.value);
    }
    if (!detached && data)
        *data = out;
    else
        std::free(out.value);
    *minor = final;
    return GSS_S_COMPLETE;
}

OM_uint32 endUnprotect(OM_uint32 env, gss_buffer_t detached, OM_uint32* minor,
                       pyxzeph_pidu_information_t pidu, gss_buffer_t data) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_se_multibuffer_endunprotect()");
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    BlobHold blob(env, PYXZEPH_BLOB_MULTI);
    if (OM_uint32 major = endBlob(blob, PYXZEPH_SEQUENCE_UNPROTECT, minor))
        return major;
    PYXZEPHBlob* b = blob.get();
    if (detached) {
        if (!b->GetSigToken() || (detached->length && !detached->value))
            return refuse(minor, PYXZEPH_NULL_ARGUMENT);
        if (detached->length > 0xFFFFFFFFu)
            return refuse(minor, PYXZEPH_NO_MEMORY);
        PYXASNBuffer* signature = copyOf(detached);
        if (!signature)
            return refuse(minor, PYXZEPH_NO_MEMORY);
        b->SetSigToken(signature);
    }
    if (!b->GetSigToken()) {
        if (!data)
            return refuse(minor, PYXZEPH_NULL_ARGUMENT);
        clearBuffer(data);
    }
    if (!pidu)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    return unprotect(env, b->GetIDU_PIDUChain(), b->GetSigToken(), minor,
                     b->GetSigToken() ? nullptr : data, pidu);
}

OM_uint32 singleUnprotect(OM_uint32 env, gss_buffer_t token, gss_buffer_t detached,
                          OM_uint32* minor, gss_buffer_t data, pyxzeph_pidu_information_t pidu) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "idup_se_singlebuffer_unprotect()");
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    BlobHold blob(env, PYXZEPH_BLOB_SINGLE);
    if (unsigned rc = blob.store())
        return refuse(minor, rc, blobMajor(rc));
    if (!token || (token->length && !token->value) ||
        (detached && detached->length && !detached->value))
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    if (detached) {
        if (data)
            clearBuffer(data);
    } else {
        if (!data)
            return refuse(minor, PYXZEPH_NULL_ARGUMENT);
        clearBuffer(data);
    }
    if (!pidu)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    if (token->length > 0xFFFFFFFFu || (detached && detached->length > 0xFFFFFFFFu))
        return refuse(minor, PYXZEPH_NO_MEMORY);
    PYXASNBuffer view;
    view.set(static_cast<unsigned char*>(token->value), static_cast<std::uint32_t>(token->length));
    PYXZEPHBufferChain chain(1, &view);
    PYXASNBuffer signature;
    if (detached)
        signature.set(static_cast<unsigned char*>(detached->value),
                      static_cast<std::uint32_t>(detached->length));
    return unprotect(env, &chain, detached ? &signature : nullptr, minor, detached ? nullptr : data,
                     pidu);
}

OM_uint32 releaseOptions(OM_uint32* minor, pyxzeph_protect_options_t* options) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!options || !*options)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    if ((*options)->extra) {
        OM_uint32 m = 0;
        if (releaseBuffer(&m, &(*options)->extra) != GSS_S_COMPLETE)
            return refuse(minor, PYXZEPH_INTERNAL);
    }
    std::free(*options);
    *options = nullptr;
    return GSS_S_COMPLETE;
}

pyxzeph_protect_options_t allocOptions(OM_uint32* minor) {
    if (!minor)
        return nullptr;
    *minor = 0;
    auto* options = static_cast<pyxzeph_protect_options_t>(std::calloc(1, sizeof(pyxzeph_protect_options_desc)));
    gss_buffer_t extra = static_cast<gss_buffer_t>(std::calloc(1, sizeof *extra));
    if (!options || !extra) {
        std::free(options);
        std::free(extra);
        *minor = PYXZEPH_NO_MEMORY;
        return nullptr;
    }
    options->extra = extra;
    return options;
}

pyxzeph_pidu_information_t allocPidu(OM_uint32* minor) {
    if (!minor)
        return nullptr;
    *minor = 0;
    auto* pidu = static_cast<pyxzeph_pidu_information_t>(std::calloc(1, sizeof(pyxzeph_pidu_information_desc)));
    gss_buffer_t originator = static_cast<gss_buffer_t>(std::calloc(1, sizeof *originator));
    pyxzeph_protect_options_t options = allocOptions(minor);
    if (!pidu || !originator || !options) {
        std::free(pidu);
        std::free(originator);
        OM_uint32 m = 0;
        if (options)
            releaseOptions(&m, &options);
        *minor = PYXZEPH_NO_MEMORY;
        return nullptr;
    }
    pidu->options = options;
    pidu->originator = originator;
    return pidu;
}

OM_uint32 releasePidu(OM_uint32* minor, pyxzeph_pidu_information_t* pidu) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!pidu || !*pidu)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    if ((*pidu)->options && releaseOptions(minor, &(*pidu)->options) != GSS_S_COMPLETE)
        return GSS_S_FAILURE;
    if ((*pidu)->originator && releaseBuffer(minor, &(*pidu)->originator) != GSS_S_COMPLETE)
        return GSS_S_FAILURE;
    std::free(*pidu);
    *pidu = nullptr;
    return GSS_S_COMPLETE;
}

pyxzeph_target_info_t allocTargets(OM_uint32* minor) {
    if (!minor)
        return nullptr;
    *minor = 0;
    auto* targets = static_cast<pyxzeph_target_info_t>(std::calloc(1, sizeof(pyxzeph_target_info_desc)));
    if (!targets) {
        *minor = PYXZEPH_NO_MEMORY;
        return nullptr;
    }
    targets->names = createEmptyNameSet(minor);
    if (!targets->names) {
        std::free(targets);
        *minor = PYXZEPH_NO_MEMORY;
        return nullptr;
    }
    return targets;
}

OM_uint32 releaseTargets(OM_uint32* minor, pyxzeph_target_info_t* targets) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!targets || !*targets)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT);
    if ((*targets)->names)
        releaseNameSet(minor, &(*targets)->names);
    if ((*targets)->bad_targets) {
        for (OM_uint32 i = 0; i < (*targets)->bad_target_count; ++i)
            if ((*targets)->bad_targets[i].label)
                releaseBuffer(minor, &(*targets)->bad_targets[i].label);
        std::free((*targets)->bad_targets);
    }
    std::free(*targets);
    *targets = nullptr;
    return GSS_S_COMPLETE;
}

}  // namespace
}  // namespace zephidup

using namespace zephidup;

extern "C" {

OM_uint32 idup_se_singlebuffer_protect(OM_uint32 env, pyxzeph_protect_options_t options,
                                       pyxzeph_target_info_t targets, gss_buffer_t data,
                                       OM_uint32* minor, gss_buffer_t token,
                                       gss_buffer_t detached) {
    return guarded(minor, [&] {
        return singleProtect(env, options, targets, data, minor, token, detached);
    });
}

OM_uint32 idup_se_singlebuffer_unprotect(OM_uint32 env, gss_buffer_t token, gss_buffer_t detached,
                                         OM_uint32* minor, gss_buffer_t data,
                                         pyxzeph_pidu_information_t pidu) {
    return guarded(minor,
                   [&] { return singleUnprotect(env, token, detached, minor, data, pidu); });
}

OM_uint32 idup_se_multibuffer_startprotect(OM_uint32 env, pyxzeph_protect_options_t options,
                                           pyxzeph_target_info_t targets, OM_uint32* minor) {
    return guarded(minor, [&] { return startProtect(env, options, targets, minor); });
}

OM_uint32 idup_se_process_buffer(OM_uint32 env, gss_buffer_t buffer, OM_uint32* minor) {
    return guarded(minor, [&] { return processBuffer(env, buffer, minor); });
}

OM_uint32 idup_se_multibuffer_endprotect(OM_uint32 env, OM_uint32* minor, gss_buffer_t token,
                                         gss_buffer_t detached) {
    return guarded(minor, [&] { return endProtect(env, minor, token, detached); });
}

OM_uint32 idup_se_multibuffer_startunprotect(OM_uint32 env, gss_buffer_t first, void*,
                                             gss_buffer_t detached, OM_uint32* minor) {
    return guarded(minor, [&] { return startUnprotect(env, first, detached, minor); });
}

OM_uint32 idup_se_multibuffer_endunprotect(OM_uint32 env, gss_buffer_t detached,
                                           OM_uint32* minor, pyxzeph_pidu_information_t pidu,
                                           gss_buffer_t data) {
    return guarded(minor, [&] { return endUnprotect(env, detached, minor, pidu, data); });
}

pyxzeph_protect_options_t idup_se_alloc_protect_options(OM_uint32* minor) {
    return guardedRecord<pyxzeph_protect_options_desc>(minor, [&] { return allocOptions(minor); });
}

pyxzeph_pidu_information_t idup_se_alloc_pidu_information(OM_uint32* minor) {
    return guardedRecord<pyxzeph_pidu_information_desc>(minor, [&] { return allocPidu(minor); });
}

pyxzeph_target_info_t idup_alloc_target_info(OM_uint32* minor) {
    return guardedRecord<pyxzeph_target_info_desc>(minor, [&] { return allocTargets(minor); });
}

OM_uint32 idup_se_release_protect_options(OM_uint32* minor, pyxzeph_protect_options_t* options) {
    return guarded(minor, [&] { return releaseOptions(minor, options); });
}

OM_uint32 idup_se_release_pidu_information(OM_uint32* minor, pyxzeph_pidu_information_t* pidu) {
    return guarded(minor, [&] { return releasePidu(minor, pidu); });
}

OM_uint32 idup_release_target_info(OM_uint32* minor, pyxzeph_target_info_t* targets) {
    return guarded(minor, [&] { return releaseTargets(minor, targets); });
}

}  // extern "C"
