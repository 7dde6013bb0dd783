// The state of one protection between calls (pyxzephenv.h).
#include <new>

#include "asnbuffer.h"
#include "asnx509certificate.h"
#include "pyxzephenv.h"
#include "pyxzephnames.h"
#include "pyxzephutil.h"

namespace {

void deleteNames(PYXZEPHInternalNameSet* names) {
    if (!names)
        return;
    names->RemoveAllMembers();
    delete names;
}

}  // namespace

PYXZEPHBlob::PYXZEPHBlob()
    : m_sequence(0), m_qop(0), m_signQop(0), m_qos(nullptr), m_protection(0), m_chain(nullptr),
      m_chainBytes(0), m_sigToken(nullptr), m_targets(nullptr) {}

PYXZEPHBlob::~PYXZEPHBlob() {
    delete m_qos;
    if (m_chain)
        pyxzeph_destroy_asn_buffer_list(m_chain);
    delete m_sigToken;
    deleteNames(m_targets);
}

void PYXZEPHBlob::SetSequence(unsigned sequence) {
    m_sequence = sequence;
}

unsigned PYXZEPHBlob::GetSequence() const {
    return m_sequence;
}

void PYXZEPHBlob::SetQOP(unsigned qop) {
    m_qop = qop;
}

unsigned PYXZEPHBlob::GetQOP() const {
    return m_qop;
}

void PYXZEPHBlob::SetSignQOPAlgIn(unsigned qop) {
    m_signQop = qop;
}

unsigned PYXZEPHBlob::GetSignQOPAlgIn() const {
    return m_signQop;
}

void PYXZEPHBlob::SetQOS(PYXASNAlgorithmID* digest) {
    if (digest != m_qos)
        delete m_qos;
    m_qos = digest;
}

PYXASNAlgorithmID* PYXZEPHBlob::GetQOS() const {
    return m_qos;
}

void PYXZEPHBlob::SetProtection(unsigned operation) {
    m_protection = operation;
}

unsigned PYXZEPHBlob::GetProtection() const {
    return m_protection;
}

void PYXZEPHBlob::SetIDU_PIDUChain(std::deque<PYXASNBuffer*>* chain) {
    if (chain != m_chain && m_chain)
        pyxzeph_destroy_asn_buffer_list(m_chain);
    m_chain = chain;
    m_chainBytes = 0;
    if (m_chain)
        for (const PYXASNBuffer* piece : *m_chain)
            m_chainBytes += piece ? piece->remaining : 0;
}

std::deque<PYXASNBuffer*>* PYXZEPHBlob::GetIDU_PIDUChain() const {
    return m_chain;
}

bool PYXZEPHBlob::AppendToChain(PYXASNBuffer* piece) {
    if (!m_chain) {
        m_chain = new (std::nothrow) std::deque<PYXASNBuffer*>();
        if (!m_chain)
            return false;
    }
    try {
        m_chain->push_back(piece);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_chainBytes += piece ? piece->remaining : 0;
    return true;
}

std::uint64_t PYXZEPHBlob::GetChainBytes() const {
    return m_chainBytes;
}

void PYXZEPHBlob::SetSigToken(PYXASNBuffer* token) {
    if (token != m_sigToken)
        delete m_sigToken;
    m_sigToken = token;
}

PYXASNBuffer* PYXZEPHBlob::GetSigToken() const {
    return m_sigToken;
}

void PYXZEPHBlob::SetTargetNames(PYXZEPHInternalNameSet* names) {
    if (names != m_targets)
        deleteNames(m_targets);
    m_targets = names;
}

PYXZEPHInternalNameSet* PYXZEPHBlob::GetTargetNames() const {
    return m_targets;
}
