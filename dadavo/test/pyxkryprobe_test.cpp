// The composite factory and the crypto utility as the toolkit's callers use
// them: through libpyxcore.so, with the provider library found beside it.
#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"

namespace {

// The probe and the core libraries copied into a directory of their own,
// with the given library standing in for the software provider (none: "").
class ProbeDir {
public:
    explicit ProbeDir(const std::string& provider) {
        for (const char* f : {"pyxkryprobe", "libpyxcore.so", "libpyxbase.so"}) copy(f, f);
        if (!provider.empty())
            copy(provider, "libpyxsoftcrypt.so");
    }
    std::string run(const std::string& args) const {
        std::string out;
        int status = pyxtest::run("'" + dir_.file("pyxkryprobe") + "' " + args + " 2>&1", &out);
        EXPECT_EQ(0, status) << args << "\n" << out;
        // The test libraries standing in for the provider note their unloading.
        std::string kept;
        std::size_t at = 0;
        while (at < out.size()) {
            std::size_t end = out.find('\n', at);
            end = end == std::string::npos ? out.size() : end + 1;
            if (out.compare(at, 7, "unload ") != 0)
                kept += out.substr(at, end - at);
            at = end;
        }
        return kept;
    }

private:
    void copy(const std::string& from, const std::string& to) {
        ASSERT_EQ(0, pyxtest::run("cp '" + pyxtest::bin_dir() + "/" + from + "' '" + dir_.file(to) +
                                  "'"));
    }
    pyxtest::TempDir dir_;
};

}  // namespace

TEST(PYXKRYProbe, ProviderLibraryMissingOrWithoutEntry) {
    struct Case {
        const char* name;
        std::string provider;
        std::string expected;
    };
    const std::string missing =
        "error 571011 pyx_load_library(pyxsoftcrypt.dll) returned error 126\n";
    const Case cases[] = {
        {"no provider library", "",
         "make: " + missing + "attachImpl: " + missing + "getDefaultImpl: " + missing},
        {"a library without the entry", "libpyxtestbeta.so",
         "make: error 572003 \nattachImpl: error 572003 \ngetDefaultImpl: error 572003 \n"},
    };
    for (const Case& c : cases) {
        ProbeDir dir(c.provider);
        EXPECT_EQ(c.expected, dir.run("attach")) << c.name;
    }
}
