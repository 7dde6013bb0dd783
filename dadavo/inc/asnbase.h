// The ASN.1 object model: the base of every ASN.1 type with the BER read
// driver and the DER write driver, and the constructed bases and templates
// (SEQUENCE, SET, SEQUENCE OF, SET OF, the tag wrappers, CHOICE, ANY).
//
// A type is a schema object: its members are registered children, decoding
// and encoding are done by the drivers here, and the contents octets of every
// value are cached until the value or anything inside it changes. Failures are
// int results (0 or an ASN error code); only misuse throws.
#ifndef ASNBASE_H
#define ASNBASE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "asnbuffer.h"
#include "pyxexport.h"

class PYXASNObject;
class PYXASNAny;

// 0: reset this object only; 1: reset it and tell the parent, children left
// alone; 2: reset it and its children, and tell the parent.
enum PYXASNInvalidateType : unsigned {
    PYXASN_INVALIDATE_SELF = 0,
    PYXASN_INVALIDATE_NOTIFY = 1,
    PYXASN_INVALIDATE_ALL = 2
};

// The class test: every class that needs an exact test answers the address of
// its own static isSameClass from getRTTI.
typedef bool (*PYXASNRTTI)(const PYXASNObject&);

typedef void (*PYXASNPreReadHook)(PYXASNObject*, PYXASNCBuffer&);
typedef void (*PYXASNPostReadHook)(PYXASNObject*, PYXASNCBuffer&, int result);

// The cached contents octets of one object, and beside them the rarely set
// parts of the object: its default value and read hooks. All of it is made on
// first use, so a decoded node that is never written costs a pointer.
//
// An object used through const from several threads at once fills its cache
// once: the state of the cached contents lives in the low bits of the side's
// address, one word that const operations only ever add to, and the side
// itself is published by whichever thread makes it first.
class PYX_EXPORT PYXASNEncodingCache {
public:
    struct alignas(16) Side {
        PYXASNBuffer buffer;
        // Made on first use by some types, under const.
        std::atomic<PYXASNObject*> defaultValue{nullptr};
        PYXASNPreReadHook preread = nullptr;
        PYXASNPostReadHook postread = nullptr;
        // Members a type makes on first use and keeps here, out of every
        // node's way (a time's alternatives).
        std::atomic<void*> members{nullptr};
        explicit Side(PYXASNSecurityType t) : buffer(t) {}
    };

    enum : std::uintptr_t {
        // One thread is encoding into the buffer; the others wait for it.
        kFilling = 1,
        // The cached contents match the value.
        kValid = 2,
        // The valid contents are the value bytes themselves, not the buffer.
        kIsValue = 4,
        // A composite written in place without keeping a copy.
        kWrittenDirect = 8,
        kStateBits = 15
    };

    explicit PYXASNEncodingCache(PYXASNSecurityType t);
    ~PYXASNEncodingCache();
    PYXASNEncodingCache(const PYXASNEncodingCache&) = delete;
    PYXASNEncodingCache& operator=(const PYXASNEncodingCache&) = delete;

    Side* side() const {
        return reinterpret_cast<Side*>(m_word.load(std::memory_order_acquire) & ~kStateBits);
    }
    Side& make_side() const {
        Side* s = side();
        return s ? *s : make();
    }
    PYXASNBuffer& buffer() const { return make_side().buffer; }
    // The cached bytes; an empty view while there is no buffer.
    const PYXASNCBuffer& view() const;
    operator const PYXASNCBuffer&() const { return view(); }
    std::uint32_t size() const {
        Side* s = side();
        return s ? s->buffer.remaining : 0;
    }
    int clear() {
        Side* s = side();
        return s ? s->buffer.clear() : 0;
    }
    std::uint32_t get_capacity() const {
        Side* s = side();
        return s ? s->buffer.get_capacity() : 0;
    }
    int append(const unsigned char* p, std::uint32_t n) { return buffer().append(p, n); }
    void set_security_type(PYXASNSecurityType t);

