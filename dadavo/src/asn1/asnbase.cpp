// The ASN.1 object base with its read and write drivers, and the constructed
// bases: composite, SEQUENCE, SET, the list and wrapper bodies, CHOICE, ANY.
#include "asnbase.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "pyxexception.h"
#include "pyxsystem.h"

namespace {

// Where the system fixes the source and line of an exception.
const char* const kSourceAsnbase = "asnbase";
const int kLineGetChildCount = 721;
const int kLineImplicitPolymorphic = 1024;
const int kLineChoiceSetTag = 2862;
const int kLineChoiceDecode = 2904;
const int kLineChoiceEncode = 2914;

// The member whose change is being reported, and to which composite: held per
// thread for the length of the report rather than in every composite.
struct Notice {
    const PYXASNObject* to = nullptr;
    PYXASNObject* from = nullptr;
};
// checkOnly is set while a deep validity check (is_valid(true), a const call)
// runs on the thread: composites work their counts out without keeping them,
// so that a value whose state is already right is only read, whoever else
// reads it. One variable, so that a state check finds both at one address.
struct ThreadState {
    Notice notice;
    bool checkOnly = false;
};
thread_local ThreadState t_state;

class CheckOnly {
public:
    CheckOnly() : m_outer(t_state.checkOnly) { t_state.checkOnly = true; }
    ~CheckOnly() { t_state.checkOnly = m_outer; }
    CheckOnly(const CheckOnly&) = delete;
    CheckOnly& operator=(const CheckOnly&) = delete;

private:
    bool m_outer;
};

void restore(PYXASNCBuffer& in, unsigned char* pos, std::uint32_t remaining) {
    in.current = pos;
    in.remaining = remaining;
}

void advance(PYXASNCBuffer& in, std::uint32_t n) {
    in.current += n;
    in.remaining -= n;
}

// Puts a reader back where an element began unless the element was read.
class Rewind {
public:
    Rewind(PYXASNCBuffer& in, unsigned char* pos, std::uint32_t remaining)
        : m_in(in), m_pos(pos), m_remaining(remaining) {}
    ~Rewind() {
        if (m_armed)
            restore(m_in, m_pos, m_remaining);
    }
    Rewind(const Rewind&) = delete;
    Rewind& operator=(const Rewind&) = delete;
    void keep() { m_armed = false; }

private:
    PYXASNCBuffer& m_in;
    unsigned char* m_pos;
    std::uint32_t m_remaining;
    bool m_armed = true;
};

void append_flag(PYXASNBuffer& out, const char* label, bool on) {
    out.append(label);
    out.append(static_cast<unsigned char>(on ? 'Y' : 'N'));
}

void append_indent(PYXASNBuffer& out, int indent) {
    for (int i = 0; i < indent; ++i) out.append(static_cast<unsigned char>(' '));
}

// Bytes of the identifier octets for a tag number.
std::uint32_t type_size(std::uint32_t tag) {
    if (tag <= 30)
        return 1;
    if (tag < 0x80)
        return 2;
    if (tag < 0x4000)
        return 3;
    if (tag < 0x200000)
        return 4;
    if (tag < 0x10000000)
        return 5;
    return 6;
}

std::uint32_t length_size(std::uint32_t n) {
    if (n <= 0x7F)
        return 1;
    if (n <= 0xFF)
        return 2;
    if (n <= 0xFFFF)
        return 3;
    if (n <= 0xFFFFFF)
        return 4;
    return 5;
}

// Room for n more bytes, growing geometrically so that a long series of
// elements appended to one buffer copies each byte a bounded number of times.
void reserve(PYXASNBuffer& out, std::uint32_t n) {
    std::uint32_t used = out.remaining + static_cast<std::uint32_t>(out.current - out.start);
    std::uint32_t capacity = out.get_capacity();
    if (capacity - used >= n)
        return;
    out.extend(std::max(n, used));
}

}  // namespace

// ---------------------------------------------------------------------------
// PYXASNEncodingCache

PYXASNEncodingCache::PYXASNEncodingCache(PYXASNSecurityType t) : m_word(0) {
    if (t == PYXASN_SENSITIVE)
        m_word.store(reinterpret_cast<std::uintptr_t>(new Side(t)), std::memory_order_relaxed);
}

PYXASNEncodingCache::~PYXASNEncodingCache() {
    delete side();
}

// Under const the side may be asked for by several threads: the first one's
// is kept, the others drop theirs.
PYXASNEncodingCache::Side& PYXASNEncodingCache::make() const {
    Side* mine = new Side(PYXASN_ORDINARY);
    std::uintptr_t w = m_word.load(std::memory_order_acquire);
    for (;;) {
        if (w & ~kStateBits) {
            delete mine;
            return *reinterpret_cast<Side*>(w & ~kStateBits);
        }
        if (m_word.compare_exchange_weak(w, w | reinterpret_cast<std::uintptr_t>(mine),
                                         std::memory_order_acq_rel, std::memory_order_acquire))
            return *mine;
    }
}

const PYXASNCBuffer& PYXASNEncodingCache::view() const {
    static const PYXASNCBuffer none;
    Side* s = side();
    return s ? s->buffer : none;
}

void PYXASNEncodingCache::set_security_type(PYXASNSecurityType t) {
    if (Side* s = side())
        s->buffer.set_security_type(t);
    else if (t == PYXASN_SENSITIVE)
        make_side().buffer.set_security_type(t);
}

bool PYXASNEncodingCache::begin_fill() const {
    std::uintptr_t w = m_word.load(std::memory_order_acquire);
    for (;;) {
        if (w & kValid)
            return false;
        if (w & kFilling) {
            // Another thread encodes the same contents; it does not take long.
            std::this_thread::yield();
            w = m_word.load(std::memory_order_acquire);
            continue;
        }
        if (m_word.compare_exchange_weak(w, w | kFilling, std::memory_order_acquire,
                                         std::memory_order_acquire))
            return true;
    }
}

bool PYXASNEncodingCache::try_begin_fill() const {
    std::uintptr_t w = m_word.load(std::memory_order_acquire);
    while (!(w & (kValid | kFilling))) {
        if (m_word.compare_exchange_weak(w, w | kFilling, std::memory_order_acquire,
                                         std::memory_order_acquire))
            return true;
    }
    return false;
}

void PYXASNEncodingCache::end_fill(bool filled) const {
    std::uintptr_t w = m_word.load(std::memory_order_relaxed);
    std::uintptr_t next;
    do {
        next = filled ? ((w & ~(kFilling | kIsValue)) | kValid) : (w & ~kFilling);
    } while (!m_word.compare_exchange_weak(w, next, std::memory_order_release,
                                           std::memory_order_relaxed));
}

// ---------------------------------------------------------------------------
// PYXASNObject

PYXASNObject::PYXASNObject(PYXASNSecurityType t)
    : m_encoding(t),
      m_parent(nullptr),
      m_tag(0),
      m_class(0),
      m_secure(t),
      m_optional(false),
      m_defaultable(false),
      m_present(false),
      m_constructed(false),
      m_indefinite(false),
      m_generateConstructed(false),
      m_primitivePermitted(false),
      m_constructedPermitted(false),
      m_indefinitePermitted(false),
      m_holdInvalidation(false),
      m_counted(false),
      m_countedValid(false),
      m_countedPresent(false),
      m_linkKind(LINK_PLAIN),
      m_holdNotify(false),
      m_pooled(false),
      m_emptyPermitted(true),
      m_countsValid(true),
      m_ownsElements(false),
      m_wrapper(false) {
    // Made reset: absent, no encoding, no parent to tell.
}

PYXASNObject::~PYXASNObject() {
    if (PYXASNEncodingCache::Side* side = m_encoding.side()) {
        if (PYXASNObject* d = side->defaultValue) {
            side->defaultValue = nullptr;
            d->m_parent = nullptr;
            delete d;
        }
    }
    release_parent_link();
}

