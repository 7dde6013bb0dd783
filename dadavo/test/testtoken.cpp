#include "testtoken.h"

#include <algorithm>

#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxexception.h"

namespace testtoken {

namespace {

PYXString text(const std::string& s) {
    return PYXString(s.data(), static_cast<unsigned>(s.size()));
}

struct Label {
    explicit Label(const std::string& t) { s.set_value_UTF8(t.c_str()); }
    PYXASNUTF8String s;
};

std::string label_text(const PYXASNUTF8String& l) {
    PYXASNBuffer out(PYXASN_ORDINARY);
    l.get_value_UTF8(out);
    return std::string(reinterpret_cast<const char*>(out.current), out.remaining);
}

std::string label_of(const PYXBuffer& der) {
    PYXASNUTF8String l;
    PYXASNUtility::setDEREncoding(der.get(), l);
    return label_text(l);
}

bool same_der(const PYXASNObject& a, const PYXASNObject& b) {
    return PYXASNUtility::getDEREncoding(a).compare(PYXASNUtility::getDEREncoding(b)) == 0;
}

// Certificates that do not decode match no name.
bool cert_matches(const CertObject& c, int index, const PYXASNObject& key) {
    if (index == 0)
        return true;
    PYXASNx509Certificate cert;
    PYXASNCBuffer view(c.der.get());
    if (cert.read(view) != 0)
        return false;
    if (index == 1)
        return same_der(cert.tbsCertificate.subject, key);
    if (index == 2)
        return same_der(cert.tbsCertificate.subjectPublicKeyInfo, key);
    return false;
}

PYXString key_label(const PYXASNObject& key) {
    const PYXASNUTF8String* l = dynamic_cast<const PYXASNUTF8String*>(&key);
    return l ? text(label_text(*l)) : PYXString();
}

class WalkIterator : public PYXSlotManager::Iterator {
public:
    WalkIterator() { ++counters().iteratorsMade; }
    ~WalkIterator() override { ++counters().iteratorsDeleted; }
    std::size_t next = 0;
};

class TestSlotManager : public PYXSlotManager {
public:
    TestSlotManager(std::shared_ptr<Library> lib, std::size_t slot) : lib_(lib), slot_(slot) {
        ++counters().slotManagersMade;
    }
    ~TestSlotManager() override { ++counters().slotManagersDeleted; }

    PYXSlotManager* duplicate() const override { return new TestSlotManager(lib_, slot_); }
    bool isReadOnly() override { return s().readOnly; }
    bool isTokenPresent() override { return true; }
    bool isLogInRequired() override { return s().loginRequired; }
    Iterator* getKeyIterator() override { return new WalkIterator; }
    Iterator* getCertIterator() override { return new WalkIterator; }
    Iterator* getKeyCertIterator() override { return new WalkIterator; }

    PYXKeyItem* getNextKeyItem(Iterator& it) override {
        WalkIterator& w = walk(it);
        if (w.next >= s().keys.size())
            return nullptr;
        const KeyObject& k = s().keys[w.next++];
        return new PYXKeyItem(k.key, Label(k.label).s);
    }
    PYXCertItem* getNextCertItem(Iterator& it) override {
        WalkIterator& w = walk(it);
        if (w.next >= s().certs.size())
            return nullptr;
        const CertObject& c = s().certs[w.next++];
        return new PYXCertItem(c.der, Label(c.label).s);
    }
    // A key and a certificate pair up by label.
    PYXKeyCertItem* getNextKeyCertItem(Iterator& it) override {
        WalkIterator& w = walk(it);
        while (w.next < s().certs.size()) {
            const CertObject& c = s().certs[w.next++];
            if (const KeyObject* k = find_key(c.label))
                return new PYXKeyCertItem(k->key, c.der, Label(c.label).s);
        }
        return nullptr;
    }

