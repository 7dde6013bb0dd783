// Helpers for the tests of the composite factory and the crypto utility: a
// stand-in for the software provider's entry, registered in this process,
// and small algorithm objects.
#ifndef KRYTESTUTIL_H
#define KRYTESTUTIL_H

#include <atomic>
#include <memory>
#include <string>

#include "pyxkryalgorithm.h"
#include "pyxkryattachinfo.h"
#include "pyxlibrarymanager.h"
#include "scriptedfactory.h"

namespace krytest {

// A digest that answers its name's bytes and counts its deletions.
class StubDigest : public PYXKRYDigestAlgorithm {
public:
    explicit StubDigest(std::string answer = "digest", std::atomic<int>* deleted = nullptr)
        : answer_(std::move(answer)), deleted_(deleted) {}
    ~StubDigest() override {
        if (deleted_)
            ++*deleted_;
    }
    PYXBuffer digestData(const PYXASNCBuffer&) override { return bytes(); }
    void digestDataInit() override {}
    void digestDataUpdate(const PYXASNCBuffer&) override {}
    PYXBuffer digestDataFinal() override { return bytes(); }

private:
    PYXBuffer bytes() const {
        return PYXBuffer(static_cast<unsigned>(answer_.size()),
                         reinterpret_cast<const unsigned char*>(answer_.data()));
    }
    std::string answer_;
    std::atomic<int>* deleted_;
};

// Scripts the SHA-1 digest of a factory script to answer a StubDigest.
inline void offer_sha1(coretest::FactoryScript& s, const std::string& answer = "digest") {
    s.answers["make_SHA1_DigestAlgorithm"] = [answer] { return new StubDigest(answer); };
}

// A scripted provider whose duplicate raises, for the copy's clean-up.
class UncopyableFactory : public coretest::ScriptedFactory {
public:
    using coretest::ScriptedFactory::ScriptedFactory;
    PYXKRYAlgorithmFactory* duplicate() const override {
        throw PYXKRYException("krytestutil", 1, PYXKRY_ERR_ALGORITHM_INIT_FAILED, "no copy");
    }
};

// A provider that many threads may ask at once: SHA-1 only.
class SharedDigestFactory : public PYXKRYAlgorithmFactory {
public:
    PYXKRYAlgorithmFactory* duplicate() const override { return new SharedDigestFactory; }
    PYXKRYDigestAlgorithm* make_SHA1_DigestAlgorithm() const override {
        ++made;
        return new StubDigest;
    }
    mutable std::atomic<int> made{0};
};

// The entry "dudorozivav", registered in this process for the life of the
// object, so that no library is loaded. A SOFTWARE attach gets a new
// scripted factory over the script that nextScript holds then; a null
// argument gets the shared default factory.
class SoftwareStandIn {
public:
    SoftwareStandIn() {
        state() = State();
        PYXLibraryManager::addLibEntry("dudorozivav", &entry);
    }
    ~SoftwareStandIn() { PYXLibraryManager::removeLibEntries(&entry); }
    SoftwareStandIn(const SoftwareStandIn&) = delete;
    SoftwareStandIn& operator=(const SoftwareStandIn&) = delete;

    struct State {
        std::shared_ptr<coretest::FactoryScript> nextScript =
            std::make_shared<coretest::FactoryScript>();
        bool answerNull = false;
        bool uncopyable = false;  // the next factories' duplicate raises
        bool shared = false;      // the next factories are SharedDigestFactory
        std::atomic<int> attaches{0};
        std::atomic<const PYXKRYAlgorithmFactory*> lastMade{nullptr};
        std::shared_ptr<coretest::ScriptedFactory> defaultFactory =
            std::make_shared<coretest::ScriptedFactory>();

        State() = default;
        State& operator=(const State& o) {
            nextScript = o.nextScript;
            answerNull = o.answerNull;
            uncopyable = o.uncopyable;
            shared = o.shared;
            attaches = o.attaches.load();
            lastMade = o.lastMade.load();
            defaultFactory = o.defaultFactory;
            return *this;
        }
    };
    static State& state() {
        static State s;
        return s;
    }

private:
    static void* entry(void* args) {
        State& s = state();
        if (s.answerNull)
            return nullptr;
        if (!args)
            return static_cast<PYXKRYAlgorithmFactory*>(s.defaultFactory.get());
        auto* info = static_cast<PYXKRYAttachInfo::OBJECT*>(args);
        if (!info->isKindOf(PYXKRYAttachInfo::SOFTWARE::getClassName()))
            return nullptr;
        ++s.attaches;
        PYXKRYAlgorithmFactory* f;
        if (s.shared)
            f = new SharedDigestFactory;
        else if (s.uncopyable)
            f = new UncopyableFactory(s.nextScript);
        else
            f = new coretest::ScriptedFactory(s.nextScript);
        s.lastMade = f;
        return f;
    }
};

}  // namespace krytest

#endif
