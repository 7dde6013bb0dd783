#include "pyxstoreitems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "coretestsupport.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "testsupport.h"

namespace {

const unsigned long kAll = 0xFFFFFFFFul;

struct Label {
    explicit Label(const char* text) { s.set_value_UTF8(text); }
    PYXASNUTF8String s;
};

std::string bytes(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

PYXBuffer buffer(const std::string& s) {
    return PYXBuffer(static_cast<unsigned>(s.size()),
                     reinterpret_cast<const unsigned char*>(s.data()));
}

std::string label_text(const PYXASNUTF8String& l) {
    PYXASNBuffer out(PYXASN_ORDINARY);
    EXPECT_EQ(0, l.get_value_UTF8(out));
    return std::string(reinterpret_cast<const char*>(out.current), out.remaining);
}

PYXKRYKey secret_key(const char* bytes) {
    unsigned char* p = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes));
    return PYXKRYKey(PYXKRYKey::TYPE_SECRET, PYXKRYKey::ALGORITHM_DES,
                     PYXKRYKey::FORMAT_CLEAR_BUFFER,
                     PYXASNCBuffer(p, static_cast<std::uint32_t>(std::strlen(bytes))));
}

// A self-signed certificate made by openssl, once per test program.
const std::string& openssl_certificate() {
    static const std::string der = [] {
        pyxtest::TempDir dir;
        std::string out;
        int status = pyxtest::run(
            "cd '" + dir.path() +
                "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -subj '/CN=item "
                "test/O=Store' -days 30 -outform DER -out c.der 2>&1",
            &out);
        EXPECT_EQ(0, status) << out;
        return pyxtest::read_file(dir.file("c.der"));
    }();
    return der;
}

// Counts its own deletions, for the ownership rules of the containers.
struct CountedCertItem : PYXCertItem {
    CountedCertItem(int id, std::vector<int>* deleted)
        : PYXCertItem(buffer("cert"), Label("x").s), id(id), deleted(deleted) {}
    ~CountedCertItem() override { deleted->push_back(id); }
    int id;
    std::vector<int>* deleted;
};

}  // namespace

TEST(PYXStoreItems, LabelsAreKeptAsTheirDER) {
    pyxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(0, pyxtest::run("cd '" + dir.path() +
                                  "' && openssl asn1parse -genstr UTF8:abc -out abc.der 2>&1",
                              &out))
        << out;
    std::string expected = pyxtest::read_file(dir.file("abc.der"));
    ASSERT_EQ(std::string("\x0C\x03"
                          "abc",
                          5),
              expected);

    PYXKeyItem key(secret_key("12345678"), Label("abc").s);
    PYXCertItem cert(buffer("raw"), Label("abc").s);
    PYXKeyCertItem both(secret_key("12345678"), buffer("raw"), Label("abc").s);
    EXPECT_EQ(expected, bytes(key.getLabel()));
    EXPECT_EQ(expected, bytes(cert.getLabel()));
    EXPECT_EQ(expected, bytes(both.getLabel()));
    PYXASNUTF8String decoded;
    EXPECT_EQ("abc", label_text(key.getLabel(decoded)));
    EXPECT_EQ("abc", label_text(both.getLabel(decoded)));

    key.setLabel(Label("\xC3\xA9t\xC3\xA9").s);
    EXPECT_EQ(std::string("\x0C\x05\xC3\xA9t\xC3\xA9"), bytes(key.getLabel()));
}

TEST(PYXStoreItems, CertificateBytesStayAsGivenUntilDecoded) {
    const std::string& der = openssl_certificate();
    ASSERT_FALSE(der.empty());
    PYXCertItem item(buffer(der), Label("c").s);
    EXPECT_EQ(der, bytes(item.getCertificateDER()));
    PYXASNx509Certificate cert;
    item.getCertificate(cert);
    EXPECT_EQ(der, bytes(PYXASNUtility::getDEREncoding(cert))) << "re-encoded byte for byte";

    PYXCertItem fromObject(cert, Label("c").s);
    EXPECT_EQ(der, bytes(fromObject.getCertificateDER()));
    PYXKeyCertItem both(secret_key("k"), PYXBuffer(), Label("b").s);
    both.setCertificate(cert);
    EXPECT_EQ(der, bytes(both.getCertificateDER()));

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case garbage[] = {
        {"text", "not a certificate"},
        {"truncated", der.substr(0, der.size() / 2)},
        {"wrong tag",
         "\x04\x03"
         "abc"},
    };
    for (const Case& c : garbage) {
        PYXCertItem bad(buffer(c.bytes), Label("g").s);  // no decoding here
        EXPECT_EQ(c.bytes, bytes(bad.getCertificateDER())) << c.name;
        PYXASNx509Certificate into;
        EXPECT_THROW(bad.getCertificate(into), PYXASNException) << c.name;
        PYXKeyCertItem pair(secret_key("k"), buffer(c.bytes), Label("g").s);
        EXPECT_THROW(pair.getCertificate(into), PYXASNException) << c.name;
    }
}

