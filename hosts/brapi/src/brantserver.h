// The program's side of branthttpd: request handles with their variables,
// the connection behind each, and the two logs.
#ifndef BRANTSERVER_H
#define BRANTSERVER_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace brant {

// What the library reaches the connection through.
struct Io {
    virtual ~Io() = default;
    virtual int read(char* out, int n) = 0;  // 0 at the end, -1 on an error
    // Response bytes; the first call sends the status and headers.
    virtual int write(const char* data, int n) = 0;
    virtual std::string translate(const std::string& path) = 0;  // "" for no file
    virtual std::string content_type(const std::string& name) = 0;
};

struct Request;

__attribute__((visibility("default"))) Request* new_request(Io* io);
__attribute__((visibility("default"))) void free_request(Request* r);
__attribute__((visibility("default"))) void set(Request* r, const std::string& name, const std::string& value);
// false when the variable is not set.
__attribute__((visibility("default"))) bool get(Request* r, const std::string& name, std::string* value);
// The response headers the plug-in set as HTTP_<name> variables, in the
// order first set; Set-Cookie once per setting.
__attribute__((visibility("default"))) std::vector<std::pair<std::string, std::string>> response_headers(Request* r);
__attribute__((visibility("default"))) void set_logs(FILE* error_log, FILE* trace_log);

}  // namespace brant

#endif