    PYXKeyCertItem* getItem(KeyCertUniqueIndex, const PYXASNObject& key) override {
        std::string l = label_text_of(key);
        const CertObject* c = find_cert(l);
        const KeyObject* k = find_key(l);
        return c && k ? new PYXKeyCertItem(k->key, c->der, Label(l).s) : nullptr;
    }
    PYXCertItem* getItem(CertUniqueIndex, const PYXASNObject& key) override {
        const CertObject* c = find_cert(label_text_of(key));
        return c ? new PYXCertItem(c->der, Label(c->label).s) : nullptr;
    }
    PYXKeyItem* getItem(KeyUniqueIndex, const PYXASNObject& key) override {
        const KeyObject* k = find_key(label_text_of(key));
        return k ? new PYXKeyItem(k->key, Label(k->label).s) : nullptr;
    }
    PYXKeyCertItemContainer* getItem(KeyCertMultiIndex index, const PYXASNObject& key) override {
        PYXKeyCertItemContainer* out = new PYXKeyCertItemContainer;
        for (const CertObject& c : s().certs)
            if (const KeyObject* k = find_key(c.label))
                if (cert_matches(c, index, key))
                    out->push_back(new PYXKeyCertItem(k->key, c.der, Label(c.label).s));
        return out;
    }
    PYXCertItemContainer* getItem(CertMultiIndex index, const PYXASNObject& key) override {
        PYXCertItemContainer* out = new PYXCertItemContainer;
        for (const CertObject& c : s().certs)
            if (cert_matches(c, index, key))
                out->push_back(new PYXCertItem(c.der, Label(c.label).s));
        return out;
    }
    PYXKeyItemContainer* getItems(KeyMultiIndex, const PYXASNObject&) override {
        PYXKeyItemContainer* out = new PYXKeyItemContainer;
        for (const KeyObject& k : s().keys) out->push_back(new PYXKeyItem(k.key, Label(k.label).s));
        return out;
    }
    std::uint32_t getItemCount(KeyCertMultiIndex index, const PYXASNObject& key) override {
        std::unique_ptr<PYXKeyCertItemContainer> c(getItem(index, key));
        return c->size();
    }
    std::uint32_t getItemCount(CertMultiIndex index, const PYXASNObject& key) override {
        std::unique_ptr<PYXCertItemContainer> c(getItem(index, key));
        return c->size();
    }
    std::uint32_t getItemCount(KeyMultiIndex, const PYXASNObject&) override {
        return static_cast<std::uint32_t>(s().keys.size());
    }

    void insertItem(const PYXKeyCertItem& item) override {
        std::string l = label_of(item.getLabel());
        s().certs.push_back({item.getCertificateDER(), l});
        s().keys.push_back({item.getKey(), l});
    }
    void insertItem(const PYXCertItem& item) override {
        s().certs.push_back({item.getCertificateDER(), label_of(item.getLabel())});
    }
    void insertItem(const PYXKeyItem& item) override {
        s().keys.push_back({item.getKey(), label_of(item.getLabel())});
    }
    void updateItem(const PYXKeyCertItem& oldItem, const PYXKeyCertItem& newItem) override {
        deleteItem(oldItem);
        insertItem(newItem);
    }
    void updateItem(const PYXCertItem& oldItem, const PYXCertItem& newItem) override {
        deleteItem(oldItem);
        insertItem(newItem);
    }
    void updateItem(const PYXKeyItem& oldItem, const PYXKeyItem& newItem) override {
        deleteItem(oldItem);
        insertItem(newItem);
    }
    void deleteItem(KeyCertUniqueIndex, const PYXASNObject& key) override {
        std::string l = label_text_of(key);
        erase_certs(l);
        erase_keys(l);
    }
    void deleteItem(CertUniqueIndex, const PYXASNObject& key) override {
        erase_certs(label_text_of(key));
    }
    void deleteItem(KeyUniqueIndex, const PYXASNObject& key) override {
        erase_keys(label_text_of(key));
    }
    void deleteItem(const PYXKeyCertItem& item) override {
        std::string l = label_of(item.getLabel());
        erase_certs(l);
        erase_keys(l);
    }
    void deleteItem(const PYXCertItem& item) override { erase_certs(label_of(item.getLabel())); }
    void deleteItem(const PYXKeyItem& item) override { erase_keys(label_of(item.getLabel())); }
    void deleteItems(KeyCertMultiIndex, const PYXASNObject&, bool) override {
        s().certs.clear();
        s().keys.clear();
    }
    void deleteItems(CertMultiIndex, const PYXASNObject&, bool) override { s().certs.clear(); }
    void deleteItems(KeyMultiIndex, const PYXASNObject&, bool) override { s().keys.clear(); }

    PYXKRYAlgorithmFactory* getPYXKRYAlgorithmFactory() override {
        ++counters().factoriesMade;
        return new coretest::ScriptedFactory(lib_->script);
    }
    PYXKRYKeyPair generateRSAKeyPair(std::uint32_t) override {
        throw PYXPKCS11Exception(__FILE_NAME__, __LINE__, PYX_ERR_NOT_SUPPORTED,
                                 "generateRSAKeyPair is not supported.");
    }
    PYXKRYKeyPair generateDSAKeyPair(std::uint32_t) override {
        throw PYXPKCS11Exception(__FILE_NAME__, __LINE__, PYX_ERR_NOT_SUPPORTED,
                                 "generateDSAKeyPair is not supported.");
    }
    // CKR_PIN_INCORRECT (0xA0) for a PIN other than the slot's.
    void login(const PYXBuffer& pin) override {
        ++counters().logins;
        if (s().pin.getLength() != 0 && s().pin.compare(pin) != 0)
            throw PYXPKCS11Exception(__FILE_NAME__, __LINE__, PYXPKCS11_ERR_SESSIONFUNCTION_FAILED,
                                     "C_Login", 0xA0UL);
        s().loggedIn = true;
    }
    void logout() override {
        ++counters().logouts;
        s().loggedIn = false;
    }
    void setPassword(const PYXBuffer&, const PYXBuffer& newPin) override {
        s().pin = newPin;
        s().pin.setSensitiveData();
    }
    void setSessionType(SessionType) override {}
    PYXString getLabel() override { return text(s().label); }