TEST(PYXStoreItems, KeyCertItemsTakeWhatTheirConstructorsSay) {
    Label none("");
    PYXKeyItem key(secret_key("key-one"), Label("key label").s);
    PYXCertItem cert(buffer("cert-bytes"), Label("cert label").s);
    PYXKeyItem unlabelledKey(secret_key("key-one"), none.s);
    PYXCertItem unlabelledCert(buffer("cert-bytes"), none.s);

    PYXKeyCertItem given(key, cert, Label("given").s);
    EXPECT_EQ("key-one", bytes(given.getKey().getKeyBlob()));
    EXPECT_EQ("cert-bytes", bytes(given.getCertificateDER()));
    EXPECT_EQ(std::string("\x0C\x05given"), bytes(given.getLabel()));

    PYXKeyCertItem fromCert(key, cert);
    EXPECT_EQ(bytes(cert.getLabel()), bytes(fromCert.getLabel()));
    PYXKeyCertItem unlabelled(unlabelledKey, unlabelledCert);
    EXPECT_EQ(std::string("\x0C\x00", 2), bytes(unlabelled.getLabel()))
        << "two items without a label give the certificate item's label";
    PYXKeyCertItem keyLabelOnly(key, unlabelledCert);
    EXPECT_EQ(std::string("\x0C\x00", 2), bytes(keyLabelOnly.getLabel()))
        << "the key item's label is not used";

    std::unique_ptr<PYXKeyItem> k(given.getKeyItem());
    std::unique_ptr<PYXCertItem> c(given.getCertItem());
    EXPECT_EQ("key-one", bytes(k->getKey().getKeyBlob()));
    EXPECT_EQ(bytes(given.getLabel()), bytes(k->getLabel()));
    EXPECT_EQ("cert-bytes", bytes(c->getCertificateDER()));
    EXPECT_EQ(bytes(given.getLabel()), bytes(c->getLabel()));

    // Setting from items takes only the key or only the certificate bytes.
    PYXKeyCertItem target(secret_key("old"), buffer("old-cert"), Label("kept").s);
    target.setKey(key);
    target.setCertificate(cert);
    EXPECT_EQ("key-one", bytes(target.getKey().getKeyBlob()));
    EXPECT_EQ("cert-bytes", bytes(target.getCertificateDER()));
    EXPECT_EQ(std::string("\x0C\x04kept"), bytes(target.getLabel()));
    target.setKey(secret_key("direct"));
    EXPECT_EQ("direct", bytes(target.getKey().getKeyBlob()));
}

TEST(PYXStoreItems, CopiesAreIndependent) {
    PYXKeyItem key(secret_key("a"), Label("one").s);
    PYXKeyItem keyCopy(key);
    keyCopy.setLabel(Label("two").s);
    keyCopy.setKey(secret_key("b"));
    EXPECT_EQ(std::string("\x0C\x03one"), bytes(key.getLabel()));
    EXPECT_EQ("a", bytes(key.getKey().getKeyBlob()));
    key = keyCopy;
    key = key;
    EXPECT_EQ(std::string("\x0C\x03two"), bytes(key.getLabel()));

    PYXCertItem cert(buffer("c1"), Label("one").s);
    PYXCertItem certCopy(cert);
    certCopy.setLabel(Label("two").s);
    EXPECT_EQ(std::string("\x0C\x03one"), bytes(cert.getLabel()));
    cert = certCopy;
    cert = cert;
    EXPECT_EQ(std::string("\x0C\x03two"), bytes(cert.getLabel()));

    PYXKeyCertItem both(secret_key("a"), buffer("c1"), Label("one").s);
    PYXKeyCertItem bothCopy(both);
    bothCopy.setLabel(Label("two").s);
    EXPECT_EQ(std::string("\x0C\x03one"), bytes(both.getLabel()));
    both = bothCopy;
    both = both;
    EXPECT_EQ(std::string("\x0C\x03two"), bytes(both.getLabel()));
}

