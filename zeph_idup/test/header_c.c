/* The public header compiled as C: the record layouts a C caller sees,
 * handed to the C++ test to compare with its own view. */
#include "pyxzephidup.h"

#include "header_c.h"

void zeph_header_c_layout(struct zeph_header_layout* out) {
    out->oid = sizeof(gss_OID_desc);
    out->oid_set = sizeof(gss_OID_set_desc);
    out->buffer = sizeof(gss_buffer_desc);
    out->name_set = sizeof(pyxzeph_name_set_desc);
    out->options = sizeof(pyxzeph_protect_options_desc);
    out->pidu = sizeof(pyxzeph_pidu_information_desc);
    out->target = sizeof(pyxzeph_target_info_desc);
    out->bad_target = sizeof(pyxzeph_bad_target_desc);
    out->callbacks = sizeof(pyxzeph_signer_cert_callback_t);
    out->test1 = &test1;
}
