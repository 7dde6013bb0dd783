// Stand-in for the library that registers the IIS plug-in with IIS: it
// records each call, answers PYX_SETUPKIT_RESULT (0 by default) and keeps
// the extension location where the plug-in reads it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "platregistry.h"
#include "setupkit.h"
#include "setupkitlog.h"

namespace reg = pyxplat::reg;

namespace {

int configured_result() {
    const char* v = std::getenv("PYX_SETUPKIT_RESULT");
    return v && *v ? std::atoi(v) : 0;
}

// The product key of a version code: 35 and the uninstaller's 3 both name 3.5.
const char* version_of(int code) {
    switch (code) {
        case 10:
            return "1.0";
        case 11:
            return "1.1";
        case 20:
            return "2.0";
        case 30:
            return "3.0";
        case 35:
        case 3:
            return "3.5";
    }
    return nullptr;
}

std::string product_key(const char* version) {
    return std::string("Software\\ORVO\\Halvane Application Server\\") + version;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int installIIS(int version, const char* filter,
                                                      const char* urlPath, const char* root,
                                                      const char* description, int reserved) {
    setupkit_log("isapisetuplib", "installIIS",
                 {std::to_string(version), text_arg(filter), text_arg(urlPath), text_arg(root),
                  text_arg(description), std::to_string(reserved)});
    int result = configured_result();
    const char* v = version_of(version);
    if (result < 0 || !v)
        return result;
    const std::string location = "/" + text_arg(urlPath) + "/" + text_arg(filter);
    reg::Key key = nullptr;
    if (reg::create_key(reg::local_machine(), product_key(v).c_str(), &key) == 0) {
        reg::set_value(key, "iisextensionloc", reg::kTypeString, location.c_str(),
                       static_cast<std::uint32_t>(location.size() + 1));
        reg::close_key(key);
    }
    return result;
}

__attribute__((visibility("default"))) int uninstallIIS(int version, const char* urlPath,
                                                        int reserved) {
    setupkit_log("isapisetuplib", "uninstallIIS",
                 {std::to_string(version), text_arg(urlPath), std::to_string(reserved)});
    int result = configured_result();
    const char* v = version_of(version);
    if (result < 0 || !v)
        return result;
    reg::Key key = nullptr;
    if (reg::open_key(reg::local_machine(), product_key(v).c_str(), &key) == 0) {
        reg::delete_value(key, "iisextensionloc");
        reg::close_key(key);
    }
    return result;
}
}

static_assert(std::is_same<decltype(&installIIS), InstallIISFunction>::value,
              "installIIS as callers bind it");
static_assert(std::is_same<decltype(&uninstallIIS), UninstallIISFunction>::value,
              "uninstallIIS as callers bind it");
