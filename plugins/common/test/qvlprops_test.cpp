#include "qvlprops.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qvltest.h"
#include "testsupport.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const qvl_props* store) {
    Pairs out;
    for (int i = 0; i < store->count; ++i) out.push_back({store->keys[i], store->values[i]});
    return out;
}

std::string show(const Pairs& pairs) {
    std::string s;
    for (const auto& p : pairs)
        s += "[" + pyxtest::hex(p.first) + "]=[" + pyxtest::hex(p.second) + "] ";
    return s;
}

// Writes content as the file name in a fresh directory and loads it.
Pairs load(const std::string& name, const std::string& content, bool* loaded = nullptr) {
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file(name), content);
    qvl_props* store = load_properties(dir.file(name).c_str(), nullptr);
    if (loaded)
        *loaded = store != nullptr;
    if (!store)
        return {};
    // Both arrays stay NULL-terminated.
    EXPECT_EQ(nullptr, store->keys[store->count]);
    EXPECT_EQ(nullptr, store->values[store->count]);
    Pairs out = pairs_of(store);
    destroy_properties(store, nullptr);
    return out;
}

std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

TEST(PropsReader, PlainLines) {
    struct Case {
        const char* name;
        std::string content;
        Pairs expected;
    } cases[] = {
        {"blanks round the separator stay",
         "server.root = /srv/x\n",
         {{"server.root ", " /srv/x"}}},
        {"a comment cuts the value", "a=b#c\n# whole line\n", {{"a", "b"}}},
        {"an empty value is skipped", "x=\n", {}},
        {"an empty key is kept", "=x\n", {{"", "x"}}},
        {"no separator", "justtext\n", {}},
        {"white space round the line", " \t k=v \t\r\n\n\v\f", {{"k", "v"}}},
        {"the first = splits", "a=b=c\n", {{"a", "b=c"}}},
        {"escapes are plain text", "a\\=b=c\\u00e9\n", {{"a\\", "b=c\\u00e9"}}},
        {"keys repeat in file order", "k=1\nk=2\n", {{"k", "1"}, {"k", "2"}}},
        {"the last line needs no newline", "k=v", {{"k", "v"}}},
        {"a long line is read in pieces",
         "k=" + std::string(2046, 'a') + "z=1\n",
         {{"k", std::string(2046, 'a')}, {"z", "1"}}},
    };
    for (const Case& c : cases) {
        Pairs got = load("bootstrap.properties", c.content);
        EXPECT_EQ(c.expected, got) << c.name << ": " << show(got);
    }
}

TEST(PropsReader, JavaStyleLines) {
    struct Case {
        const char* name;
        std::string content;
        Pairs expected;
    } cases[] = {
        {"an escaped = in the key", "a\\=b=c\n", {{"a=b", "c"}}},
        {"a comment cuts an escaped #", "a=b\\#c\n", {{"a", "b\\"}}},
        {"no separator after the first character", "=x\n", {}},
        {"escaped characters", "k\\ x\\:y\\!=\\t1\\n\\r\\f\\\\\n", {{"k x:y!", "\t1\n\r\f\\"}}},
        {"an unknown escape stays", "k=\\q\\uZZ\n", {{"k", "\\q\\uZZ"}}},
        {"up to 00FF one byte",
         "k=\\u00e9\\u00E9\\u0041\n",
         {{"k",
           "\xE9\xE9"
           "A"}}},
        {"above 00FF UTF-8", "k=\\u20AC\\u0100\n", {{"k", "\xE2\x82\xAC\xC4\x80"}}},
        {"a surrogate pair is one character", "k=\\uD83D\\uDE00\n", {{"k", "\xF0\x9F\x98\x80"}}},
        {"a key ending in a backslash", "k\\\\=v\n", {{"k\\", "v"}}},
        {"an escaped backslash then an escaped =", "k\\\\\\=x=v\n", {{"k\\=x", "v"}}},
        {"an empty decoded value is skipped", "k=\n", {}},
        {"the trim stops at an escaped blank", "sp=\\   \n", {{"sp", " "}}},
        {"an escaped backslash before blanks is no escape", "k=a\\\\  \n", {{"k", "a\\"}}},
        {"blanks after a value go", "k=v \t\n", {{"k", "v"}}},
    };
    for (const Case& c : cases) {
        Pairs got = load("rules.properties", c.content);
        EXPECT_EQ(c.expected, got) << c.name << ": " << show(got);
    }
}

