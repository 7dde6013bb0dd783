// The server variables of a request as IIS names them, shared by the ISAPI
// and the ASP harnesses.
#ifndef IISVARIABLES_H
#define IISVARIABLES_H

#include <string>
#include <utility>
#include <vector>

#include "hostkit.h"

namespace iisvars {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a request holds beyond its exchange: the filter may have changed its
// URL and headers.
struct RequestView {
    const hostkit::Exchange* ex = nullptr;  // none for a probe without a client
    const hostkit::Config* config = nullptr;
    std::string url;  // the query included
    std::string method;
    const Headers* headers = nullptr;
    std::string user, auth_type, content_type;
    long long content_length = 0;
    const std::string* meta_path = nullptr;  // INSTANCE_META_PATH of the listener, or none
    const char* software = "isapihost";
};

// "HTTP_" and the name upper-cased with "-" as "_".
std::string var_name(const std::string& header);

// false for a variable the request does not have.
bool variable(const RequestView& r, const std::string& name, std::string* value);

// Every variable the request has, the HTTP_ ones of its headers last.
Headers all_variables(const RequestView& r);

}  // namespace iisvars

#endif