    bool isKindOf(const PYXString& name) const override {
        return name == getClassName() || PYXSlotManager::isKindOf(name);
    }
    PYXString getInstanceName() const override { return getClassName(); }
    static PYXString getClassName() { return "TestSlotManager"; }

private:
    Slot& s() { return lib_->slots[slot_]; }

    static WalkIterator& walk(Iterator& it) { return static_cast<WalkIterator&>(it); }

    static std::string label_text_of(const PYXASNObject& key) {
        PYXString l = key_label(key);
        return std::string(l.data(), l.size());
    }
    const CertObject* find_cert(const std::string& l) {
        for (const CertObject& c : s().certs)
            if (c.label == l)
                return &c;
        return nullptr;
    }
    const KeyObject* find_key(const std::string& l) {
        for (const KeyObject& k : s().keys)
            if (k.label == l)
                return &k;
        return nullptr;
    }
    void erase_certs(const std::string& l) {
        auto& v = s().certs;
        v.erase(std::remove_if(v.begin(), v.end(), [&](const CertObject& c) { return c.label == l; }),
                v.end());
    }
    void erase_keys(const std::string& l) {
        auto& v = s().keys;
        v.erase(std::remove_if(v.begin(), v.end(), [&](const KeyObject& k) { return k.label == l; }),
                v.end());
    }

    std::shared_ptr<Library> lib_;
    std::size_t slot_;
};

class TestPKCS11Manager : public PYXPKCS11Manager {
public:
    TestPKCS11Manager(std::shared_ptr<Library> lib, const PYXString& dllName)
        : lib_(lib), dllName_(dllName) {
        ++counters().managersMade;
    }
    ~TestPKCS11Manager() override { ++counters().managersDeleted; }

    PYXPKCS11Manager* duplicate() const override { return new TestPKCS11Manager(lib_, dllName_); }
    PYXSlotManager* getSlotManager(std::uint32_t slotId) const override {
        for (std::size_t i = 0; i < lib_->slots.size(); ++i)
            if (lib_->slots[i].id == slotId)
                return new TestSlotManager(lib_, i);
        throw PYXPKCS11Exception(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                                 "Invalid Slot Id");
    }
    std::uint32_t getSlotCount() const override {
        return static_cast<std::uint32_t>(lib_->slots.size());
    }
    std::vector<std::uint32_t> getSlotList() const override {
        std::vector<std::uint32_t> ids;
        for (const Slot& s : lib_->slots) ids.push_back(s.id);
        return ids;
    }
    PYXString getLibraryDescription() const override { return text(lib_->description); }
    PYXString getManufacturer() const override { return text(lib_->manufacturer); }
    PYXString getDllName() const override { return dllName_; }
    PYXString getVersion() const override { return text(lib_->version); }

    bool isKindOf(const PYXString& name) const override {
        return name == getClassName() || PYXPKCS11Manager::isKindOf(name);
    }
    PYXString getInstanceName() const override { return getClassName(); }
    static PYXString getClassName() { return "TestPKCS11Manager"; }

private:
    std::shared_ptr<Library> lib_;
    PYXString dllName_;
};

std::shared_ptr<Library> fresh_library() {
    std::shared_ptr<Library> lib = std::make_shared<Library>();
    lib->slots.resize(2);
    lib->slots[0].id = 1;
    lib->slots[0].label = "TOKEN1";
    lib->slots[1].id = 3;
    lib->slots[1].label = "TOKEN3";
    return lib;
}

}  // namespace

Counters& counters() {
    static Counters c;
    return c;
}

std::shared_ptr<Library>& library() {
    static std::shared_ptr<Library> lib = fresh_library();
    return lib;
}

void reset() {
    library() = fresh_library();
    counters() = Counters();
}

PYXPKCS11Manager* make_manager(const PYXString& dllName) {
    return new TestPKCS11Manager(library(), dllName);
}

void* pkcs11_entry(void* args) {
    if (!args)
        throw PYXPKCS11Exception(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                                 "args cannot be NULL");
    const PYXPKCS11ConnectInfo* info = static_cast<const PYXPKCS11ConnectInfo*>(args);
    if (!info->isKindOf(PYXPKCS11ConnectInfo::getClassName()))
        throw PYXPKCS11Exception(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                                 "args is invalid");
    PYXString name(info->getDLLName());
    counters().lastDllName = std::string(name.data(), name.size());
    return make_manager(name);
}

}  // namespace testtoken
