// The sequence of sections, directives and arguments of one file, as an
// independent reader of the format (augtool's Httpd lens) and as the model
// see it; each entry "<kind> <depth> <text>".
#ifndef AUGEASPEER_H
#define AUGEASPEER_H

#include <string>
#include <vector>

#include "adminconf.h"

// Empty with ok false when augtool does not parse the file.
std::vector<std::string> augeas_structure(const std::string& file, bool* ok);
std::vector<std::string> model_structure(request_rec* r, const std::string& file);

#endif
