#include "qvlrecords.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

extern "C" {
extern const size_t qvl_c_layout[];
extern const size_t qvl_c_layout_count;
}

#define AT(T, f) offsetof(T, f)

// A library built by a C compiler sees every shared record as this one does.
TEST(Records, CAndCppAgreeOnTheLayouts) {
    const std::vector<size_t> cpp = {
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
    ASSERT_EQ(cpp.size(), qvl_c_layout_count);
    for (size_t i = 0; i < cpp.size(); ++i) EXPECT_EQ(cpp[i], qvl_c_layout[i]) << "entry " << i;
}

// The protect form ends where its allocator ends: nothing beyond it may be read.
TEST(Records, TheProtectFormEndsWithItsAllocator) {
    EXPECT_EQ(sizeof(qvl_protect_stub), offsetof(qvl_protect_stub, malloc) + sizeof(void*));
    EXPECT_EQ(sizeof(qvl_request_stub), offsetof(qvl_request_stub, malloc) + sizeof(void*));
    EXPECT_EQ(offsetof(qvl_request_stub, num_headers), offsetof(qvl_protect_stub, num_headers));
}