    std::uintptr_t state() const { return m_word.load(std::memory_order_acquire) & kStateBits; }
    bool valid() const { return (state() & kValid) != 0; }
    // A change of the value: only its owner makes one, with no reader about.
    void reset_state() const {
        m_word.store(m_word.load(std::memory_order_relaxed) & ~kStateBits,
                     std::memory_order_relaxed);
    }
    // Adds state that needs no buffer; the same from every thread that adds it.
    void mark(std::uintptr_t bits) const {
        if ((m_word.load(std::memory_order_relaxed) & bits) != bits)
            m_word.fetch_or(bits, std::memory_order_release);
    }
    // mark for a leaf that holds its contents already (its value bytes, an
    // ANY's raw contents): no other const call changes its word, so threads
    // that race here store the same value and the locked instruction can be
    // spared.
    void mark_alone(std::uintptr_t bits) const {
        std::uintptr_t w = m_word.load(std::memory_order_relaxed);
        if ((w & bits) != bits)
            m_word.store(w | bits, std::memory_order_release);
    }
    // The right to fill the buffer: false when another thread has filled it
    // meanwhile (the caller waits for that). end_fill publishes the contents
    // or, after a failure, gives the right back.
    bool begin_fill() const;
    // As begin_fill, but false at once when the buffer is valid or busy.
    bool try_begin_fill() const;
    void end_fill(bool filled) const;

private:
    Side& make() const;
    mutable std::atomic<std::uintptr_t> m_word;
};