// Only links are dropped here: the parent may itself be going (a member dies
// inside its structure's destructor), so no state change is reported to it.
void PYXASNObject::release_parent_link() {
    PYXASNObject* p = m_parent;
    if (!p)
        return;
    m_parent = nullptr;
    if (p->default_object() == this)
        return;
    if (p->m_linkKind == LINK_ANY) {
        PYXASNAny* any = static_cast<PYXASNAny*>(p);
        if (any->m_syntax == this)
            any->forget_syntax();
    } else if (p->m_linkKind != LINK_PLAIN) {
        static_cast<PYXASNComposite*>(p)->forget_child(this);
    }
}

void PYXASNObject::check_valid(bool) {}

void PYXASNObject::invalidate_encoding() const {
    m_encoding.reset_state();
    if (m_parent && !m_holdInvalidation)
        m_parent->invalidate_encoding();
}

PYXASNObject::HoldInvalidation::HoldInvalidation(const PYXASNObject& o)
    : m_object(o), m_previous(o.m_holdInvalidation) {
    o.m_holdInvalidation = true;
}

PYXASNObject::HoldInvalidation::~HoldInvalidation() {
    m_object.m_holdInvalidation = m_previous;
}

void PYXASNObject::invalidate_value(PYXASNInvalidateType t) {
    // A leaf that was absent stays as its parent counted it: nothing to report.
    bool changed = m_present || m_linkKind != LINK_PLAIN;
    m_present = false;
    invalidate_encoding();
    if (t != PYXASN_INVALIDATE_SELF && changed)
        notify_parent();
}

void PYXASNObject::set_value_valid() {
    m_present = true;
    notify_parent();
}

void PYXASNObject::notify_parent() {
    PYXASNObject* p = m_parent;
    if (!p)
        return;
    if (p->m_holdNotify) {
        static_cast<PYXASNComposite*>(p)->m_countsValid = false;
        return;
    }
    if (p->m_linkKind == LINK_COMPOSITE || p->m_linkKind == LINK_CHOICE) {
        Notice& notice = t_state.notice;
        Notice saved = notice;
        notice = Notice{p, this};
        p->check_valid(false);
        notice = saved;
    } else {
        p->check_valid(false);
    }
}

bool PYXASNObject::check_type(std::uint32_t tag, int cls) const {
    return tag == m_tag && cls == m_class;
}

int PYXASNObject::set_default_value(PYXASNObject* d) {
    m_defaultable = false;
    invalidate_encoding();
    delete default_object();
    if (d || m_encoding.side())
        m_encoding.make_side().defaultValue.store(d, std::memory_order_release);
    if (d)
        d->m_parent = this;
    m_defaultable = d != nullptr;
    notify_parent();
    return 0;
}

namespace {

// The right to fill an object's buffer for the length of one encoding; given
// back unpublished when the encoding fails or throws.
class Fill {
public:
    explicit Fill(const PYXASNEncodingCache& c) : m_cache(c), m_held(c.begin_fill()) {}
    ~Fill() {
        if (m_held)
            m_cache.end_fill(false);
    }
    Fill(const Fill&) = delete;
    Fill& operator=(const Fill&) = delete;
    bool held() const { return m_held; }
    void publish() {
        m_held = false;
        m_cache.end_fill(true);
    }

private:
    const PYXASNEncodingCache& m_cache;
    bool m_held;
};

}  // namespace

int PYXASNObject::get_encoding() const {
    bool present = is_present();
    if (!present && !is_defaultable())
        return ASN_VALUE_NOT_SET;
    if (m_encoding.valid())
        return 0;
    Fill fill(m_encoding);
    if (!fill.held())
        return 0;
    PYXASNBuffer& buffer = m_encoding.buffer();
    buffer.clear();
    int r;
    if (present) {
        r = encode_value(buffer);
    } else {
        const PYXASNObject* d = get_default_value();
        r = d ? d->get_encoding(buffer) : ASN_VALUE_NOT_SET;
    }
    if (r != 0)
        return r;
    fill.publish();
    return 0;
}

int PYXASNObject::get_encoding(PYXASNBuffer& out) const {
    int r = get_encoding();
    if (r != 0)
        return r;
    return out.append(cached_contents());
}

std::uint32_t PYXASNObject::element_tag() const {
    return m_tag;
}

PYXASNCBuffer PYXASNObject::value_contents() const {
    return m_encoding.view();
}

int PYXASNObject::emptyi() {
    return 0;
}

unsigned int PYXASNObject::get_child_count() const {
    throw PYXASNException(kSourceAsnbase, kLineGetChildCount, ASN_WRONG_TYPE,
                          "PYXASNObject::get_child_count() invoked on non-composite object");
}

bool PYXASNObject::encoding_primitive_permitted() const {
    return m_primitivePermitted;
}
bool PYXASNObject::encoding_constructed_permitted() const {
    return m_constructedPermitted;
}
bool PYXASNObject::encoding_indefinite_permitted() const {
    return m_indefinitePermitted;
}
bool PYXASNObject::is_constructed() const {
    return m_constructed;
}
bool PYXASNObject::is_indefinite_length() const {
    return m_indefinite;
}
bool PYXASNObject::is_polymorphic() const {
    return false;
}
bool PYXASNObject::should_generate_constructed() const {
    return m_generateConstructed;
}

int PYXASNObject::set_class(int cls) {
    m_class = cls;
    invalidate_encoding();
    return 0;
}

int PYXASNObject::set_tag(std::uint32_t tag) {
    m_tag = tag;
    invalidate_encoding();
    return 0;
}

int PYXASNObject::display(PYXASNBuffer& out) const {
    if (!is_present()) {
        const PYXASNObject* d = is_defaultable() ? get_default_value() : nullptr;
        if (!d)
            return ASN_VALUE_NOT_SET;
        out.append("Default:");
        return d->display(out);
    }
    out.append("OBJECT(tag=");
    out.append_int(static_cast<long>(m_tag));
    out.append(", class=");
    out.append_int(m_class);
    out.append(")");
    return 0;
}

int PYXASNObject::empty() {
    emptyi();
    invalidate_value(PYXASN_INVALIDATE_ALL);
    check_valid(false);
    return 0;
}

int PYXASNObject::normalize() {
    return 0;
}
bool PYXASNObject::is_optional() const {
    return m_optional;
}
bool PYXASNObject::is_defaultable() const {
    return m_defaultable;
}
bool PYXASNObject::is_encoding_valid() const {
    return (m_encoding.state() &
            (PYXASNEncodingCache::kValid | PYXASNEncodingCache::kWrittenDirect)) != 0;
}
const PYXASNObject* PYXASNObject::get_default_value() const {
    return default_object();
}

bool PYXASNObject::is_default_value() const {
    if (!is_defaultable())
        return false;
    if (!is_present())
        return true;
    const PYXASNObject* d = get_default_value();
    if (!d || get_encoding() != 0 || d->get_encoding() != 0)
        return false;
    return PYXASNCBuffer::compare(cached_contents(), d->cached_contents()) == 0;
}

bool PYXASNObject::is_valid(bool) const {
    return is_present() || is_defaultable() || is_optional();
}

bool PYXASNObject::is_present() const {
    return m_present;
}

void PYXASNObject::set_secure(PYXASNSecurityType t) {
    m_secure = t;
    m_encoding.set_security_type(t);
}

int PYXASNObject::read(PYXASNCBuffer& in) {
    unsigned char* pos = in.current;
    std::uint32_t remaining = in.remaining;
    invalidate_value(PYXASN_INVALIDATE_ALL);
    m_constructed = false;
    m_indefinite = false;
    if (m_encoding.side() && m_encoding.side()->preread)
        m_encoding.side()->preread(this, in);
    int r = read_element(in, pos, remaining);
    if (m_encoding.side() && m_encoding.side()->postread)
        m_encoding.side()->postread(this, in, r);
    return r;
}

