// The time types of the ASN.1 object model: UTCTime and GeneralizedTime, the
// X.509 CHOICE of the two, its richer form that converts to and from time_t
// and tm, and free functions over a plain broken-down UTC record.
#ifndef ASNTIME_H
#define ASNTIME_H

#include <atomic>
#include <cstdint>
#include <ctime>

#include "asnprimitive.h"

// A broken-down UTC date and time; year is the full year.
struct PYXASNUTCDateTime {
    std::uint32_t year;
    std::uint32_t month;
    std::uint32_t day;
    std::uint32_t hour;
    std::uint32_t minute;
    std::uint32_t second;
    std::uint32_t millisecond;
};

// UTCTime: YYMMDDhhmm[ss](Z|+hhmm|-hhmm), years 1950 to 2049.
class PYX_EXPORT PYXASNUTCTime : public PYXASNOctetString {
public:
    explicit PYXASNUTCTime(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNUTCTime() override;

    using PYXASNOctetString::get_value;
    using PYXASNOctetString::set_value;
    int get_value(unsigned& year, unsigned& month, unsigned& day, unsigned& hour, unsigned& minute,
                  unsigned& second, int& zone_hours, int& zone_minutes) const;
    int set_value(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                  unsigned second, int zone_hours, int zone_minutes);

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int normalize() override;
};

// GeneralizedTime: YYYYMMDDhhmmss[.fff](Z|+hhmm|-hhmm|nothing for local time).
// A local time reports the zone hours 100.
class PYX_EXPORT PYXASNGeneralizedTime : public PYXASNOctetString {
public:
    explicit PYXASNGeneralizedTime(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNGeneralizedTime() override;

    using PYXASNOctetString::get_value;
    using PYXASNOctetString::set_value;
    int get_value(unsigned& year, unsigned& month, unsigned& day, unsigned& hour, unsigned& minute,
                  unsigned& second, unsigned& millisecond, int& zone_hours,
                  int& zone_minutes) const;
    int set_value(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                  unsigned second, unsigned millisecond, int zone_hours, int zone_minutes);

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int normalize() override;
};

// Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
// A time answers as a CHOICE of the two, but is one node: a value read or
// set is held in the object itself, and the alternatives as objects are made
// only when they are asked for (both at once); from then on they hold the
// value and the time answers from them.
class PYX_EXPORT PYXASNTime : public PYXASNObject {
public:
    // An alternative: the member itself, made on first use.
    template <class T, unsigned int I>
    class Alternative {
    public:
        Alternative() {}
        Alternative(const Alternative&) = delete;
        Alternative& operator=(const Alternative&) = delete;

        T& get() const { return *static_cast<T*>(PYXASNTime::owner_of(this, I)->get_child(I)); }
        T* operator->() const { return &get(); }
        T& operator*() const { return get(); }
        operator T&() const { return get(); }
        T* operator&() const { return &get(); }

        template <class... A>
        int get_value(A&&... a) const {
            return get().get_value(static_cast<A&&>(a)...);
        }
        template <class... A>
        int set_value(A&&... a) const {
            return get().set_value(static_cast<A&&>(a)...);
        }
        bool is_present() const { return get().is_present(); }
        bool is_valid(bool check_children) const { return get().is_valid(check_children); }
        int empty() const { return get().empty(); }
        int normalize() const { return get().normalize(); }
        int read(PYXASNCBuffer& in) const { return get().read(in); }
        int write(PYXASNBuffer& out) const { return get().write(out); }
    };

private:
    // The alternatives once made, kept in the encoding cache's side:
    // published once, by the first thread that asks for one.
    struct Made;
    Made* made_members() const {
        PYXASNEncodingCache::Side* s = m_encoding.side();
        return s ? static_cast<Made*>(s->members.load(std::memory_order_acquire)) : nullptr;
    }

protected:
    // The selected alternative, -1 for none.
    signed char m_selected;

private:
    bool m_sensitiveMembers;

public:
    Alternative<PYXASNUTCTime, 0> utcTime;
    Alternative<PYXASNGeneralizedTime, 1> generalTime;

