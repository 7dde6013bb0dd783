// A stand-in for the certificate-path library in the framework's tests. It
// registers "pyxvalnative"; each call of its entry takes the next answer of
// the script in PYXTEST_VALIDATOR_SCRIPT (comma-separated): a code that the
// new validator answers to every question, "throw" for a validator that
// raises, "null" for a null answer of the entry, "badargs" for the entry's
// own argument error. Every construction, question and deletion is written
// to standard output, in the order it happens.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "asnx509certificate.h"
#include "dadavoglobal.h"
#include "pyxlibrarymanager.h"
#include "pyxvalidator.h"

namespace {

DADAVOGlobal s_global PYX_INIT_FIRST;

int s_nextId = 0;
unsigned s_calls = 0;

void say(const std::string& line) {
    std::string text = line + "\n";
    if (write(1, text.data(), text.size()) < 0)
        _exit(3);
}

std::string next_answer() {
    const char* script = std::getenv("PYXTEST_VALIDATOR_SCRIPT");
    std::string s = script ? script : "";
    unsigned index = s_calls++;
    std::size_t at = 0;
    for (unsigned i = 0; i < index; ++i) {
        at = s.find(',', at);
        if (at == std::string::npos)
            return "0";
        ++at;
    }
    std::size_t end = s.find(',', at);
    std::string token = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return token.empty() ? "0" : token;
}

class ScriptedValidator : public PYXValidator {
public:
    explicit ScriptedValidator(const std::string& answer) : id_(s_nextId++), answer_(answer) {
        say("made v" + std::to_string(id_));
    }
    ScriptedValidator(const ScriptedValidator& other)
        : PYXValidator(other), id_(s_nextId++), answer_(other.answer_) {
        say("made v" + std::to_string(id_) + " from v" + std::to_string(other.id_));
    }
    ~ScriptedValidator() override { say("deleted v" + std::to_string(id_)); }

    PYXValidator* duplicate() const override { return new ScriptedValidator(*this); }
    int validateCertificate(const PYXASNx509Certificate&,
                            const PYXASNCertificateContainer*) override {
        return answer("validateCertificate");
    }
    int validateCertificateChain(const PYXASNCertificateContainer&) override {
        return answer("validateCertificateChain");
    }
    PYXRCPair<PYXASNCertificateContainer*> buildCertificateChain(
        const PYXASNx509Certificate&, const PYXASNCertificateContainer*) override {
        int rc = answer("buildCertificateChain");
        return PYXRCPair<PYXASNCertificateContainer*>(
            rc == 0 ? new PYXASNCertificateContainer() : nullptr, rc);
    }
    bool isKindOf(const PYXString& name) const override {
        return name == "ScriptedValidator" || PYXValidator::isKindOf(name);
    }
    PYXString getInstanceName() const override { return "ScriptedValidator"; }

private:
    int answer(const char* what) {
        say("v" + std::to_string(id_) + " " + what + " " + answer_);
        if (answer_ == "throw")
            throw PYXVALException(__FILE_NAME__, __LINE__, PYXVAL_ERR_UNKNOWN_ERROR, "scripted");
        return std::atoi(answer_.c_str());
    }
    int id_;
    std::string answer_;
};

void* scripted_entry(void* args) {
    if (!args)
        throw PYXVALException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "args cannot be NULL");
    const PYXVALMethod::X509* method = static_cast<const PYXVALMethod::X509*>(args);
    say("entry " + std::string(method->getInstanceName().c_str()) + " " +
        std::to_string(method->getTrustPointList().size()) + " " +
        std::to_string(method->getCertDSList().size()) + " " +
        std::to_string(method->getCrlDSList().size()));
    std::string answer = next_answer();
    if (answer == "null")
        return nullptr;
    if (answer == "badargs")
        throw PYXVALException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "Invalid object passed through args");
    return static_cast<PYXValidator*>(new ScriptedValidator(answer));
}

struct Registrar {
    Registrar() { PYXLibraryManager::addLibEntry("pyxvalnative", &scripted_entry); }
    ~Registrar() { PYXLibraryManager::removeLibEntries(&scripted_entry); }
} s_registrar;

}  // namespace