int PYXASNObject::read_element(PYXASNCBuffer& in, unsigned char* pos, std::uint32_t remaining) {
    bool absentOk = is_optional() || is_defaultable();
    Rewind rewind(in, pos, remaining);
    std::uint32_t tag, constructed, cls;
    int r = pyxasn_GetType(&in.current, &in.remaining, &tag, &constructed, &cls);
    if (r != 0)
        return absentOk ? 0 : r;
    if (!check_type(tag, static_cast<int>(cls)))
        return absentOk ? 0 : ASN_WRONG_TYPE;
    // The encoding was dropped by the reset, so equal values need no second walk.
    if (tag != m_tag)
        set_tag(tag);
    if (static_cast<int>(cls) != m_class)
        set_class(static_cast<int>(cls));
    m_constructed = constructed != 0;
    if (m_constructed && !encoding_constructed_permitted())
        return ASN_MUST_BE_PRIMITIVE;
    if (!m_constructed && !encoding_primitive_permitted())
        return ASN_MUST_BE_CONSTRUCTED;
    std::uint32_t definite, length;
    r = pyxasn_GetLength(&in.current, &in.remaining, &definite, &length);
    if (r != 0)
        return r;
    m_indefinite = definite == 0;
    if (m_indefinite && !encoding_indefinite_permitted())
        return ASN_INDEFINITE_NOT_ALLOWED;
    // The indefinite form exists only for constructed encodings.
    if (m_indefinite && !m_constructed)
        return ASN_INVALID_ENCODING;
    if (length > in.remaining)
        return ASN_NO_MORE_DATA;
    unsigned char* contents = in.current;
    std::uint32_t contentsRemaining = in.remaining;
    r = decode_value(in, m_indefinite ? 0 : length);
    if (r != 0) {
        invalidate_value(PYXASN_INVALIDATE_ALL);
        return r;
    }
    if (m_indefinite) {
        if (!PYXASNCBuffer::check_EOC(in)) {
            invalidate_value(PYXASN_INVALIDATE_ALL);
            return ASN_INVALID_ENCODING;
        }
        advance(in, 2);
    } else {
        // Whatever a type's decoder did, the element ends where its length says.
        restore(in, contents + length, contentsRemaining - length);
    }
    rewind.keep();
    set_value_valid();
    return 0;
}

int PYXASNObject::write(PYXASNBuffer& out) const {
    if (is_optional() && !is_present())
        return 0;
    if (is_defaultable() && is_default_value())
        return 0;
    if (!is_present() && !is_defaultable())
        return ASN_VALUE_NOT_SET;
    // A composite without a cached copy encodes its contents where they go:
    // each byte is copied once, from the leaves' caches to the output.
    if (m_linkKind == LINK_COMPOSITE && !m_encoding.valid() && is_present())
        return static_cast<const PYXASNComposite*>(this)->write_direct(out);
    std::uint32_t mark = out.remaining;
    int r = write_type(out);
    if (r == 0)
        r = get_encoding();
    if (r == 0) {
        std::uint32_t n = cached_contents().remaining;
        reserve(out, length_size(n) + n);
        r = write_length(out);
    }
    if (r != 0) {
        out.set_length(mark);
        return r;
    }
    return out.append(cached_contents());
}

int PYXASNObject::write_type(PYXASNBuffer& out) const {
    reserve(out, type_size(m_tag));
    unsigned char first = static_cast<unsigned char>((m_class & 3) << 6);
    if (should_generate_constructed())
        first |= 0x20;
    if (m_tag <= 30)
        return out.append(static_cast<unsigned char>(first | m_tag));
    out.append(static_cast<unsigned char>(first | 0x1F));
    for (int shift = static_cast<int>(type_size(m_tag) - 2) * 7; shift > 0; shift -= 7) {
        out.append(static_cast<unsigned char>(0x80 | ((m_tag >> shift) & 0x7F)));
    }
    return out.append(static_cast<unsigned char>(m_tag & 0x7F));
}

int PYXASNObject::write_length(PYXASNBuffer& out) const {
    if (!m_encoding.valid())
        return ASN_INVALID_ENCODING;
    std::uint32_t n = cached_contents().remaining;
    std::uint32_t size = length_size(n);
    if (size == 1)
        return out.append(static_cast<unsigned char>(n));
    out.append(static_cast<unsigned char>(0x80 | (size - 1)));
    for (int shift = static_cast<int>(size - 2) * 8; shift >= 0; shift -= 8) {
        out.append(static_cast<unsigned char>(n >> shift));
    }
    return 0;
}

int PYXASNObject::set_optional(bool optional) {
    m_optional = optional;
    invalidate_encoding();
    // Whether the object is valid while absent has changed.
    notify_parent();
    return 0;
}

bool PYXASNObject::check_encode_flags() const {
    return true;
}

bool PYXASNObject::check_encode_flags(bool expected) const {
    return is_encoding_valid() == expected && check_encode_flags();
}

int PYXASNObject::display_state_flags(PYXASNBuffer& out, int indent) const {
    append_indent(out, indent);
    out.append("PYXASNObject");
    append_flag(out, "(valid=", is_valid(false));
    append_flag(out, ", present=", is_present());
    append_flag(out, ", optional=", is_optional());
    append_flag(out, ", defaultable=", is_defaultable());
    append_flag(out, ", enc_valid=", is_encoding_valid());
    out.append(")\n");
    return 0;
}

PYXASNRTTI PYXASNObject::getRTTI() const {
    return &PYXASNObject::isSameClass;
}

bool PYXASNObject::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNObject::isSameClass;
}

int PYXASNObject::set_preread(PYXASNPreReadHook fn) {
    if (fn || m_encoding.side())
        m_encoding.make_side().preread = fn;
    return 0;
}

int PYXASNObject::set_postread(PYXASNPostReadHook fn) {
    if (fn || m_encoding.side())
        m_encoding.make_side().postread = fn;
    return 0;
}

int PYXASNObject::compare(const PYXASNObject& a, const PYXASNObject& b) {
    PYXASNBuffer da(PYXASN_ORDINARY), db(PYXASN_ORDINARY);
    if (a.write(da) != 0 || b.write(db) != 0) {
        if (&a == &b)
            return 0;
        return std::less<const PYXASNObject*>()(&a, &b) ? -1 : 1;
    }
    return PYXASNCBuffer::compare(da, db);
}

// ---------------------------------------------------------------------------
// PYXASNPrimitive

PYXASNPrimitive::PYXASNPrimitive(PYXASNSecurityType t) : PYXASNObject(t) {
    m_primitivePermitted = true;
}

PYXASNPrimitive::~PYXASNPrimitive() {}

// ---------------------------------------------------------------------------
// PYXASNComposite

PYXASNComposite::PYXASNComposite(PYXASNSecurityType t)
    : PYXASNObject(t),
      m_count(0),
      m_invalidMembers(0),
      m_countedMembers(0),
      m_writtenLength(0) {
    m_emptyPermitted = true;
    m_countsValid = true;
    m_ownsElements = false;
    m_wrapper = false;
    m_childrenOut = false;
    m_linkKind = LINK_COMPOSITE;
    m_constructedPermitted = true;
    m_indefinitePermitted = true;
    m_generateConstructed = true;
}

PYXASNComposite::PYXASNComposite(unsigned int n, PYXASNSecurityType t) : PYXASNComposite(t) {
    if (n <= kInlineChildren)
        return;
    PYXASNObject** children = static_cast<PYXASNObject**>(pyx_malloc(n * sizeof(PYXASNObject*)));
    if (!children)
        throw PYXBadAlloc();
    set_children_array(children, n);
}

struct PYXASNComposite::ElementPool {
    struct Block {
        Block* next;
        void* align;
    };
    std::size_t size;
    Block* blocks;
    unsigned char* next;
    unsigned char* end;
    void* free;
    std::size_t blockSlots;

