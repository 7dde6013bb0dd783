// The kit's deterministic random generator.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "kittestutil.h"
#include "testsupport.h"

using namespace kittest;

namespace {

// HMAC-DRBG with SHA-256, written out from its definition.
class ReferenceDrbg {
public:
    ReferenceDrbg() : k_(32, '\0'), v_(32, '\x01') {}

    void update(const std::string& data) {
        k_ = mac(k_, v_ + std::string(1, '\0') + data);
        v_ = mac(k_, v_);
        if (!data.empty()) {
            k_ = mac(k_, v_ + std::string(1, '\1') + data);
            v_ = mac(k_, v_);
        }
    }

    std::string generate(size_t n) {
        std::string out;
        while (out.size() < n) {
            v_ = mac(k_, v_);
            out += v_;
        }
        update("");
        return out.substr(0, n);
    }

    // A request served as the generator bounds one: pieces of 64 KiB.
    std::string generateInPieces(size_t n) {
        std::string out;
        for (size_t done = 0; done < n; done += 65536) {
            out += generate(n - done < 65536 ? n - done : 65536);
        }
        return out;
    }

private:
    static std::string mac(const std::string& key, const std::string& data) {
        unsigned char out[32];
        unsigned int n = 0;
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), out,
             &n);
        return std::string(reinterpret_cast<char*>(out), n);
    }

    std::string k_, v_;
};

class Generator {
public:
    Generator() : a_(KIT_AI_RANDOM) {
        EXPECT_EQ(KIT_OK, a_.status());
        EXPECT_EQ(KIT_OK, kit_RandomInit(a_.get(), BSAFE_RANDOM_CHOOSER, nullptr));
    }
    int mix(const std::string& seed) {
        return kit_RandomUpdate(a_.get(), bytes(seed), len(seed), nullptr);
    }
    std::string draw(size_t n, int* status = nullptr) {
        std::string out(n, '\0');
        int s = kit_GenerateRandomBytes(a_.get(), reinterpret_cast<unsigned char*>(&out[0]),
                                        static_cast<unsigned int>(n), nullptr);
        if (status) {
            *status = s;
        }
        return s == KIT_OK ? out : "";
    }
    KIT_ALGORITHM_OBJ get() { return a_.get(); }

private:
    Alg a_;
};

}  // namespace

TEST(KitRandom, FollowsTheGeneratorDefinition) {
    Generator g;
    ReferenceDrbg r;
    const std::string seeds[] = {"first seed", std::string(1024, 'x'), "", "last"};
    for (const std::string& seed : seeds) {
        ASSERT_EQ(KIT_OK, g.mix(seed));
        r.update(seed);
        for (size_t n : {1u, 31u, 32u, 33u, 256u}) {
            ASSERT_EQ(to_hex(r.generate(n)), to_hex(g.draw(n))) << n << " after " << seed.size();
        }
    }
}

// Each step changes the generator's key or keeps it; whatever the order,
// every draw still follows the definition.
TEST(KitRandom, InterleavedStepsFollowTheDefinition) {
    struct Step {
        const char* name;
        bool mix;
        std::string seed;  // mixed in first when mix is set
        size_t draw;
    };
    const Step steps[] = {
        {"a draw right after the first seed", true, "s", 32},
        {"two draws in a row", false, "", 32},
        {"an empty mix between draws", true, "", 1},
        {"a mix just after a mix", true, "a", 0},
        {"a draw just after two mixes", true, "b", 64},
        {"a draw of one byte past a block", false, "", 33},
        {"a draw over one request's bound", false, "", 65536 + 40},
        {"a draw after the long one", false, "", 32},
        {"a seed of 256 bytes", true, std::string(256, 'p'), 16},
        {"a seed of 257 bytes", true, std::string(257, 'q'), 16},
        {"a short seed and nothing drawn", true, "r", 0},
        {"a seed of 257 bytes just after it", true, std::string(257, 'u'), 16},
        {"an empty mix and nothing drawn", true, "", 0},
        {"a draw of nothing", false, "", 0},
        {"a draw after an empty mix", true, "", 40},
    };
    Generator one, two;
    ReferenceDrbg refOne, refTwo;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.mix) {
            ASSERT_EQ(KIT_OK, one.mix(step.seed));
            ASSERT_EQ(KIT_OK, two.mix(step.seed + "2"));
            refOne.update(step.seed);
            refTwo.update(step.seed + "2");
        }
        if (step.draw == 0) {
            EXPECT_EQ("", one.draw(0));
        } else {
            // The two generators' calls alternate, so neither finds its own
            // state where it left it in anything they might share.
            std::string a = one.draw(step.draw);
            std::string b = two.draw(step.draw);
            ASSERT_EQ(to_hex(refOne.generateInPieces(step.draw)), to_hex(a));
            ASSERT_EQ(to_hex(refTwo.generateInPieces(step.draw)), to_hex(b));
            EXPECT_NE(a, b);
        }
    }
}