    explicit PYXASNTime(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNTime() override;

    int select(unsigned int i);
    int selected() const { return m_selected; }
    PYXASNObject* get_child(unsigned int i) const;
    PYXASNObject* operator[](unsigned int i) const { return get_child(i); }

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
    unsigned int get_child_count() const override;
    int set_tag(std::uint32_t tag) override;
    int display(PYXASNBuffer& out) const override;
    int normalize() override;
    bool is_valid(bool check_children) const override;
    bool is_encoding_valid() const override;
    bool is_polymorphic() const override;
    int read(PYXASNCBuffer& in) override;
    int write(PYXASNBuffer& out) const override;
    bool check_encode_flags() const override;
    int display_state_flags(PYXASNBuffer& out, int indent) const override;

protected:
    void check_valid(bool check_children) override;
    void invalidate_value(PYXASNInvalidateType t) override;
    int set_default_value(PYXASNObject* d) override;
    int get_encoding() const override;
    int get_encoding(PYXASNBuffer& out) const override;
    int emptyi() override;
    std::uint32_t element_tag() const override;

    // Whether the alternatives are made and hold the value.
    bool made() const { return made_members() != nullptr; }
    // The value held in the object while the alternatives are unmade: the
    // selected alternative's contents.
    PYXASNCBuffer held_value() const {
        return PYXASNCBuffer(const_cast<unsigned char*>(m_value), m_length);
    }
    // Holds the contents of alternative i, read or set; unmade alternatives only.
    void hold(unsigned int i, const unsigned char* p, std::uint32_t n);

    static const std::uint32_t kHeld = 19;

private:
    Made* make() const;
    PYXASNObject* alternative(unsigned int i) const;
    // The time that holds the alternative at a: the alternatives hold no link
    // of their own, every decoded time carries them.
    static PYXASNTime* owner_of(const void* a, unsigned int i);
    void drop_held();

    unsigned char m_length;
    // Every well-formed time fits.
    unsigned char m_value[kHeld];
};

// The time that certificates, CRLs and key records hold. Years from 2050 on
// are GeneralizedTime, earlier ones UTCTime; values read are taken in UTC
// after their time zone is applied.
class PYX_EXPORT PYXASNMarritTime : public PYXASNTime {
public:
    explicit PYXASNMarritTime(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNMarritTime() override;

    int get_value(std::time_t& t) const;
    int get_value(tm& out) const;
    int get_value(PYXASNGeneralizedTime& out) const;
    int get_value(PYXASNUTCDateTime& out) const;
    int set_value(const tm* in);
    int set_value(const PYXASNUTCDateTime& in);
    int set_now();
    int add_hours(int n);
    int add_seconds(int n);

    static int compare(const PYXASNMarritTime& a, const PYXASNMarritTime& b);

private:
    int get_fields(int& year, int& month, int& day, int& hour, int& minute, int& second) const;
};

PYX_EXPORT tm pyxasn_UTC2TM(const PYXASNUTCDateTime& dt);
PYX_EXPORT PYXASNUTCDateTime pyxasn_TM2UTC(const tm& t);
PYX_EXPORT PYXASNUTCDateTime pyxasn_Gen2UTC(const PYXASNGeneralizedTime& g);
PYX_EXPORT PYXASNUTCDateTime pyxasn_UTCNow();
PYX_EXPORT void pyxasn_UTCNormalize(PYXASNUTCDateTime& dt);
PYX_EXPORT PYXASNUTCDateTime pyxasn_UTCCopy(const PYXASNUTCDateTime& dt);
PYX_EXPORT bool pyxasn_UTCEQ(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b);
PYX_EXPORT bool pyxasn_UTCNE(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b);
PYX_EXPORT bool pyxasn_UTCLT(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b);
PYX_EXPORT bool pyxasn_UTCLE(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b);
PYX_EXPORT bool pyxasn_UTCGT(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b);
PYX_EXPORT bool pyxasn_UTCGE(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b);

// UTCTime text to the local broken-down time of the same instant.
extern "C" PYX_EXPORT int pyxasn_UTCStrToLocTime(const char* text, tm* out);

#endif
