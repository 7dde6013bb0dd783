#include "asnbuffer.h"
#include "pyxexception.h"
#include "pyxtrace.h"
#include "pyxzephutil.h"

namespace {

// Exception dumps go under their own component, not the family's 0x400.
const unsigned long kExceptionComponent = 0x40;

}  // namespace

void pyxzephDumpException(PYXException& e) {
    e.trace(kExceptionComponent, PYXTrace::globalTrace());
}

unsigned pyxzeph_destroy_asn_buffer_list(std::deque<PYXASNBuffer*>* list) {
    if (!list)
        return 10;
    unsigned status = 0;
    while (!list->empty()) {
        PYXASNBuffer* b = list->front();
        list->pop_front();
        if (!b)
            status = 10;
        delete b;
    }
    delete list;
    return status;
}
