// The texts the IIS plug-in takes apart: an ALL_HTTP text into header lists,
// the first server binding into a port, Virtual Roots and MimeMap registry
// entries and the metabase's MimeMap strings into maps.
#ifndef IISPARSE_H
#define IISPARSE_H

#include <map>
#include <string>
#include <vector>

// In place: one "HTTP_NAME:value\n" per line; the names lower case with "-"
// for "_", values without leading blanks; "x-orvo-old-url" is dropped. A
// line shorter than its prefix or without ":" is skipped.
int iis_parse_all_http(char* text, std::vector<const char*>* names,
                       std::vector<const char*>* values);

// The port of a binding "address:port:host": the number after the first
// colon up to the last one; 80 without a colon pair; 0 for a non-number.
int iis_binding_port(const std::string& binding);

// A Virtual Roots value: name and data each cut at their first ",", a final
// "/" of a longer name removed. The first value of a key is kept.
void iis_add_virtual_root(std::string name, std::string data,
                          std::map<std::string, std::string>* urls);
// A MimeMap value name "type,extension,...": extension -> type.
void iis_add_mime_name(const std::string& name, std::map<std::string, std::string>* mimes);
// One metabase MimeMap string "extension,type".
void iis_add_mime_string(const std::string& item, std::map<std::string, std::string>* mimes);

#endif