    explicit ElementPool(std::size_t slot)
        : size(slot), blocks(nullptr), next(nullptr), end(nullptr), free(nullptr), blockSlots(16) {}
    ~ElementPool() {
        while (blocks) {
            Block* b = blocks;
            blocks = b->next;
            pyx_free(b);
        }
    }
    void* take() {
        if (free) {
            void* p = free;
            std::memcpy(&free, p, sizeof free);
            return p;
        }
        if (next == end) {
            // Blocks double up to a few hundred elements.
            Block* b = static_cast<Block*>(pyx_malloc(sizeof(Block) + blockSlots * size));
            if (!b)
                throw PYXBadAlloc();
            b->next = blocks;
            blocks = b;
            next = reinterpret_cast<unsigned char*>(b + 1);
            end = next + blockSlots * size;
            if (blockSlots < 512)
                blockSlots *= 2;
        }
        void* p = next;
        next += size;
        return p;
    }
    void give(void* p) {
        std::memcpy(p, &free, sizeof free);
        free = p;
    }
};

PYXASNComposite::ElementPool* PYXASNComposite::element_pool() const {
    if (!m_childrenOut)
        return nullptr;
    ElementPool* pool;
    std::memcpy(&pool, &m_inlineChildren[0], sizeof pool);
    return pool;
}

void PYXASNComposite::set_element_pool(ElementPool* pool) {
    std::memcpy(&m_inlineChildren[0], &pool, sizeof pool);
}

unsigned int PYXASNComposite::children_capacity() const {
    if (!m_childrenOut)
        return kInlineChildren;
    std::uintptr_t capacity;
    std::memcpy(&capacity, &m_inlineChildren[1], sizeof capacity);
    return static_cast<unsigned int>(capacity);
}

void PYXASNComposite::set_children_array(PYXASNObject** children, unsigned int capacity) {
    static_assert(kInlineChildren >= 3, "the pool, the capacity and the array take three slots");
    // The inline slots now hold the element pool, none yet, the capacity and the array.
    if (!m_childrenOut)
        set_element_pool(nullptr);
    std::uintptr_t room = capacity;
    std::memcpy(&m_inlineChildren[1], &room, sizeof room);
    std::memcpy(&m_inlineChildren[kInlineChildren - 1], &children, sizeof children);
    m_childrenOut = true;
}

PYXASNComposite::~PYXASNComposite() {
    // Members of the derived class have left already; what is left lives on.
    for (unsigned int i = 0; i < m_count; ++i) {
        if (children()[i] && children()[i]->m_parent == this)
            children()[i]->m_parent = nullptr;
    }
    if (m_childrenOut) {
        // Every pooled element is gone: a list deletes its elements first.
        delete element_pool();
        pyx_free(children());
    }
}

int PYXASNComposite::write_direct(PYXASNBuffer& out) const {
    std::uint32_t mark = out.remaining;
    int r = write_type(out);
    if (r != 0) {
        out.set_length(mark);
        return r;
    }
    // The length field is sized by the last length written, or one byte.
    bool before = (m_encoding.state() & PYXASNEncodingCache::kWrittenDirect) != 0;
    std::uint32_t known = before ? m_writtenLength.load(std::memory_order_relaxed) : 0;
    std::uint32_t field = before ? length_size(known) : 1;
    reserve(out, field + known);
    std::uint32_t lengthAt = out.remaining;
    out.set_length(lengthAt + field);
    std::uint32_t contentsAt = out.remaining;
    r = encode_value(out);
    if (r != 0) {
        out.set_length(mark);
        return r;
    }
    std::uint32_t n = out.remaining - contentsAt;
    std::uint32_t size = length_size(n);
    if (size != field) {
        if (size > field)
            reserve(out, size - field);
        std::memmove(out.current + lengthAt + size, out.current + contentsAt, n);
        out.set_length(lengthAt + size + n);
    }
    unsigned char* p = out.current + lengthAt;
    if (size == 1) {
        p[0] = static_cast<unsigned char>(n);
    } else {
        p[0] = static_cast<unsigned char>(0x80 | (size - 1));
        for (std::uint32_t i = 1; i < size; ++i)
            p[i] = static_cast<unsigned char>(n >> (8 * (size - 1 - i)));
    }
    m_writtenLength.store(n, std::memory_order_relaxed);
    m_encoding.mark(PYXASNEncodingCache::kWrittenDirect);
    // The old copy, if any, is of no more use; one being made meanwhile by
    // another thread is left to it.
    if (m_encoding.side() && m_encoding.try_begin_fill()) {
        if (m_encoding.get_capacity() != 0)
            m_encoding.clear();
        m_encoding.end_fill(false);
    }
    return 0;
}

void PYXASNComposite::forget_child(PYXASNObject* c) {
    // Members go in the reverse order of their declaration, usually the last first.
    unsigned int i = m_count;
    while (i > 0 && children()[i - 1] != c) --i;
    if (i == 0)
        return;
    --i;
    std::memmove(children() + i, children() + i + 1, (m_count - i - 1) * sizeof(PYXASNObject*));
    --m_count;
    m_countsValid = false;
    if (m_linkKind == LINK_CHOICE) {
        int& selected = static_cast<PYXASNChoice*>(this)->m_selected;
        if (selected == static_cast<int>(i))
            selected = -1;
        else if (selected > static_cast<int>(i))
            --selected;
    }
    invalidate_encoding();
}

// Most composites have a few members and live in the slots inside the
// object; long lists grow by half, so that appending stays linear.
void PYXASNComposite::grow_children() {
    if (m_count < children_capacity())
        return;
    unsigned int capacity = std::max(m_count + 8, m_count + m_count / 2);
    void* p;
    if (!m_childrenOut) {
        p = pyx_malloc(capacity * sizeof(PYXASNObject*));
        if (p)
            std::memcpy(p, children(), m_count * sizeof(PYXASNObject*));
    } else {
        p = pyx_realloc(children(), capacity * sizeof(PYXASNObject*));
    }
    if (!p)
        throw PYXBadAlloc();
    set_children_array(static_cast<PYXASNObject**>(p), capacity);
}

PYXASNObject* PYXASNComposite::build_child(unsigned int) const {
    return nullptr;
}

void PYXASNComposite::reserve_unmade(unsigned int n, bool optional) {
    // Counted as fresh members would have been when registered: an optional
    // one is valid and absent, which counts nothing.
    for (unsigned int i = 0; i < n; ++i) {
        grow_children();
        children()[m_count++] = nullptr;
        if (m_countsValid && !optional)
            ++m_invalidMembers;
    }
}

bool PYXASNComposite::unmade_accepts(unsigned int, std::uint32_t, int) const {
    return false;
}

