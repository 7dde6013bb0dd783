// The object-identifier name registry.
#include "asnoidnames.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dadavoglobal.h"

namespace {

struct OIDNameRegistry {
    std::map<std::vector<std::uint32_t>, std::string> names;
    std::map<std::string, std::vector<std::uint32_t>> arcs;
};

OIDNameRegistry* g_registry = nullptr;

// The first static object of pyxcore.
class OIDNameRegistryHolder {
public:
    OIDNameRegistryHolder() { g_registry = new OIDNameRegistry; }
    ~OIDNameRegistryHolder() {
        delete g_registry;
        g_registry = nullptr;
    }
};

OIDNameRegistryHolder g_holder __attribute__((init_priority(PYX_INIT_PRIORITY_OID_REGISTRY)));

}  // namespace

int pyxasn_oid_name_of(const std::uint32_t* arcs, unsigned int n, PYXASNBuffer& out) {
    if (!g_registry || (n != 0 && !arcs))
        return ASN_CANT_CONVERT;
    auto it = g_registry->names.find(std::vector<std::uint32_t>(arcs, arcs + n));
    if (it == g_registry->names.end())
        return ASN_CANT_CONVERT;
    return out.append(it->second.c_str());
}

bool pyxasn_oid_names_empty() {
    return !g_registry || g_registry->names.empty();
}

int pyxasn_oid_arcs_of(const char* name, std::uint32_t** arcs, unsigned int* n) {
    if (!g_registry || !name)
        return ASN_CANT_CONVERT;
    auto it = g_registry->arcs.find(name);
    if (it == g_registry->arcs.end())
        return ASN_CANT_CONVERT;
    *arcs = it->second.data();
    *n = static_cast<unsigned int>(it->second.size());
    return 0;
}