TEST(PropsReader, TheBaseNameChoosesTheStyle) {
    struct Case {
        const char* file;
        bool java;
    } cases[] = {
        {"queues.properties", true},     {"rules.properties", true},
        {"vhosts.properties", true},     {"x\\vhosts.properties", true},
        {"bootstrap.properties", false}, {"Queues.properties", false},
        {"queues.properties.1", false},  {"myqueues.properties", false},
    };
    for (const Case& c : cases) {
        Pairs got = load(c.file, "a\\=b=c\n");
        Pairs expected = c.java ? Pairs{{"a=b", "c"}} : Pairs{{"a\\", "b=c"}};
        EXPECT_EQ(expected, got) << c.file;
    }
}

TEST(PropsReader, MessagesFollowTheFirstSinksMask) {
    pyxtest::TempDir dir;
    std::string path = dir.file("bootstrap.properties");
    pyxtest::write_file(path, "k=v\n");
    struct Case {
        const char* name;
        int first_mask;
        std::string file;
        std::string expected;
        bool loads;
    } cases[] = {
        {"no file name", 8, "", "load_properties : Error - NULL file name", false},
        {"missing file", 4, dir.file("none.properties"),
         "load_properties : Couldn't find property file " + dir.file("none.properties"), false},
        {"missing file, no warnings", 8, dir.file("none.properties"), "", false},
        {"trace of a load", 1, path,
         "load_properties : Opens property file " + path + " - OK -" + "load_properties : Done ...",
         true},
        {"inform lists the entries", 3, path,
         "load_properties : Opens property file " + path + " - OK -" +
             "load_properties : Done ...Property k = v\n",
         true},
    };
    for (const Case& c : cases) {
        Capture first(c.first_mask), second(15);
        first.sink()->next = second.sink();
        qvl_props* store = load_properties(c.file.empty() ? nullptr : c.file.c_str(), first.sink());
        EXPECT_EQ(c.loads, store != nullptr) << c.name;
        EXPECT_EQ(c.expected, second.text()) << c.name;
        if (store)
            destroy_properties(store, nullptr);
    }

    // Only the first sink's mask counts, even when a later one takes the level.
    Capture first(0), second(15);
    first.sink()->next = second.sink();
    EXPECT_EQ(nullptr, load_properties(nullptr, first.sink()));
    EXPECT_EQ("", second.text());
}

TEST(PropsStore, LookupsAndTheirMessages) {
    qvl_props* store = make_store({{"k", "first"}, {"k", "second"}, {"K", "upper"}});
    Capture trace(1);
    EXPECT_STREQ("first", get_property(store, "k", trace.sink()));
    EXPECT_EQ(nullptr, get_property(store, "x", trace.sink()));
    EXPECT_EQ("get_property :  Return first for k.\nget_property :  Return NULL for x.\n",
              trace.text());
    EXPECT_STREQ("upper", get_property(store, "K", nullptr)) << "keys compare with case";
    EXPECT_STREQ("dflt", get_property_or(store, "x", "dflt", nullptr));
    EXPECT_EQ(store->keys, get_properties(store, nullptr));

    Capture errors(8);
    EXPECT_EQ(nullptr, get_property(nullptr, "k", errors.sink()));
    EXPECT_EQ(nullptr, get_property(store, nullptr, errors.sink()));
    EXPECT_EQ(nullptr, get_properties(nullptr, errors.sink()));
    list_properties(nullptr, errors.sink());
    destroy_properties(nullptr, errors.sink());
    EXPECT_EQ(nullptr, set_property(nullptr, "k", "v", errors.sink()));
    EXPECT_EQ(0, add_props_from_src_2_dst(store, nullptr, errors.sink()));
    EXPECT_EQ(
        "get_property : Error - NULL input\n"
        "get_property : Error - NULL input\n"
        "get_properties : Error - NULL input\n"
        "list_properties : Error - NULL input\n"
        "destroy_properties : Error - NULL input\n"
        "set_property : Error - NULL input\n"
        "add_props_from_src_2_dst : Error - NULL input\n",
        errors.text());

    Capture done(1);
    destroy_properties(store, done.sink());
    EXPECT_EQ("destroy_properties - Done ...\n", done.text());
}

