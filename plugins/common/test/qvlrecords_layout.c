/* The shared records as a C compiler lays them out, for comparison with C++. */
#include <stddef.h>

#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlrecords.h"
#include "qvlutil.h"

#define AT(T, f) offsetof(T, f)

const size_t qvl_c_layout[] = {
    sizeof(qvl_logger),
    AT(qvl_logger, sink),
    sizeof(qvl_props),
    AT(qvl_props, validated),
    sizeof(qvl_pool),
    AT(qvl_pool, dynamic),
    sizeof(qvl_host_entry),
    AT(qvl_host_entry, values),
    sizeof(se_init_data),
    AT(se_init_data, boot_props),
    AT(se_init_data, mime_map),
    AT(se_init_data, logger),
    sizeof(qvl_request_stub),
    AT(qvl_request_stub, num_headers),
    AT(qvl_request_stub, host_id),
    AT(qvl_request_stub, get_doc_root),
    AT(qvl_request_stub, malloc),
    sizeof(qvl_protect_stub),
    AT(qvl_protect_stub, alias_translation),
    AT(qvl_protect_stub, malloc),
    sizeof(qvl_servlet_data),
    AT(qvl_servlet_data, reserved),
    AT(qvl_servlet_data, extra_count),
    sizeof(se_interface),
    AT(se_interface, mediate_service),
    sizeof(qvl_request_info),
    AT(qvl_request_info, port),
    sizeof(qvl_obj),
    AT(qvl_obj, qvl_destroy),
};
const size_t qvl_c_layout_count = sizeof qvl_c_layout / sizeof qvl_c_layout[0];
