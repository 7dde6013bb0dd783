#include "http_config.h"