PYXASNObject* PYXASNComposite::place_unmade(unsigned int i, PYXASNObject* c, bool sensitive) const {
    c->m_parent = const_cast<PYXASNComposite*>(this);
    if (sensitive)
        c->set_secure(PYXASN_SENSITIVE);
    c->m_counted = true;
    c->m_countedValid = c->is_valid(false);
    c->m_countedPresent = c->is_present() || c->is_defaultable();
    // Made under const, perhaps by two threads at once: the first one placed stays.
    PYXASNObject* expected = nullptr;
    if (__atomic_compare_exchange_n(&children()[i], &expected, c, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        return c;
    c->m_parent = nullptr;
    return expected;
}

int PYXASNComposite::register_child(PYXASNObject* c) {
    grow_children();
    children()[m_count++] = c;
    adopt_child(c);
    return 0;
}

int PYXASNComposite::register_child_before(PYXASNObject* c) {
    grow_children();
    std::memmove(children() + 1, children(), m_count * sizeof(PYXASNObject*));
    children()[0] = c;
    ++m_count;
    adopt_child(c);
    return 0;
}

void PYXASNComposite::adopt_child(PYXASNObject* c) {
    c->m_parent = this;
    // Counted by an earlier parent, if any: not yet by this one.
    c->m_counted = false;
    if (m_secure == PYXASN_SENSITIVE)
        c->set_secure(PYXASN_SENSITIVE);
    // A new member changes the contents even when the state stays the same.
    invalidate_encoding();
    if (m_countsValid && m_linkKind == LINK_COMPOSITE) {
        // Counted just now: the rule needs no second look at the member.
        count_member(c);
        apply_counts();
        return;
    }
    if (m_countsValid)
        count_member(c);
    Notice& notice = t_state.notice;
    Notice saved = notice;
    notice = Notice{this, c};
    check_valid(false);
    notice = saved;
}

bool PYXASNComposite::get_empty_permitted() const {
    return m_emptyPermitted;
}

int PYXASNComposite::set_empty_permitted(bool permitted) {
    m_emptyPermitted = permitted;
    check_valid(false);
    return 0;
}

unsigned int PYXASNComposite::get_child_count() const {
    return m_count;
}

// Present exactly when every member is valid and at least one is present or
// defaultable, or empty values are permitted.
void PYXASNComposite::check_valid(bool check_children) {
    ThreadState& ts = t_state;
    PYXASNObject* changed = nullptr;
    if (ts.notice.to == this) {
        changed = ts.notice.from;
        ts.notice = Notice{};
    }
    // Under a deep check only a change of the state is written (checkOnly).
    if (m_count == 0 && !m_emptyPermitted) {
        if (m_present || !ts.checkOnly)
            invalidate_value(PYXASN_INVALIDATE_NOTIFY);
        return;
    }
    if (check_children) {
        for (unsigned int i = 0; i < m_count; ++i) {
            const PYXASNObject* c = made_child(i);
            if (c && !c->is_valid(true)) {
                if (m_present)
                    invalidate_value(PYXASN_INVALIDATE_NOTIFY);
                return;
            }
        }
    }
    if (ts.checkOnly &&
        !(changed && m_countsValid && changed->m_counted && changed->m_parent == this)) {
        unsigned int invalid, counted;
        count_members(invalid, counted);
        apply_counts(invalid, counted);
        return;
    }
    if (check_children) {
        // A deep check may change members without telling which: count anew.
        recount_members();
    } else if (changed && m_countsValid && changed->m_counted && changed->m_parent == this) {
        bool valid = changed->is_valid(false);
        bool present = changed->is_present() || changed->is_defaultable();
        if (valid != changed->m_countedValid) {
            m_invalidMembers += valid ? -1u : 1u;
            changed->m_countedValid = valid;
        }
        if (present != changed->m_countedPresent) {
            m_countedMembers += present ? 1u : -1u;
            changed->m_countedPresent = present;
        }
    } else {
        recount_members();
    }
    apply_counts();
}

void PYXASNComposite::count_member(PYXASNObject* c) {
    c->m_counted = true;
    c->m_countedValid = c->is_valid(false);
    c->m_countedPresent = c->is_present() || c->is_defaultable();
    if (!c->m_countedValid)
        ++m_invalidMembers;
    if (c->m_countedPresent)
        ++m_countedMembers;
}

void PYXASNComposite::recount_members() {
    m_invalidMembers = 0;
    m_countedMembers = 0;
    // An unmade member is an optional one still fresh: it counts nothing.
    for (unsigned int i = 0; i < m_count; ++i)
        if (children()[i])
            count_member(children()[i]);
    m_countsValid = true;
}

void PYXASNComposite::count_members(unsigned int& invalid, unsigned int& counted) const {
    invalid = 0;
    counted = 0;
    for (unsigned int i = 0; i < m_count; ++i) {
        const PYXASNObject* c = made_child(i);
        if (!c)
            continue;
        invalid += c->is_valid(false) ? 0u : 1u;
        counted += c->is_present() || c->is_defaultable() ? 1u : 0u;
    }
}

void PYXASNComposite::apply_counts() {
    apply_counts(m_invalidMembers, m_countedMembers);
}

void PYXASNComposite::apply_counts(unsigned int invalid, unsigned int counted) {
    if (invalid != 0 || (counted == 0 && !m_emptyPermitted)) {
        if (m_present)
            invalidate_value(PYXASN_INVALIDATE_NOTIFY);
        else if (m_wrapper)
            notify_parent();
        return;
    }
    if (!m_present)
        set_value_valid();
    else if (m_wrapper)
        notify_parent();
}

void PYXASNComposite::invalidate_value(PYXASNInvalidateType t) {
    if (t != PYXASN_INVALIDATE_NOTIFY) {
        // The members change without reporting it.
        m_countsValid = false;
        // This object's own reset below walks up once for all members.
        HoldInvalidation hold(*this);
        for (unsigned int i = 0; i < m_count; ++i) {
            PYXASNObject* c = children()[i];
            // An unmade member is fresh, and a leaf already reset holds
            // nothing: the drop of this object's encoding below covers the
            // one word it would send up.
            if (!c || (c->m_linkKind == LINK_PLAIN && !c->m_present && c->m_encoding.state() == 0))
                continue;
            c->invalidate_value(PYXASN_INVALIDATE_SELF);
        }
    }
    // A reset started by the parent needs no word back to it.
    PYXASNObject::invalidate_value(t == PYXASN_INVALIDATE_SELF ? PYXASN_INVALIDATE_SELF
                                                               : PYXASN_INVALIDATE_NOTIFY);
}

int PYXASNComposite::emptyi() {
    for (unsigned int i = 0; i < m_count; ++i) {
        if (!children()[i])
            continue;
        int r = children()[i]->emptyi();
        if (r != 0)
            return r;
    }
    return 0;
}

int PYXASNComposite::normalize() {
    for (unsigned int i = 0; i < m_count; ++i) {
        if (!children()[i])
            continue;
        int r = children()[i]->normalize();
        if (r != 0)
            return r;
    }
    return 0;
}

bool PYXASNComposite::is_valid(bool check_children) const {
    if (check_children) {
        CheckOnly only;
        for (unsigned int i = 0; i < m_count; ++i) {
            if (PYXASNObject* c = made_child(i))
                c->check_valid(true);
        }
        const_cast<PYXASNComposite*>(this)->check_valid(false);
    }
    return PYXASNObject::is_valid(check_children);
}

bool PYXASNComposite::check_encode_flags() const {
    if (!is_encoding_valid())
        return true;
    for (unsigned int i = 0; i < m_count; ++i) {
        const PYXASNObject* c = made_child(i);
        if (!c || (c->is_optional() && !c->is_present()))
            continue;
        if (!c->check_encode_flags(true))
            return false;
    }
    return true;
}

bool PYXASNComposite::check_encode_flags(bool expected) const {
    return is_encoding_valid() == expected && check_encode_flags();
}

int PYXASNComposite::display(PYXASNBuffer& out) const {
    out.append("COMPOSITE-OBJECT(tag=");
    out.append_int(static_cast<long>(m_tag));
    out.append(", class=");
    out.append_int(m_class);
    out.append(") {");
    for (unsigned int i = 0; i < m_count; ++i) {
        int r = get_child(i)->display(out);
        if (r != 0)
            return r;
    }
    return 0;
}

int PYXASNComposite::display_state_flags(PYXASNBuffer& out, int indent) const {
    PYXASNObject::display_state_flags(out, indent);
    for (unsigned int i = 0; i < m_count; ++i) {
        get_child(i)->display_state_flags(out, indent + 2);
    }
    return 0;
}

PYXASNCBuffer PYXASNComposite::contents_view(const PYXASNCBuffer& in, std::uint32_t length,
                                             bool indefinite) {
    PYXASNCBuffer contents(in);
    if (!indefinite)
        contents.remaining = length;
    return contents;
}

void PYXASNComposite::skip_contents(PYXASNCBuffer& in, const PYXASNCBuffer& contents,
                                    std::uint32_t length, bool indefinite) {
    if (indefinite) {
        restore(in, contents.current, contents.remaining);
    } else {
        advance(in, length);
    }
}

bool PYXASNComposite::contents_end(const PYXASNCBuffer& contents, bool indefinite) {
    if (contents.remaining == 0)
        return true;
    return indefinite && PYXASNCBuffer::check_EOC(contents);
}

int PYXASNComposite::decode_elements(PYXASNCBuffer& in, std::uint32_t length, ElementFactory make,
                                     std::size_t size) {
    empty();
    PYXASNCBuffer contents = contents_view(in, length, m_indefinite);
    while (!contents_end(contents, m_indefinite)) {
        // The first few elements have their own allocations: most lists are short.
        ElementPool* pool = element_pool();
        if (!pool && m_childrenOut) {
            pool = new ElementPool(size);
            set_element_pool(pool);
        }
        void* slot = pool && pool->size == size ? pool->take() : nullptr;
        PYXASNObject* e;
        try {
            e = make(slot, m_secure);
        } catch (...) {
            if (slot)
                pool->give(slot);
            throw;
        }
        e->m_pooled = slot != nullptr;
        unsigned char* before = contents.current;
        int r = e->read(contents);
        // An element that reads as absent would be tried on the same bytes for ever.
        if (r == 0 && contents.current == before)
            r = ASN_WRONG_TYPE;
        if (r != 0) {
            drop_element(e);
            return r;
        }

        // Registered without a state check per element: the driver marks the
        // list present once it is complete.
        grow_children();
        children()[m_count++] = e;
        m_countsValid = false;
        e->m_parent = this;
        e->m_counted = false;
        if (m_secure == PYXASN_SENSITIVE)
            e->set_secure(PYXASN_SENSITIVE);
    }
    // A decoded list seldom grows afterwards: its growth room goes.
    if (m_childrenOut && m_count > kInlineChildren && m_count < children_capacity()) {
        void* p = pyx_realloc(children(), m_count * sizeof(PYXASNObject*));
        if (p)
            set_children_array(static_cast<PYXASNObject**>(p), m_count);
    }
    skip_contents(in, contents, length, m_indefinite);
    return 0;
}

PYXASNObject* PYXASNComposite::add_element(PYXASNObject* e, bool first) {
    int r = first ? register_child_before(e) : register_child(e);
    if (r != 0) {
        delete e;
        return nullptr;
    }
    return e;
}

void PYXASNComposite::detach_members() {
    for (unsigned int i = 0; i < m_count; ++i) {
        PYXASNObject* c = children()[i];
        if (!c || c->m_parent != this)
            continue;
        c->m_parent = nullptr;
        // A list's own elements are detached when the list deletes them.
        if (!m_ownsElements && c->m_linkKind != LINK_PLAIN && c->m_linkKind != LINK_ANY)
            static_cast<PYXASNComposite*>(c)->detach_members();
    }
    // The members die before this base part: nothing here may look at them then.
    if (!m_ownsElements)
        m_count = 0;
}

int PYXASNComposite::delete_element(unsigned int i) {
    if (i >= m_count)
        return ASN_INVALID_PARAMETER;
    drop_element(children()[i]);
    std::memmove(children() + i, children() + i + 1, (m_count - i - 1) * sizeof(PYXASNObject*));
    --m_count;
    m_countsValid = false;
    invalidate_encoding();
    // The deleted element may have been the one that kept the list absent.
    check_valid(false);
    return 0;
}

void PYXASNComposite::drop_element(PYXASNObject* e) {
    e->m_parent = nullptr;
    if (e->m_linkKind != LINK_PLAIN && e->m_linkKind != LINK_ANY)
        static_cast<PYXASNComposite*>(e)->detach_members();
    if (!e->m_pooled) {
        delete e;
        return;
    }
    e->~PYXASNObject();
    element_pool()->give(e);
}

void PYXASNComposite::delete_elements() {
    for (unsigned int i = 0; i < m_count; ++i) drop_element(children()[i]);
    m_count = 0;
    m_countsValid = false;
}

void PYXASNComposite::init_wrapper(PYXASNObject& inner, int cls, std::uint32_t tag, bool implicit) {
    if (implicit && inner.is_polymorphic()) {
        throw PYXASNException(kSourceAsnbase, kLineImplicitPolymorphic, ASN_WRONG_TYPE,
                              "Attempted to implicitly tag polymorphic object");
    }
    m_class = cls;
    m_tag = tag;
    m_emptyPermitted = false;
    m_wrapper = true;
    register_child(&inner);
}

int PYXASNComposite::implicit_decode(PYXASNObject& inner, PYXASNCBuffer& in, std::uint32_t length) {
    // The member decodes the contents in the form the wrapper's identifier and
    // length announced.
    inner.m_constructed = m_constructed;
    inner.m_indefinite = m_indefinite;
    HoldInvalidation hold(*this);
    int r = inner.decode_value(in, length);
    if (r == 0)
        inner.set_value_valid();
    return r;
}

int PYXASNComposite::implicit_encode(const PYXASNObject& inner, PYXASNBuffer& out) {
    return inner.get_encoding(out);
}

// ---------------------------------------------------------------------------
// PYXASNSequence

PYXASNSequence::PYXASNSequence(PYXASNSecurityType t) : PYXASNComposite(t) {
    m_tag = 16;
}

PYXASNSequence::PYXASNSequence(unsigned int n, PYXASNSecurityType t) : PYXASNComposite(n, t) {
    m_tag = 16;
}

PYXASNSequence::~PYXASNSequence() {}

int PYXASNSequence::decode_value(PYXASNCBuffer& in, std::uint32_t length) {
    PYXASNCBuffer contents = contents_view(in, length, m_indefinite);
    // The read driver has dropped this object's encoding and its ancestors',
    // and sets this object's state when the element is complete: the members
    // are counted anew on the next change instead of one report per member.
    HoldInvalidation hold(*this);
    bool held = m_holdNotify;
    m_holdNotify = true;
    m_countsValid = false;
    for (unsigned int i = 0; i < m_count; ++i) {
        PYXASNObject* c = children()[i];
        if (!c) {
            // An optional member still unmade is made only for an element it takes.
            unsigned char* p = contents.current;
            std::uint32_t n = contents.remaining, tag, constructed, cls;
            if (contents_end(contents, m_indefinite) ||
                pyxasn_GetType(&p, &n, &tag, &constructed, &cls) != 0 ||
                !unmade_accepts(i, tag, static_cast<int>(cls)))
                continue;
            c = build_child(i);
        }
        int r = c->read(contents);
        if (r != 0) {
            m_holdNotify = held;
            return r;
        }
    }
    m_holdNotify = held;
    if (!m_indefinite && contents.remaining != 0)
        return ASN_UNCONSUMED_DATA;
    skip_contents(in, contents, length, m_indefinite);
    return 0;
}

int PYXASNSequence::encode_value(PYXASNBuffer& out) const {
    for (unsigned int i = 0; i < m_count; ++i) {
        // An unmade member is absent and optional: it writes nothing. Read
        // as place_unmade writes it: another thread may be making it now.
        const PYXASNObject* c = made_child(i);
        if (!c)
            continue;
        int r = c->write(out);
        if (r != 0)
            return r;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// PYXASNSorted and PYXASNSet

PYXASNSorted::PYXASNSorted(PYXASNSecurityType t) : PYXASNComposite(t), m_writeOrder(nullptr) {}

PYXASNSorted::PYXASNSorted(unsigned int n, PYXASNSecurityType t)
    : PYXASNComposite(n, t), m_writeOrder(nullptr) {}

PYXASNSorted::~PYXASNSorted() {
    pyx_free(m_writeOrder.load(std::memory_order_relaxed));
}

void PYXASNSorted::drop_write_order() const {
    if (PYXASNObject** order = m_writeOrder.load(std::memory_order_relaxed)) {
        m_writeOrder.store(nullptr, std::memory_order_relaxed);
        pyx_free(order);
    }
}

int PYXASNSorted::decode_value(PYXASNCBuffer& in, std::uint32_t length) {
    PYXASNCBuffer contents = contents_view(in, length, m_indefinite);
    std::vector<char> taken(m_count, 0);
    HoldInvalidation hold(*this);
    while (!contents_end(contents, m_indefinite)) {
        // The element goes to the first member that has not yet taken one and
        // that consumes it; a member that only reads as absent does not count.
        int last = 0;
        bool took = false;
        for (unsigned int i = 0; i < m_count && !took; ++i) {
            if (taken[i])
                continue;
            unsigned char* before = contents.current;
            int r = children()[i]->read(contents);
            if (r != 0) {
                last = r;
            } else if (contents.current != before) {
                taken[i] = 1;
                took = true;
            }
        }
        if (!took)
            return last != 0 ? last : ASN_WRONG_TYPE;
    }
    // Members that never saw an element have not reported their state yet.
    check_valid(false);
    if (!m_present)
        return ASN_ELEMENTS_MISSING;
    if (!m_indefinite && contents.remaining != 0)
        return ASN_UNCONSUMED_DATA;
    skip_contents(in, contents, length, m_indefinite);
    return 0;
}

int PYXASNSorted::encode_value(PYXASNBuffer& out) const {
    int r = sort_children();
    if (r != 0)
        return r;
    PYXASNObject* const* order = write_order();
    for (unsigned int i = 0; i < m_count; ++i) {
        r = order[i]->write(out);
        if (r != 0)
            return r;
    }
    return 0;
}

int PYXASNSorted::members_encode() const {
    for (unsigned int i = 0; i < m_count; ++i) {
        const PYXASNObject* c = children()[i];
        // An absent optional member writes nothing and has no encoding to offer.
        if (!(c->is_optional() && !c->is_present())) {
            int r = c->get_encoding();
            if (r != 0)
                return r;
        }
    }
    return 0;
}

int PYXASNSorted::sort_children() const {
    if (!is_present())
        return ASN_VALUE_NOT_SET;
    if (m_writeOrder.load(std::memory_order_acquire))
        return 0;
    // One member is in order already (most RDNs): its write says what
    // encoding it has, so nothing is made ahead of it.
    if (m_count <= 1)
        return 0;
    int r = members_encode();
    if (r != 0)
        return r;
    PYXASNObject** order = static_cast<PYXASNObject**>(pyx_malloc(m_count * sizeof(PYXASNObject*)));
    if (!order)
        throw PYXBadAlloc();
    std::memcpy(order, children(), m_count * sizeof(PYXASNObject*));
    // By the tag number each member writes (a CHOICE its alternative's, an ANY
    // its syntax object's); members with equal tags keep their registration order.
    std::stable_sort(order, order + m_count, [](const PYXASNObject* a, const PYXASNObject* b) {
        return written_tag(a) < written_tag(b);
    });
    // Sorted under const, perhaps by several threads: the first order made stays.
    PYXASNObject** none = nullptr;
    if (!m_writeOrder.compare_exchange_strong(none, order, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
        pyx_free(order);
    return 0;
}

void PYXASNSorted::invalidate_value(PYXASNInvalidateType t) {
    drop_write_order();
    PYXASNComposite::invalidate_value(t);
}

void PYXASNSorted::invalidate_encoding() const {
    // Members come, go and change their tags only through here.
    drop_write_order();
    PYXASNComposite::invalidate_encoding();
}

std::uint32_t PYXASNSorted::written_tag(const PYXASNObject* o) {
    for (;;) {
        if (o->m_linkKind == LINK_CHOICE) {
            int i = static_cast<const PYXASNChoice*>(o)->selected();
            if (i < 0)
                break;
            o = static_cast<const PYXASNChoice*>(o)->get_child(static_cast<unsigned int>(i));
        } else if (o->m_linkKind == LINK_ANY && static_cast<const PYXASNAny*>(o)->get_syntax()) {
            o = static_cast<const PYXASNAny*>(o)->get_syntax();
        } else {
            break;
        }
    }
    return o->element_tag();
}

PYXASNObject* PYXASNSorted::get_sorted(unsigned int i) const {
    if (sort_children() != 0 || i >= m_count || (m_count == 1 && members_encode() != 0))
        return nullptr;
    return write_order()[i];
}

PYXASNObject* const* PYXASNSorted::write_order() const {
    return m_count <= 1 ? children() : m_writeOrder.load(std::memory_order_acquire);
}

PYXASNSet::PYXASNSet(PYXASNSecurityType t) : PYXASNSorted(t) {
    m_tag = 17;
}

PYXASNSet::PYXASNSet(unsigned int n, PYXASNSecurityType t) : PYXASNSorted(n, t) {
    m_tag = 17;
}

PYXASNSet::~PYXASNSet() {}

// ---------------------------------------------------------------------------
// PYXASNChoice

PYXASNChoice::PYXASNChoice(PYXASNSecurityType t) : PYXASNComposite(t), m_selected(-1) {
    m_linkKind = LINK_CHOICE;
}

PYXASNChoice::PYXASNChoice(unsigned int n, PYXASNSecurityType t)
    : PYXASNComposite(n, t), m_selected(-1) {
    m_linkKind = LINK_CHOICE;
}

PYXASNChoice::~PYXASNChoice() {}

bool PYXASNChoice::unmade_accepts(unsigned int, std::uint32_t, int) const {
    return true;
}

int PYXASNChoice::set_tag_unchecked(std::uint32_t tag) {
    return PYXASNObject::set_tag(tag);
}

int PYXASNChoice::select(unsigned int i) {
    if (i >= m_count)
        return ASN_SELECTION_OUT_OF_RANGE;
    if (static_cast<int>(i) == m_selected)
        return 0;
    get_child(i);
    m_selected = static_cast<int>(i);
    invalidate_encoding();
    check_valid(true);
    return 0;
}

int PYXASNChoice::decode_value(PYXASNCBuffer&, std::uint32_t) {
    throw PYXASNException(kSourceAsnbase, kLineChoiceDecode, ASN_WRONG_TYPE,
                          "PYXASNChoice::decode_value() called");
}

int PYXASNChoice::encode_value(PYXASNBuffer&) const {
    throw PYXASNException(kSourceAsnbase, kLineChoiceEncode, ASN_WRONG_TYPE,
                          "PYXASNChoice::encode_value() called");
}

int PYXASNChoice::set_tag(std::uint32_t) {
    throw PYXASNException(kSourceAsnbase, kLineChoiceSetTag, ASN_WRONG_TYPE,
                          "PYXASNChoice::set_tag() called, can't change tag of ASN.1 CHOICE "
                          "object");
}

int PYXASNChoice::normalize() {
    return m_selected < 0 ? 0 : children()[m_selected]->normalize();
}

bool PYXASNChoice::is_encoding_valid() const {
    return m_selected >= 0 && children()[m_selected]->is_encoding_valid();
}

bool PYXASNChoice::is_polymorphic() const {
    return true;
}

int PYXASNChoice::read(PYXASNCBuffer& in) {
    if (m_encoding.side() && m_encoding.side()->preread)
        m_encoding.side()->preread(this, in);
    m_selected = -1;
    invalidate_value(PYXASN_INVALIDATE_ALL);
    int r = is_optional() || is_defaultable() ? 0 : ASN_WRONG_TYPE;
    HoldInvalidation hold(*this);
    bool peeked = false, typed = false;
    std::uint32_t tag = 0, cls = 0;
    for (unsigned int i = 0; i < m_count; ++i) {
        if (!children()[i]) {
            // A fresh member that cannot take the element would leave no trace.
            if (!peeked) {
                unsigned char* p = in.current;
                std::uint32_t n = in.remaining, constructed;
                typed = pyxasn_GetType(&p, &n, &tag, &constructed, &cls) == 0;
                peeked = true;
            }
            if (!typed || !unmade_accepts(i, tag, static_cast<int>(cls)))
                continue;
            build_child(i);
        }
        if (children()[i]->read(in) == 0) {
            m_selected = static_cast<int>(i);
            set_value_valid();
            r = 0;
            break;
        }
    }
    if (m_encoding.side() && m_encoding.side()->postread)
        m_encoding.side()->postread(this, in, r);
    return r;
}

int PYXASNChoice::write(PYXASNBuffer& out) const {
    if (is_optional() && !is_present())
        return 0;
    if (is_defaultable() && is_default_value())
        return 0;
    if (m_selected < 0)
        return ASN_NO_SELECTION;
    return children()[m_selected]->write(out);
}

bool PYXASNChoice::check_encode_flags() const {
    if (m_selected < 0)
        return false;
    if (!is_encoding_valid())
        return true;
    return children()[m_selected]->check_encode_flags();
}

int PYXASNChoice::display_state_flags(PYXASNBuffer& out, int indent) const {
    PYXASNObject::display_state_flags(out, indent);
    for (unsigned int i = 0; i < m_count; ++i) {
        if (static_cast<int>(i) == m_selected) {
            append_indent(out, indent + 1);
            out.append("SELECTED:\n");
        }
        get_child(i)->display_state_flags(out, indent + 2);
    }
    return 0;
}

void PYXASNChoice::check_valid(bool check_children) {
    if (m_selected < 0)
        return;
    if (children()[m_selected]->is_valid(check_children)) {
        if (!m_present)
            set_value_valid();
    } else if (m_present) {
        invalidate_value(PYXASN_INVALIDATE_NOTIFY);
    }
}

int PYXASNChoice::get_encoding() const {
    if (!is_present() && is_defaultable())
        return PYXASNObject::get_encoding();
    if (m_selected < 0)
        return ASN_NO_SELECTION;
    return children()[m_selected]->get_encoding();
}

int PYXASNChoice::get_encoding(PYXASNBuffer& out) const {
    if (!is_present() && is_defaultable())
        return PYXASNObject::get_encoding(out);
    if (m_selected < 0)
        return ASN_NO_SELECTION;
    return children()[m_selected]->get_encoding(out);
}

// ---------------------------------------------------------------------------
// PYXASNAny

PYXASNAny::PYXASNAny(PYXASNSecurityType t)
    : PYXASNObject(t), m_syntax(nullptr), m_preparse(nullptr), m_preencode(nullptr) {
    m_linkKind = LINK_ANY;
    m_primitivePermitted = true;
    m_constructedPermitted = true;
}

PYXASNAny::~PYXASNAny() {
    if (m_syntax && m_syntax->m_parent == this)
        m_syntax->m_parent = nullptr;
}

void PYXASNAny::forget_syntax() {
    m_syntax = nullptr;
    m_present = false;
    m_encoding.clear();
    invalidate_encoding();
}

int PYXASNAny::set_syntax(PYXASNObject* s) {
    if (m_syntax) {
        if (m_syntax->m_parent == this)
            m_syntax->m_parent = nullptr;
        m_syntax->invalidate_value(PYXASN_INVALIDATE_ALL);
    }
    m_syntax = s;
    invalidate_encoding();
    if (s)
        s->m_parent = this;
    check_valid(false);
    if (s && m_secure == PYXASN_SENSITIVE)
        s->set_secure(PYXASN_SENSITIVE);
    return 0;
}

int PYXASNAny::set_preparse(PYXASNAnyCallback fn) {
    m_preparse = fn;
    return 0;
}

int PYXASNAny::set_preencode(PYXASNAnyCallback fn) {
    m_preencode = fn;
    return 0;
}

int PYXASNAny::get_value(unsigned char*& bytes, std::uint32_t& n) const {
    if (m_syntax)
        return ASN_SPECIFIC_SYNTAX_ESTABLISHED;
    if (!is_present()) {
        if (!is_defaultable() || !default_object())
            return ASN_VALUE_NOT_SET;
        return static_cast<const PYXASNAny*>(default_object())->get_value(bytes, n);
    }
    bytes = m_encoding.view().current;
    n = m_encoding.size();
    return 0;
}

int PYXASNAny::set_value(const unsigned char* bytes, std::uint32_t n) {
    if (m_syntax)
        return ASN_SPECIFIC_SYNTAX_ESTABLISHED;
    invalidate_value(PYXASN_INVALIDATE_ALL);
    m_encoding.clear();
    if (n != 0)
        m_encoding.append(bytes, n);
    set_value_valid();
    return 0;
}

int PYXASNAny::decode_value(PYXASNCBuffer& in, std::uint32_t length) {
    if (m_syntax)
        return ASN_SPECIFIC_SYNTAX_ESTABLISHED;
    m_encoding.clear();
    if (length != 0)
        m_encoding.append(in.current, length);
    advance(in, length);
    return 0;
}

int PYXASNAny::encode_value(PYXASNBuffer& out) const {
    if (m_syntax)
        return ASN_SPECIFIC_SYNTAX_ESTABLISHED;
    return out.append(m_encoding.view());
}

void PYXASNAny::set_secure(PYXASNSecurityType t) {
    PYXASNObject::set_secure(t);
    if (t == PYXASN_SENSITIVE && m_syntax)
        m_syntax->set_secure(PYXASN_SENSITIVE);
}

namespace {

// Identifier 00 with a length of zero in any form: an end-of-contents, or
// what would be written back as one, so never a value.
bool reads_as_EOC(const PYXASNCBuffer& in) {
    if (PYXASNCBuffer::check_EOC(in))
        return true;
    if (in.remaining < 3 || in.current[0] != 0x00 || in.current[1] <= 0x80)
        return false;
    std::uint32_t n = in.current[1] & 0x7F;
    if (n > 4 || in.remaining < 2 + n)
        return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (in.current[2 + i] != 0)
            return false;
    }
    return true;
}

}  // namespace

int PYXASNAny::read(PYXASNCBuffer& in) {
    unsigned char* pos = in.current;
    std::uint32_t remaining = in.remaining;
    if (m_encoding.side() && m_encoding.side()->preread)
        m_encoding.side()->preread(this, in);
    if (m_preparse) {
        int r = m_preparse(this);
        if (r != 0)
            return r;
    }
    int r;
    if (m_syntax) {
        r = m_syntax->read(in);
    } else if (reads_as_EOC(in)) {
        // An end-of-contents closes the enclosing contents and is no value:
        // it reads as an identifier that does not match.
        invalidate_value(PYXASN_INVALIDATE_ALL);
        m_constructed = false;
        m_indefinite = false;
        r = is_optional() || is_defaultable() ? 0 : ASN_WRONG_TYPE;
    } else {
        invalidate_value(PYXASN_INVALIDATE_ALL);
        m_constructed = false;
        m_indefinite = false;
        r = read_element(in, pos, remaining);
        // Written back in the form it was read.
        if (r == 0 && m_present)
            m_generateConstructed = m_constructed;
    }
    if (m_encoding.side() && m_encoding.side()->postread)
        m_encoding.side()->postread(this, in, r);
    return r;
}

int PYXASNAny::write(PYXASNBuffer& out) const {
    if (m_preencode) {
        int r = m_preencode(const_cast<PYXASNAny*>(this));
        if (r != 0)
            return r;
    }
    if (m_syntax)
        return m_syntax->write(out);
    return PYXASNObject::write(out);
}

void PYXASNAny::check_valid(bool) {
    if (!m_syntax)
        return;
    if (m_syntax->is_valid(false)) {
        if (!m_present)
            set_value_valid();
    } else if (m_present) {
        // The syntax object keeps what it holds; only the proxy goes absent.
        PYXASNObject::invalidate_value(PYXASN_INVALIDATE_ALL);
    }
}

void PYXASNAny::invalidate_value(PYXASNInvalidateType t) {
    if (t != PYXASN_INVALIDATE_NOTIFY && m_syntax) {
        m_syntax->invalidate_value(PYXASN_INVALIDATE_SELF);
    }
    PYXASNObject::invalidate_value(t);
}

bool PYXASNAny::check_type(std::uint32_t, int) const {
    return true;
}

// The raw contents are kept where every type keeps its cached contents, so a
// present value needs no encoding step.
int PYXASNAny::get_encoding() const {
    if (m_syntax)
        return m_syntax->get_encoding();
    if (!is_present())
        return PYXASNObject::get_encoding();
    m_encoding.mark_alone(PYXASNEncodingCache::kValid);
    return 0;
}

int PYXASNAny::get_encoding(PYXASNBuffer& out) const {
    return m_syntax ? m_syntax->get_encoding(out) : PYXASNObject::get_encoding(out);
}
