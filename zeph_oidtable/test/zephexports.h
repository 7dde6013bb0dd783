// The dynamic symbols a library of the GSS family defines, read with
// readelf as a person checking the shipped file would.
#ifndef ZEPHEXPORTS_H
#define ZEPHEXPORTS_H

#include <map>
#include <string>

namespace zephtest {

struct Export {
    std::string type;     // FUNC, OBJECT, ...
    std::string version;  // after @@ or @, empty when unversioned
    unsigned long size = 0;
};

// Name -> symbol for every defined dynamic symbol of <bin dir>/<file>;
// version-definition symbols (ABS) are left out.
std::map<std::string, Export> exported_symbols(const std::string& file);

}  // namespace zephtest

#endif