TEST(PropsStore, TypedValues) {
    qvl_props* store = make_store({
        {"k4", "4k"},
        {"k3", "3K"},
        {"m5", "5m"},
        {"m2", "2M"},
        {"konly", "k"},
        {"mixed", "12abc"},
        {"blank", " 7"},
        {"neg", "-3k"},
        {"word", "abc"},
        {"empty", ""},
        {"huge", "99999999999"},
        {"wrap", "4194304k"},
        {"b1", "1"},
        {"btrue", "TRUE"},
        {"byes", "yes"},
        {"b0", "0"},
        {"f", "0.25"},
        {"fbad", "x1"},
        {"fexp", "1e1"},
    });
    struct IntCase {
        const char* key;
        int expected;
    } ints[] = {{"k4", 4096},   {"k3", 3072},      {"m5", 5242880},  {"m2", 2097152}, {"konly", -1},
                {"mixed", 12},  {"blank", 7},      {"neg", -3072},   {"word", -1},    {"empty", -1},
                {"absent", -1}, {"huge", INT_MAX}, {"wrap", INT_MAX}};
    for (const IntCase& c : ints)
        EXPECT_EQ(c.expected, get_int_property(store, c.key, -1, nullptr)) << c.key;
    EXPECT_STREQ("4k", get_property(store, "k4", nullptr)) << "the stored text stays";

    struct BoolCase {
        const char* key;
        int expected;
    } bools[] = {{"b1", 1}, {"btrue", 1}, {"byes", 0}, {"b0", 0}, {"absent", 7}};
    for (const BoolCase& c : bools)
        EXPECT_EQ(c.expected, get_bool_property(store, c.key, 7, nullptr)) << c.key;

    EXPECT_FLOAT_EQ(0.25f, get_float_property(store, "f", 9.0f, nullptr));
    EXPECT_FLOAT_EQ(10.0f, get_float_property(store, "fexp", 9.0f, nullptr));
    EXPECT_FLOAT_EQ(9.0f, get_float_property(store, "fbad", 9.0f, nullptr));
    EXPECT_FLOAT_EQ(9.0f, get_float_property(store, "absent", 9.0f, nullptr));
    destroy_properties(store, nullptr);
}

TEST(PropsStore, SetGrowAndCopy) {
    qvl_props* store = make_store({});
    EXPECT_EQ(nullptr, set_property(store, "a", "1", nullptr));
    EXPECT_EQ(100, store->capacity) << "the first entry makes room for a hundred";
    char* old = set_property(store, "a", "2", nullptr);
    ASSERT_NE(nullptr, old);
    EXPECT_STREQ("1", old);
    std::free(old);
    EXPECT_STREQ("2", get_property(store, "a", nullptr));
    for (int i = 1; i < 99; ++i)
        set_property(store, ("k" + std::to_string(i)).c_str(), "v", nullptr);
    EXPECT_EQ(99, store->count);
    EXPECT_EQ(100, store->capacity);
    EXPECT_EQ(nullptr, store->keys[99]);
    set_property(store, "k99", "v", nullptr);
    EXPECT_EQ(200, store->capacity) << "growth keeps two free places";
    for (int i = 100; i < 200; ++i) {
        ASSERT_EQ(nullptr, store->keys[i]) << i;
        ASSERT_EQ(nullptr, store->values[i]) << i;
    }

    qvl_props* copy = nullptr;
    EXPECT_EQ(1, create_props_from_dst(&copy, store, nullptr));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(pairs_of(store), pairs_of(copy));
    EXPECT_NE(store->keys[0], copy->keys[0]) << "copies, not shared texts";
    EXPECT_EQ(1, add_props_from_src_2_dst(copy, store, nullptr));
    EXPECT_EQ(200, copy->count);
    destroy_properties(copy, nullptr);
    destroy_properties(store, nullptr);
}

// The engine writes these files with the JDK's own writer: what it wrote must
// read back as the same pairs.
TEST(PropsReader, AFileStoredByTheJdkReadsBackEqual) {
    const char* java = QVL_TEST_JAVA;
    const char* classes = QVL_TEST_JAVA_CLASSES;
    pyxtest::TempDir dir;
    std::string props = dir.file("queues.properties");
    std::string expected_file = dir.file("expected");
    ASSERT_EQ(0, pyxtest::run(std::string("'") + java + "' -cp '" + classes + "' PropsStore '" +
                              props + "' '" + expected_file + "'"));

    std::map<std::string, std::string> expected;
    std::istringstream lines(pyxtest::read_file(expected_file));
    for (std::string line; std::getline(lines, line);) {
        size_t blank = line.find(' ');
        ASSERT_NE(std::string::npos, blank) << line;
        expected[unhex(line.substr(0, blank))] = unhex(line.substr(blank + 1));
    }
    ASSERT_EQ(13u, expected.size());

    qvl_props* store = load_properties(props.c_str(), nullptr);
    ASSERT_NE(nullptr, store);
    std::map<std::string, std::string> got;
    for (const auto& p : pairs_of(store)) got[p.first] = p.second;
    destroy_properties(store, nullptr);
    for (const auto& e : expected) {
        auto it = got.find(e.first);
        if (it == got.end()) {
            ADD_FAILURE() << "missing key " << pyxtest::hex(e.first) << "\nfile:\n"
                          << pyxtest::read_file(props);
            continue;
        }
        EXPECT_EQ(pyxtest::hex(e.second), pyxtest::hex(it->second)) << "key " << e.first;
    }
    EXPECT_EQ(expected.size(), got.size());
}