// A mix hashes the value, one byte and the seed after the key's pad block;
// the lengths where that message needs one more block are where a short cut
// would go wrong.
TEST(KitRandom, SeedsAroundTheHashBlocksFollowTheDefinition) {
    struct Case {
        const char* name;
        size_t seed;
    };
    const Case cases[] = {
        {"one byte", 1},
        {"the last that fits one block but one", 21},
        {"the last that fits one block", 22},
        {"the first that needs a second block", 23},
        {"the last that fits two blocks", 86},
        {"the first that needs a third block", 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Generator g;
        ReferenceDrbg r;
        std::string seed(c.seed, '\0');
        for (size_t i = 0; i < seed.size(); ++i) {
            seed[i] = static_cast<char>(i * 37 + 11);
        }
        ASSERT_EQ(KIT_OK, g.mix(seed));
        r.update(seed);
        ASSERT_EQ(to_hex(r.generate(48)), to_hex(g.draw(48)));
        // and once more on the key the first draw left
        ASSERT_EQ(KIT_OK, g.mix(seed));
        r.update(seed);
        ASSERT_EQ(to_hex(r.generate(48)), to_hex(g.draw(48)));
    }
}

// A copy takes the whole state, a mix still held back included, and the two
// go their own ways after it.
TEST(KitRandom, ACopyGivesTheSameBytesFromHereOn) {
    struct Case {
        const char* name;
        std::string seed;  // mixed in last, before the copy
        size_t drawnBefore;
    };
    const Case cases[] = {
        {"a mix held back", "held", 0},
        {"after a draw", "", 40},
        {"a long mix applied at once", std::string(300, 'l'), 0},
        {"a held mix after a draw", "late", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Generator from;
        ASSERT_EQ(KIT_OK, from.mix("first"));
        if (c.drawnBefore > 0) {
            from.draw(c.drawnBefore);
        }
        ASSERT_EQ(KIT_OK, from.mix(c.seed));
        Generator to;
        ASSERT_EQ(KIT_OK, to.mix("what the copy replaces, held back"));
        ASSERT_EQ(KIT_OK, kit_RandomCopy(to.get(), from.get()));
        std::string a = from.draw(64);
        EXPECT_EQ(a, to.draw(64));
        ASSERT_EQ(KIT_OK, from.mix("only one"));
        EXPECT_NE(from.draw(32), to.draw(32));
    }
}

TEST(KitRandom, OnlyAStartedRandomObjectIsCopied) {
    Alg unstarted(KIT_AI_RANDOM);
    Generator to;
    EXPECT_EQ(KIT_ERR_NOT_INITIALISED, kit_RandomCopy(to.get(), unstarted.get()));
    Generator from;
    ASSERT_EQ(KIT_OK, from.mix("s"));
    Alg digest(KIT_AI_SHA1);
    EXPECT_EQ(KIT_ERR_WRONG_ALGORITHM, kit_RandomCopy(digest.get(), from.get()));
    // an object set up but never started may take a copy, and draws from it
    EXPECT_EQ(KIT_OK, kit_RandomCopy(unstarted.get(), from.get()));
    unsigned char out[16];
    ASSERT_EQ(KIT_OK, kit_GenerateRandomBytes(unstarted.get(), out, sizeof out, nullptr));
    EXPECT_EQ(from.draw(16), std::string(reinterpret_cast<char*>(out), sizeof out));
}

TEST(KitRandom, GeneratorsFedAlikeAgreeAndNothingElseIsMixedIn) {
    Generator a, b, c;
    ASSERT_EQ(KIT_OK, a.mix("seed"));
    ASSERT_EQ(KIT_OK, b.mix("seed"));
    ASSERT_EQ(KIT_OK, c.mix("seeD"));
    std::string fromA = a.draw(100000);
    EXPECT_EQ(fromA, b.draw(100000));
    EXPECT_NE(fromA, c.draw(100000));
    EXPECT_NE(a.draw(64), fromA.substr(0, 64));  // the state moves on

    // An init forgets everything mixed in before it.
    ASSERT_EQ(KIT_OK, kit_RandomInit(a.get(), BSAFE_RANDOM_CHOOSER, nullptr));
    ASSERT_EQ(KIT_OK, a.mix("seed"));
    EXPECT_EQ(fromA.substr(0, 1000), a.draw(1000));
}

TEST(KitRandom, AnUnseededGeneratorGivesNothing) {
    Generator g;
    int status = KIT_OK;
    EXPECT_EQ("", g.draw(16, &status));
    EXPECT_EQ(KIT_ERR_NOT_SEEDED, status);
    ASSERT_EQ(KIT_OK, g.mix(""));  // an empty seed seeds nothing
    g.draw(16, &status);
    EXPECT_EQ(KIT_ERR_NOT_SEEDED, status);
    ASSERT_EQ(KIT_OK, g.mix("s"));
    EXPECT_EQ(16u, g.draw(16, &status).size());
    EXPECT_EQ(KIT_OK, status);
    EXPECT_EQ("", g.draw(0, &status));
    EXPECT_EQ(KIT_OK, status);
}

TEST(KitRandom, OutputDoesNotCompress) {
    Generator g;
    ASSERT_EQ(KIT_OK, g.mix("compression"));
    std::string data = g.draw(1 << 20);
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("r.bin"), data);
    std::string packed;
    ASSERT_EQ(0, pyxtest::run("gzip -9 -c " + dir.file("r.bin"), &packed));
    EXPECT_GE(packed.size(), data.size());
}
