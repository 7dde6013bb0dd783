// A probe program and the core libraries copied into a directory of their
// own, so that the library the probe loads beside them is the one a test
// chose: another library copied under its name, or none.
#ifndef PROBEDIR_H
#define PROBEDIR_H

#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"

namespace pyxtest {

class ProbeDir {
public:
    // standIn copied as the library named as ("": no such library).
    ProbeDir(const std::string& probe, const std::string& standIn, const std::string& as) {
        for (const std::string& f :
             {probe, std::string("libpyxcore.so"), std::string("libpyxbase.so")})
            copy(f, f);
        if (!standIn.empty())
            copy(standIn, as);
    }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    void copy(const std::string& from, const std::string& to) {
        ASSERT_EQ(0, pyxtest::run("cp '" + pyxtest::bin_dir() + "/" + from + "' '" + dir_.file(to) +
                                  "'"));
    }
    TempDir dir_;
};

}  // namespace pyxtest

#endif
