// Registry and metabase fixtures of the IIS plug-in's tests.
#ifndef IISTESTENV_H
#define IISTESTENV_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "metabase.h"
#include "platcom.h"
#include "platregistry.h"
#include "testsupport.h"

namespace iistest {

namespace reg = pyxplat::reg;

inline void set_string(reg::Key root, const std::string& key, const char* name,
                       const std::string& value) {
    reg::Key k = nullptr;
    ASSERT_EQ(0, reg::create_key(root, key.c_str(), &k));
    ASSERT_EQ(0, reg::set_value(k, name, reg::kTypeString, value.c_str(),
                                static_cast<std::uint32_t>(value.size() + 1)));
    reg::close_key(k);
}

inline void set_dword(const std::string& key, const char* name, std::uint32_t v) {
    reg::Key k = nullptr;
    ASSERT_EQ(0, reg::create_key(reg::local_machine(), key.c_str(), &k));
    ASSERT_EQ(0, reg::set_value(k, name, reg::kTypeDword, &v, sizeof v));
    reg::close_key(k);
}

constexpr const char* kProduct = "SOFTWARE\\ORVO\\Halvane Application Server\\3.5";
constexpr const char* kW3 = "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters";
constexpr const char* kMime = "SYSTEM\\CurrentControlSet\\Services\\InetInfo\\Parameters\\MimeMap";

// The product key; an empty extension URL leaves that value out.
inline void product(const std::string& boot, const std::string& extension) {
    if (!extension.empty())
        set_string(reg::local_machine(), kProduct, "iisextensionloc", extension);
    set_string(reg::local_machine(), kProduct, "bootstrap.properties", boot);
}

// IIS 3: the Virtual Roots and the MimeMap of the registry.
inline void iis3() {
    set_string(reg::local_machine(), std::string(kW3) + "\\Virtual Roots", "/scripts/,x", "D,5");
    set_string(reg::local_machine(), std::string(kW3) + "\\Virtual Roots", "/", "C:\\root,1");
    set_string(reg::local_machine(), kMime, "text/html,htm,,h", "");
    set_string(reg::local_machine(), kMime, "image/gif gif,,g", "");
}

// IIS 4: the metabase stand-in registered over the fixture text.
inline void iis4(const std::string& dir, const std::string& fixture) {
    set_dword(kW3, "MajorVersion", 4);
    set_dword(kW3, "MinorVersion", 0);
    std::string file = dir + "/metabase.txt";
    pyxtest::write_file(file, fixture);
    std::string clsid = "CLSID\\" + pyxplat::com::guid_to_string(CLSID_MSAdminBase_W);
    set_string(reg::classes_root(), clsid + "\\InprocServer32", "",
               pyxtest::bin_dir() + "/libiismetabase.so");
    set_string(reg::classes_root(), clsid, "Fixture", file);
}

inline std::string sites(const std::string& binding) {
    return "/LM/W3SVC/1 1023 1 100 5 " + binding +
           "\n"
           "/LM/W3SVC/1/ROOT 3001 1 2 2 C:\\site1\n"
           "/LM/W3SVC/1/ROOT/app 3001 1 2 2 C:\\app\n"
           "/LM/W3SVC/1/ROOT/app/deep 3001 1 2 2 C:\\deep\n"
           "/LM/W3SVC/1/ROOT/skip 3001 1 2 2 /not/a/dir\n"
           "/LM/W3SVC/1/ROOT/skip/below 3001 1 2 2 C:\\below\n"
           "/LM/W3SVC/1/ROOT/second 9999 1 2 2 /first\n"
           "/LM/W3SVC/1/ROOT/second 3001 1 2 2 C:\\second\n"
           "/LM/W3SVC/Filters\n"
           "/LM/W3SVC/Info 1 0 1 2 x\n"
           "/LM/W3SVC/2/ROOT 3001 1 2 2 C:\\site2\n"
           "/LM/MimeMap 6015 1 1 5 .htm,text/html|.gif,image/gif|.htm,text/other\n";
}

}  // namespace iistest

#endif