TEST(PYXStoreItemContainers, RefusalsAreFalseOrNull) {
    std::vector<int> deleted;
    PYXCertItemContainer c;
    EXPECT_EQ(0u, c.size());
    EXPECT_EQ(nullptr, c.front());
    EXPECT_EQ(nullptr, c.back());
    EXPECT_EQ(nullptr, c[0]);
    EXPECT_EQ(nullptr, c.pop_front());
    EXPECT_EQ(nullptr, c.pop_back());
    EXPECT_EQ(nullptr, c.erase(0));
    EXPECT_FALSE(c.push_back(nullptr));
    EXPECT_FALSE(c.push_front(nullptr));

    std::unique_ptr<CountedCertItem> first(new CountedCertItem(1, &deleted));
    EXPECT_FALSE(c.insert(0, first.get())) << "insert at 0 of an empty container";
    ASSERT_TRUE(c.push_back(first.release()));
    std::unique_ptr<CountedCertItem> extra(new CountedCertItem(2, &deleted));
    EXPECT_FALSE(c.insert(1, extra.get())) << "insert at size";
    EXPECT_FALSE(c.insert(0, nullptr));
    EXPECT_EQ(nullptr, c[1]) << "operator[] at size";
    EXPECT_EQ(nullptr, c.erase(1));
    ASSERT_TRUE(c.insert(0, extra.release()));
    EXPECT_EQ(2u, c.size());
    EXPECT_EQ(2, static_cast<CountedCertItem*>(c.front())->id);
    EXPECT_EQ(1, static_cast<CountedCertItem*>(c.back())->id);
    EXPECT_TRUE(deleted.empty());
}

TEST(PYXStoreItemContainers, OrderAndOwnership) {
    std::vector<int> deleted;
    std::vector<std::unique_ptr<PYXCertItem>> taken;
    {
        PYXCertItemContainer owning;  // the default owns
        for (int id = 1; id <= 6; ++id) owning.push_back(new CountedCertItem(id, &deleted));
        owning.push_front(new CountedCertItem(0, &deleted));
        const PYXCertItemContainer& view = owning;
        EXPECT_EQ(0, static_cast<const CountedCertItem*>(view.front())->id);
        EXPECT_EQ(6, static_cast<const CountedCertItem*>(view.back())->id);
        EXPECT_EQ(3, static_cast<const CountedCertItem*>(view[3])->id);
        taken.emplace_back(owning.erase(3));
        taken.emplace_back(owning.pop_front());
        taken.emplace_back(owning.pop_back());
        EXPECT_EQ(4u, owning.size());
        EXPECT_EQ(4, static_cast<CountedCertItem*>(owning[2])->id);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), deleted) << "front to back, none taken out";
    deleted.clear();
    taken.clear();
    EXPECT_EQ((std::vector<int>{3, 0, 6}), deleted);

    deleted.clear();
    std::vector<std::unique_ptr<CountedCertItem>> mine;
    {
        PYXCertItemContainer borrowing(0);
        PYXCertItemContainer alsoBorrowing(2);
        mine.emplace_back(new CountedCertItem(7, &deleted));
        borrowing.push_back(mine.back().get());
        alsoBorrowing.push_back(mine.back().get());
    }
    EXPECT_TRUE(deleted.empty()) << "only ownership 1 owns";

    // The other two containers keep the same rules.
    PYXKeyItemContainer keys(1);
    EXPECT_FALSE(keys.insert(0, nullptr));
    EXPECT_TRUE(keys.push_back(new PYXKeyItem(secret_key("k"), Label("k").s)));
    EXPECT_EQ(nullptr, keys[1]);
    PYXKeyCertItemContainer pairs;
    std::unique_ptr<PYXKeyCertItem> pair(
        new PYXKeyCertItem(secret_key("k"), buffer("c"), Label("p").s));
    EXPECT_FALSE(pairs.insert(0, pair.get()));
    EXPECT_TRUE(pairs.push_front(pair.release()));
    EXPECT_EQ(1u, pairs.size());
}

TEST(PYXStoreItems, OperationsTraceUnderTheCommonComponent) {
    struct Case {
        const char* name;
        unsigned long filter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"common component",
         PYXTRACE_COMMON,
         {"> PYXKeyCertItem::setCertificate(PYXCertItem& pyxstoreitems",
          "> PYXCertItem::getCertificateDER() pyxstoreitems", "< PYXCertItem::getCertificateDER()",
          "< PYXKeyCertItem::setCertificate(PYXCertItem&"}},
        {"another component", PYXTRACE_ASN, {}},
    };
    PYXKeyCertItem item(secret_key("k"), buffer("c"), Label("l").s);
    PYXCertItem cert(buffer("other"), Label("l").s);
    for (const Case& c : cases) {
        pyxtest::TempDir dir;
        std::string path = dir.file("items.trc");
        {
            PYXTrace trace(PYXTRACE_OPTION_FLUSH, c.filter, kAll, path.c_str(), 1 << 20, 1);
            coretest::DefaultTrace use(&trace);
            item.setCertificate(cert);
        }
        std::vector<std::string> calls;
        for (const coretest::TraceRecord& r : coretest::read_trace(path).records)
            if (r.event == PYXTRACE_ENTRY || r.event == PYXTRACE_EXIT)
                calls.push_back(r.event == PYXTRACE_ENTRY ? "> " + r.text + " " + r.file
                                                          : "< " + r.text);
        EXPECT_EQ(c.expected, calls) << c.name;
    }
    EXPECT_EQ("other", bytes(item.getCertificateDER()));
}