class PYX_EXPORT PYXASNObject {
public:
    explicit PYXASNObject(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNObject(const PYXASNObject&) = delete;
    PYXASNObject& operator=(const PYXASNObject&) = delete;

    // Contents octets: decode length bytes from the view (0 for indefinite
    // contents, which end before the end-of-contents pair), and append them.
    virtual int decode_value(PYXASNCBuffer& in, std::uint32_t length) = 0;
    virtual int encode_value(PYXASNBuffer& out) const = 0;

protected:
    virtual void check_valid(bool check_children);
    virtual void invalidate_encoding() const;
    virtual void invalidate_value(PYXASNInvalidateType t);
    virtual void set_value_valid();
    virtual bool check_type(std::uint32_t tag, int cls) const;
    virtual int set_default_value(PYXASNObject* d);
    virtual int get_encoding() const;
    virtual int get_encoding(PYXASNBuffer& out) const;
    virtual int emptyi();
    // The tag this object's element is written with, for the order of a SET.
    virtual std::uint32_t element_tag() const;

public:
    virtual unsigned int get_child_count() const;
    virtual bool encoding_primitive_permitted() const;
    virtual bool encoding_constructed_permitted() const;
    virtual bool encoding_indefinite_permitted() const;
    virtual bool is_constructed() const;
    virtual bool is_indefinite_length() const;
    virtual bool is_polymorphic() const;
    virtual bool should_generate_constructed() const;
    virtual int set_class(int cls);
    virtual int set_tag(std::uint32_t tag);
    virtual int display(PYXASNBuffer& out) const;
    virtual int empty();
    virtual int normalize();
    virtual bool is_optional() const;
    virtual bool is_defaultable() const;
    virtual bool is_encoding_valid() const;
    virtual const PYXASNObject* get_default_value() const;
    virtual bool is_default_value() const;
    virtual bool is_valid(bool check_children) const;
    virtual bool is_present() const;
    virtual ~PYXASNObject();
    virtual void set_secure(PYXASNSecurityType t);
    virtual int read(PYXASNCBuffer& in);
    virtual int write(PYXASNBuffer& out) const;
    virtual int set_optional(bool optional);
    virtual bool check_encode_flags() const;
    virtual bool check_encode_flags(bool expected) const;
    virtual int display_state_flags(PYXASNBuffer& out, int indent) const;
    virtual PYXASNRTTI getRTTI() const;

    PYXASNObject* get_parent() const { return m_parent; }
    int get_class() const { return m_class; }
    std::uint32_t get_tag() const { return m_tag; }
    PYXASNSecurityType get_secure() const { return m_secure; }
    int set_preread(PYXASNPreReadHook fn);
    int set_postread(PYXASNPostReadHook fn);

    // Keeps the contents octets of the value as it is now, so that later
    // writes copy them instead of walking the members; any change drops them.
    // For an object read often and changed seldom (a certificate under path
    // checks); const, and safe from many threads like every write.
    int keep_encoding() const { return get_encoding(); }
    // The contents octets kept, while they still match the value; an empty
    // view otherwise. Valid until the value changes.
    PYXASNCBuffer kept_contents() const {
        return m_encoding.valid() ? cached_contents() : PYXASNCBuffer();
    }

    // DER order: the shorter encoding first, then byte by byte; objects that
    // cannot be written are ordered by address.
    static int compare(const PYXASNObject& a, const PYXASNObject& b);
    static bool isSameClass(const PYXASNObject& o);

protected:
    void set_parent(PYXASNObject* p) { m_parent = p; }
    // Lets the parent recompute its state after this object's state changed.
    void notify_parent();
    int write_type(PYXASNBuffer& out) const;
    // The cached contents octets: the cache buffer, or for a leaf whose
    // contents are its value bytes, those bytes.
    PYXASNCBuffer cached_contents() const {
        return (m_encoding.state() & PYXASNEncodingCache::kIsValue)
                   ? value_contents()
                   : PYXASNCBuffer(m_encoding.view());
    }
    // Whether the cached contents match the value.
    bool cache_valid() const { return m_encoding.valid(); }
    virtual PYXASNCBuffer value_contents() const;
    int write_length(PYXASNBuffer& out) const;

    // What this object is to the objects that link to it as their parent.
    enum LinkKind : unsigned char { LINK_PLAIN, LINK_COMPOSITE, LINK_CHOICE, LINK_ANY };

    // Steps of the read driver after the reset and the pre-read hook; the ANY
    // shares them. On failure the view goes back to (pos, remaining).
    int read_element(PYXASNCBuffer& in, unsigned char* pos, std::uint32_t remaining);

    // While one is held, a change below this object stops dropping encodings
    // here: the holder has dropped those of this object and its ancestors.
    class PYX_EXPORT HoldInvalidation {
    public:
        explicit HoldInvalidation(const PYXASNObject& o);
        ~HoldInvalidation();
        HoldInvalidation(const HoldInvalidation&) = delete;
        HoldInvalidation& operator=(const HoldInvalidation&) = delete;

    private:
        const PYXASNObject& m_object;
        bool m_previous;
    };

    mutable PYXASNEncodingCache m_encoding;
    PYXASNObject* m_parent;
    PYXASNObject* default_object() const {
        PYXASNEncodingCache::Side* s = m_encoding.side();
        return s ? s->defaultValue.load(std::memory_order_acquire) : nullptr;
    }
    std::uint32_t m_tag;
    // The state flags, packed: every node of a decoded document carries them.
    int m_class : 3;
    PYXASNSecurityType m_secure : 2;
    bool m_optional : 1;
    bool m_defaultable : 1;
    bool m_present : 1;
    bool m_constructed : 1;
    bool m_indefinite : 1;
    bool m_generateConstructed : 1;
    bool m_primitivePermitted : 1;
    bool m_constructedPermitted : 1;
    bool m_indefinitePermitted : 1;
    // Set and read only by changes of the value.
    mutable bool m_holdInvalidation : 1;
    // This object's state as its parent composite last counted it, and
    // whether that parent counted it at all.
    bool m_counted : 1;
    bool m_countedValid : 1;
    bool m_countedPresent : 1;
    LinkKind m_linkKind : 2;
    // While a SEQUENCE decodes its members it counts them once at the end.
    bool m_holdNotify : 1;
    // An element that lives in its list's pool.
    bool m_pooled : 1;
    // Composite state, here in the shared flag word so that a CHOICE's
    // selection fits beside the composite's members.
    bool m_emptyPermitted : 1;
    bool m_countsValid : 1;
    // The children are elements this list made and deletes.
    bool m_ownsElements : 1;
    // A tag wrapper answers presence questions from its member, so its parent
    // hears of every change of the member.
    bool m_wrapper : 1;
    // A composite's children have moved to an array of their own.
    bool m_childrenOut : 1;

private:
    // A going object drops its parent's link to it.
    void release_parent_link();

    friend class PYXASNComposite;
    friend class PYXASNSorted;
    friend class PYXASNChoice;
    friend class PYXASNAny;
    friend class PYXASNTime;
};

class PYX_EXPORT PYXASNPrimitive : public PYXASNObject {
public:
    explicit PYXASNPrimitive(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPrimitive() override;

protected:
    // get_encoding of a leaf that may cache its value bytes as its contents.
    int value_bytes_encoding() const;
};

class PYX_EXPORT PYXASNComposite : public PYXASNObject {
public:
    explicit PYXASNComposite(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNComposite(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNComposite() override;

    virtual int register_child(PYXASNObject* c);
    virtual int register_child_before(PYXASNObject* c);
    virtual bool get_empty_permitted() const;
    virtual int set_empty_permitted(bool permitted);

    unsigned int get_child_count() const override;
    int display(PYXASNBuffer& out) const override;
    int normalize() override;
    bool is_valid(bool check_children) const override;
    bool check_encode_flags() const override;
    bool check_encode_flags(bool expected) const override;
    int display_state_flags(PYXASNBuffer& out, int indent) const override;

    PYXASNObject* get_child(unsigned int i) const {
        if (i >= m_count)
            return nullptr;
        PYXASNObject* c = made_child(i);
        return c ? c : build_child(i);
    }
    PYXASNObject* operator[](unsigned int i) const { return get_child(i); }

protected:
    void check_valid(bool check_children) override;
    void invalidate_value(PYXASNInvalidateType t) override;
    int emptyi() override;

    // The bodies shared by every SEQUENCE OF and SET OF instance.
    // Makes an element in the memory given, or on the heap when that is null.
    typedef PYXASNObject* (*ElementFactory)(void* slot, PYXASNSecurityType);
    int decode_elements(PYXASNCBuffer& in, std::uint32_t length, ElementFactory make,
                        std::size_t size);
    PYXASNObject* add_element(PYXASNObject* e, bool first);
    int delete_element(unsigned int i);
    void delete_elements();

    // The bodies shared by every tag wrapper instance.
    void init_wrapper(PYXASNObject& inner, int cls, std::uint32_t tag, bool implicit);
    int implicit_decode(PYXASNObject& inner, PYXASNCBuffer& in, std::uint32_t length);
    static int implicit_encode(const PYXASNObject& inner, PYXASNBuffer& out);

    // A window on the contents of a constructed value, and the step past them.
    static PYXASNCBuffer contents_view(const PYXASNCBuffer& in, std::uint32_t length,
                                       bool indefinite);
    static void skip_contents(PYXASNCBuffer& in, const PYXASNCBuffer& contents,
                              std::uint32_t length, bool indefinite);
    static bool contents_end(const PYXASNCBuffer& contents, bool indefinite);

    static const unsigned int kInlineChildren = 3;

    // A type may leave a member unmade while it is fresh (its slot holds
    // null): it makes it here when the member is first asked for.
    virtual PYXASNObject* build_child(unsigned int i) const;
    // Slots for n members that the type makes when they are asked for; a
    // SEQUENCE leaves only optional ones unmade, and makes one while reading
    // only for an element that unmade_accepts.
    void reserve_unmade(unsigned int n, bool optional = false);
    // Whether a member still unmade would take an element of this type.
    virtual bool unmade_accepts(unsigned int i, std::uint32_t tag, int cls) const;
    // Links c, made fresh, into slot i as if it had been a member from the
    // start: nothing the parent shows changes. Returns the member of slot i:
    // c, or the one another thread placed first (c is then left unlinked for
    // the caller to dispose of).
    PYXASNObject* place_unmade(unsigned int i, PYXASNObject* c, bool sensitive) const;
    // Member i, or null while it is unmade; safe beside place_unmade.
    PYXASNObject* made_child(unsigned int i) const {
        return __atomic_load_n(&children()[i], __ATOMIC_ACQUIRE);
    }
    // The inline slots, or once the children have moved out, the array whose
    // address the last inline slot keeps.
    PYXASNObject** children() const {
        PYXASNObject** c = const_cast<PYXASNObject**>(m_inlineChildren);
        if (m_childrenOut)
            std::memcpy(&c, &m_inlineChildren[kInlineChildren - 1], sizeof c);
        return c;
    }

    // The presence rule over the members, kept as counts so that one member's
    // change costs no pass over all of them.
    void count_member(PYXASNObject* c);
    void recount_members();
    void apply_counts();
    void apply_counts(unsigned int invalid, unsigned int counted);
    // The counts over the members as they are now, kept nowhere.
    void count_members(unsigned int& invalid, unsigned int& counted) const;

    // The members while they fit; once they have moved to an array of their
    // own, the list's element pool, the array's capacity and the array.
    PYXASNObject* m_inlineChildren[kInlineChildren];
    unsigned int m_count;
    unsigned int m_invalidMembers;
    unsigned int m_countedMembers;
    // The length of the contents last written in place: a hint for the next
    // write, which any thread may leave.
    mutable std::atomic<std::uint32_t> m_writtenLength;

private:
    void grow_children();
    // Makes c, already placed among the children, a member of this value.
    void adopt_child(PYXASNObject* c);
    // c goes: it leaves the children (and a CHOICE's selection).
    void forget_child(PYXASNObject* c);
    // The element with the contents encoded into out in place.
    int write_direct(PYXASNBuffer& out) const;
    // Before this object is deleted: every link into it is dropped at once,
    // so that its members go without reporting to it one by one.
    void detach_members();
    void drop_element(PYXASNObject* e);
    // Long lists keep their decoded elements in blocks of many: one
    // allocation for many elements, and freed together. Its pointer lives in
    // the first inline slot once the children have moved out of the object.
    struct ElementPool;
    ElementPool* element_pool() const;
    void set_element_pool(ElementPool* pool);
    unsigned int children_capacity() const;
    // Moves the children to the array given, of that capacity.
    void set_children_array(PYXASNObject** children, unsigned int capacity);

    friend class PYXASNObject;
};

class PYX_EXPORT PYXASNSequence : public PYXASNComposite {
public:
    explicit PYXASNSequence(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNSequence(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSequence() override;

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
};

// A SET: members are matched in any order on input and written in the order
// of their tag numbers.
class PYX_EXPORT PYXASNSorted : public PYXASNComposite {
public:
    explicit PYXASNSorted(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNSorted(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSorted() override;

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;

protected:
    virtual int sort_children() const;
    void invalidate_value(PYXASNInvalidateType t) override;
    void invalidate_encoding() const override;
    PYXASNObject* get_sorted(unsigned int i) const;
    // The members in write order, once sort_children has succeeded.
    PYXASNObject* const* write_order() const;
    // 0 when every member that writes has its encoding.
    int members_encode() const;
    static std::uint32_t written_tag(const PYXASNObject* o);
    // A change drops the order.
    void drop_write_order() const;

    // The children in write order, published once by the first sort; null
    // while there is none.
    mutable std::atomic<PYXASNObject**> m_writeOrder;
};

class PYX_EXPORT PYXASNSet : public PYXASNSorted {
public:
    explicit PYXASNSet(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNSet(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSet() override;
};

// SEQUENCE OF T: the elements are children that the list creates and owns.
template <class T>
class PYXASNSequenceOf : public PYXASNSequence {
public:
    explicit PYXASNSequenceOf(PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNSequence(t) {
        m_ownsElements = true;
        set_value_valid();
    }
    PYXASNSequenceOf(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY)
        : PYXASNSequence(n, t) {
        m_ownsElements = true;
        set_value_valid();
    }
    ~PYXASNSequenceOf() override { delete_elements(); }

    virtual int delete_child(unsigned int i) { return delete_element(i); }
    virtual T* add_child() { return static_cast<T*>(add_element(new T(m_secure), false)); }
    virtual T* add_child_before() { return static_cast<T*>(add_element(new T(m_secure), true)); }

    T* get_child(unsigned int i) const { return static_cast<T*>(PYXASNComposite::get_child(i)); }
    T* operator[](unsigned int i) const { return get_child(i); }

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override {
        return decode_elements(in, length, &make, sizeof(T));
    }
    // An optional list counts as absent while it is empty.
    int set_optional(bool optional) override {
        PYXASNObject::set_optional(optional);
        if (optional)
            set_empty_permitted(false);
        return 0;
    }

protected:
    int emptyi() override {
        delete_elements();
        return 0;
    }

private:
    static PYXASNObject* make(void* slot, PYXASNSecurityType t) {
        return slot ? new (slot) T(t) : new T(t);
    }
};

// SET OF T: as SEQUENCE OF, written in insertion order (the elements share a tag).
template <class T>
class PYXASNSetOf : public PYXASNSet {
public:
    explicit PYXASNSetOf(PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNSet(t) {
        m_ownsElements = true;
        set_value_valid();
    }
    PYXASNSetOf(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNSet(n, t) {
        m_ownsElements = true;
        set_value_valid();
    }
    ~PYXASNSetOf() override { delete_elements(); }

    virtual int delete_child(unsigned int i) { return delete_element(i); }
    virtual T* add_child() { return static_cast<T*>(add_element(new T(m_secure), false)); }
    virtual T* add_child_before() { return static_cast<T*>(add_element(new T(m_secure), true)); }

    T* get_child(unsigned int i) const { return static_cast<T*>(PYXASNComposite::get_child(i)); }
    T* operator[](unsigned int i) const { return get_child(i); }
    T* get_child_sorted(unsigned int i) const { return static_cast<T*>(get_sorted(i)); }

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override {
        return decode_elements(in, length, &make, sizeof(T));
    }

protected:
    int emptyi() override {
        delete_elements();
        return 0;
    }

private:
    static PYXASNObject* make(void* slot, PYXASNSecurityType t) {
        return slot ? new (slot) T(t) : new T(t);
    }
};

// [tag] EXPLICIT T: the wrapper's identifier and length enclose the inner
// object's complete element.
template <class T, int cls, std::uint32_t tag>
class PYXASNExplicit : public PYXASNSequence {
public:
    T inner;

    explicit PYXASNExplicit(PYXASNSecurityType t = PYXASN_ORDINARY)
        : PYXASNSequence(t), inner(PYXASN_ORDINARY) {
        init_wrapper(inner, cls, tag, false);
    }
    ~PYXASNExplicit() override {}

    unsigned int get_child_count() const override { return inner.get_child_count(); }
    bool is_optional() const override { return inner.is_optional(); }
    bool is_defaultable() const override { return inner.is_defaultable(); }
    const PYXASNObject* get_default_value() const override { return inner.get_default_value(); }
    bool is_default_value() const override { return inner.is_default_value(); }
    // The member first, so that the parent sees the member's new state.
    int set_optional(bool optional) override {
        inner.set_optional(optional);
        return PYXASNObject::set_optional(optional);
    }
};

// [tag] IMPLICIT T: the wrapper's identifier replaces the inner object's; the
// contents are the inner object's.
template <class T, int cls, std::uint32_t tag>
class PYXASNImplicit : public PYXASNComposite {
public:
    T inner;

    explicit PYXASNImplicit(PYXASNSecurityType t = PYXASN_ORDINARY)
        : PYXASNComposite(t), inner(PYXASN_ORDINARY) {
        init_wrapper(inner, cls, tag, true);
    }
    ~PYXASNImplicit() override {}

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override {
        return implicit_decode(inner, in, length);
    }
    int encode_value(PYXASNBuffer& out) const override { return implicit_encode(inner, out); }

    unsigned int get_child_count() const override { return inner.get_child_count(); }
    bool is_optional() const override { return inner.is_optional(); }
    bool is_defaultable() const override { return inner.is_defaultable(); }
    const PYXASNObject* get_default_value() const override { return inner.get_default_value(); }
    bool is_default_value() const override { return inner.is_default_value(); }
    // The member first, so that the parent sees the member's new state.
    int set_optional(bool optional) override {
        inner.set_optional(optional);
        return PYXASNObject::set_optional(optional);
    }
    bool is_present() const override { return inner.is_present(); }
    bool encoding_primitive_permitted() const override {
        return inner.encoding_primitive_permitted();
    }
    bool encoding_constructed_permitted() const override {
        return inner.encoding_constructed_permitted();
    }
    bool encoding_indefinite_permitted() const override {
        return inner.encoding_indefinite_permitted();
    }
    bool is_constructed() const override { return inner.is_constructed(); }
    bool is_indefinite_length() const override { return inner.is_indefinite_length(); }
    bool should_generate_constructed() const override {
        return inner.should_generate_constructed();
    }
};

class PYX_EXPORT PYXASNChoice : public PYXASNComposite {
public:
    explicit PYXASNChoice(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNChoice(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNChoice() override;

    virtual int set_tag_unchecked(std::uint32_t tag);

    int select(unsigned int i);
    int selected() const { return m_selected; }

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
    int set_tag(std::uint32_t tag) override;
    int normalize() override;
    bool is_encoding_valid() const override;
    bool is_polymorphic() const override;
    int read(PYXASNCBuffer& in) override;
    int write(PYXASNBuffer& out) const override;
    bool check_encode_flags() const override;
    int display_state_flags(PYXASNBuffer& out, int indent) const override;

protected:
    void check_valid(bool check_children) override;
    // A CHOICE has no contents of its own: the selected alternative's stand in.
    int get_encoding() const override;
    int get_encoding(PYXASNBuffer& out) const override;

    bool unmade_accepts(unsigned int i, std::uint32_t tag, int cls) const override;

    int m_selected;

    friend class PYXASNComposite;
};

typedef int (*PYXASNAnyCallback)(PYXASNAny*);

// ANY: raw contents under whatever identifier was read, or, once a syntax
// object is installed, a transparent proxy for that object.
class PYX_EXPORT PYXASNAny : public PYXASNObject {
public:
    explicit PYXASNAny(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNAny() override;

    int set_syntax(PYXASNObject* s);
    PYXASNObject* get_syntax() const { return m_syntax; }
    int set_preparse(PYXASNAnyCallback fn);
    int set_preencode(PYXASNAnyCallback fn);
    int get_value(unsigned char*& bytes, std::uint32_t& n) const;
    int set_value(const unsigned char* bytes, std::uint32_t n);

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
    void set_secure(PYXASNSecurityType t) override;
    int read(PYXASNCBuffer& in) override;
    int write(PYXASNBuffer& out) const override;

protected:
    void check_valid(bool check_children) override;
    void invalidate_value(PYXASNInvalidateType t) override;
    bool check_type(std::uint32_t tag, int cls) const override;
    int get_encoding() const override;
    int get_encoding(PYXASNBuffer& out) const override;

private:
    // The syntax object goes: the ANY is left absent without it.
    void forget_syntax();
    friend class PYXASNObject;

protected:
    // The raw contents live in m_encoding.
    PYXASNObject* m_syntax;
    PYXASNAnyCallback m_preparse;
    PYXASNAnyCallback m_preencode;
};

#endif
