// The time types.
#include "asntime.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pyxexception.h"
#include "pyxsystem.h"

namespace {

const int kLocalZone = 100;  // GeneralizedTime without a zone marker

struct Fields {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    int zoneHours = 0, zoneMinutes = 0;
};

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

unsigned two_digits(const unsigned char* p) {
    return (p[0] - '0') * 10u + (p[1] - '0');
}

bool all_digits(const unsigned char* p, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!is_digit(p[i]))
            return false;
    }
    return true;
}

// The zone part from position pos to the end: "Z", or a sign and hhmm.
bool parse_zone(const unsigned char* p, std::uint32_t n, std::uint32_t pos, Fields& f) {
    if (pos + 1 == n && p[pos] == 'Z') {
        f.zoneHours = f.zoneMinutes = 0;
        return true;
    }
    if (pos + 5 != n || (p[pos] != '+' && p[pos] != '-') || !all_digits(p + pos + 1, 4)) {
        return false;
    }
    int sign = p[pos] == '-' ? -1 : 1;
    f.zoneHours = sign * static_cast<int>(two_digits(p + pos + 1));
    f.zoneMinutes = sign * static_cast<int>(two_digits(p + pos + 3));
    return true;
}

int parse_utc(const unsigned char* p, std::uint32_t n, Fields& f) {
    if (n < 11 || n > 17 || !all_digits(p, 10))
        return ASN_INVALID_ENCODING;
    unsigned yy = two_digits(p);
    f.year = yy < 50 ? 2000 + yy : 1900 + yy;
    f.month = two_digits(p + 2);
    f.day = two_digits(p + 4);
    f.hour = two_digits(p + 6);
    f.minute = two_digits(p + 8);
    std::uint32_t pos = 10;
    f.second = 0;
    if (is_digit(p[10]) && n > 11 && is_digit(p[11])) {
        f.second = two_digits(p + 10);
        pos = 12;
    }
    f.millisecond = 0;
    return parse_zone(p, n, pos, f) ? 0 : ASN_INVALID_ENCODING;
}

int parse_generalized(const unsigned char* p, std::uint32_t n, Fields& f) {
    if (n < 14 || n > 19 || !all_digits(p, 14))
        return ASN_INVALID_ENCODING;
    f.year = two_digits(p) * 100 + two_digits(p + 2);
    f.month = two_digits(p + 4);
    f.day = two_digits(p + 6);
    f.hour = two_digits(p + 8);
    f.minute = two_digits(p + 10);
    f.second = two_digits(p + 12);
    f.millisecond = 0;
    std::uint32_t pos = 14;
    if (pos < n && (p[pos] == '.' || p[pos] == ',')) {
        ++pos;
        if (pos >= n || !is_digit(p[pos]))
            return ASN_INVALID_ENCODING;
        unsigned scale = 100;
        for (; pos < n && is_digit(p[pos]); ++pos) {
            f.millisecond += (p[pos] - '0') * scale;
            scale /= 10;
        }
    }
    if (pos == n) {
        f.zoneHours = kLocalZone;
        f.zoneMinutes = 0;
        return 0;
    }
    return parse_zone(p, n, pos, f) ? 0 : ASN_INVALID_ENCODING;
}

bool zone_ok(int hours, int minutes) {
    if ((hours > 0 && minutes < 0) || (hours < 0 && minutes > 0))
        return false;
    return hours >= -14 && hours <= 14 && minutes >= -59 && minutes <= 59;
}

bool leap(long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

long days_in(long month, long year) {
    static const long kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Local fields to UTC: subtract the zone, borrowing and carrying through the
// calendar. The fields are at most two digits each, so the loops are short.
void apply_zone(Fields& f) {
    long year = f.year, month = f.month, day = f.day;
    long hour = static_cast<long>(f.hour) - f.zoneHours;
    long minute = static_cast<long>(f.minute) - f.zoneMinutes;
    while (minute < 0) minute += 60, --hour;
    while (minute > 59) minute -= 60, ++hour;
    while (hour < 0) hour += 24, --day;
    while (hour > 23) hour -= 24, ++day;
    while (day < 1) {
        if (--month < 1)
            month = 12, --year;
        day += days_in(month, year);
    }
    while (day > days_in(month, year)) {
        day -= days_in(month, year);
        if (++month > 12)
            month = 1, ++year;
    }
    f.year = static_cast<unsigned>(year);
    f.month = static_cast<unsigned>(month);
    f.day = static_cast<unsigned>(day);
    f.hour = static_cast<unsigned>(hour);
    f.minute = static_cast<unsigned>(minute);
    f.zoneHours = f.zoneMinutes = 0;
}

void append_two(PYXASNValueBytes& out, unsigned v) {
    out.append(static_cast<unsigned char>('0' + v / 10));
    out.append(static_cast<unsigned char>('0' + v % 10));
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long days_from_civil(long long y, long long m, long long d) {
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Broken-down UTC fields to seconds since the epoch; fields out of range
// carry into the larger ones.
std::time_t utc_seconds(long long year, long long month, long long day, long long hour,
                        long long minute, long long second) {
    long long m0 = month - 1;
    year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 -= (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12)) * 12;
    long long days = days_from_civil(year, m0 + 1, 1) + day - 1;
    return static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

std::time_t tm_seconds(const tm& t) {
    return utc_seconds(t.tm_year + 1900LL, t.tm_mon + 1LL, t.tm_mday, t.tm_hour, t.tm_min,
                       t.tm_sec);
}

int compare_fields(const PYXASNUTCDateTime& x, const PYXASNUTCDateTime& y) {
    PYXASNUTCDateTime a = pyxasn_UTCCopy(x), b = pyxasn_UTCCopy(y);
    const std::uint32_t fa[7] = {a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond};
    const std::uint32_t fb[7] = {b.year, b.month, b.day, b.hour, b.minute, b.second, b.millisecond};
    for (int i = 0; i < 7; ++i) {
        if (fa[i] != fb[i])
            return fa[i] < fb[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// UTCTime

PYXASNUTCTime::PYXASNUTCTime(PYXASNSecurityType t) : PYXASNOctetString(t) {
    m_tag = 23;
}

PYXASNUTCTime::~PYXASNUTCTime() {}

int PYXASNUTCTime::get_value(unsigned& year, unsigned& month, unsigned& day, unsigned& hour,
                             unsigned& minute, unsigned& second, int& zone_hours,
                             int& zone_minutes) const {
    if (!is_present()) {
        if (!is_defaultable() || !default_object())
            return ASN_VALUE_NOT_SET;
        return static_cast<const PYXASNUTCTime*>(default_object())->get_value(
            year, month, day, hour, minute, second, zone_hours, zone_minutes);
    }
    Fields f;
    int r = parse_utc(m_bytes.data(), m_bytes.remaining, f);
    if (r != 0)
        return r;
    year = f.year, month = f.month, day = f.day;
    hour = f.hour, minute = f.minute, second = f.second;
    zone_hours = f.zoneHours, zone_minutes = f.zoneMinutes;
    return 0;
}

int PYXASNUTCTime::set_value(unsigned year, unsigned month, unsigned day, unsigned hour,
                             unsigned minute, unsigned second, int zone_hours, int zone_minutes) {
    invalidate_value(PYXASN_INVALIDATE_ALL);
    m_bytes.clear();
    if (year < 1950 || year > 2049)
        return ASN_INVALID_VALUE;
    if (!zone_ok(zone_hours, zone_minutes))
        return ASN_INVALID_VALUE;
    if (month > 99 || day > 99 || hour > 99 || minute > 99 || second > 99) {
        return ASN_INVALID_VALUE;
    }
    append_two(m_bytes, year % 100);
    append_two(m_bytes, month);
    append_two(m_bytes, day);
    append_two(m_bytes, hour);
    append_two(m_bytes, minute);
    append_two(m_bytes, second);
    if (zone_hours == 0 && zone_minutes == 0) {
        m_bytes.append(static_cast<unsigned char>('Z'));
    } else {
        bool negative = zone_hours < 0 || (zone_hours == 0 && zone_minutes < 0);
        m_bytes.append(static_cast<unsigned char>(negative ? '-' : '+'));
        append_two(m_bytes, static_cast<unsigned>(std::abs(zone_hours)));
        append_two(m_bytes, static_cast<unsigned>(std::abs(zone_minutes)));
    }
    terminate();
    set_value_valid();
    return 0;
}

int PYXASNUTCTime::decode_value(PYXASNCBuffer& in, std::uint32_t length) {
    int r = PYXASNOctetString::decode_value(in, length);
    if (r != 0)
        return r;
    Fields f;
    return parse_utc(m_bytes.data(), m_bytes.remaining, f);
}

int PYXASNUTCTime::normalize() {
    if (!is_valid(false))
        return ASN_VALUE_NOT_SET;
    if (!is_present())
        return 0;
    Fields f;
    int r = parse_utc(m_bytes.data(), m_bytes.remaining, f);
    if (r != 0)
        return r;
    if (f.zoneHours != 0 || f.zoneMinutes != 0) {
        if (!zone_ok(f.zoneHours, f.zoneMinutes))
            return ASN_INVALID_VALUE;
        apply_zone(f);
    }
    // A value that cannot be written in normal form is kept as it was.
    PYXASNBuffer saved(m_secure);
    saved.append(m_bytes);
    r = set_value(f.year, f.month, f.day, f.hour, f.minute, f.second, 0, 0);
    if (r != 0)
        PYXASNOctetString::set_value(saved.current, saved.remaining);
    return r;
}

// ---------------------------------------------------------------------------
// GeneralizedTime

PYXASNGeneralizedTime::PYXASNGeneralizedTime(PYXASNSecurityType t) : PYXASNOctetString(t) {
    m_tag = 24;
}

PYXASNGeneralizedTime::~PYXASNGeneralizedTime() {}

int PYXASNGeneralizedTime::get_value(unsigned& year, unsigned& month, unsigned& day, unsigned& hour,
                                     unsigned& minute, unsigned& second, unsigned& millisecond,
                                     int& zone_hours, int& zone_minutes) const {
    Fields f;
    int r = parse_generalized(m_bytes.data(), m_bytes.remaining, f);
    if (r != 0)
        return r;
    year = f.year, month = f.month, day = f.day;
    hour = f.hour, minute = f.minute, second = f.second, millisecond = f.millisecond;
    zone_hours = f.zoneHours, zone_minutes = f.zoneMinutes;
    return 0;
}

int PYXASNGeneralizedTime::set_value(unsigned year, unsigned month, unsigned day, unsigned hour,
                                     unsigned minute, unsigned second, unsigned millisecond,
                                     int zone_hours, int zone_minutes) {
    invalidate_value(PYXASN_INVALIDATE_ALL);
    m_bytes.clear();
    if (year > 9999 || !zone_ok(zone_hours, zone_minutes))
        return ASN_INVALID_VALUE;
    if (month > 99 || day > 99 || hour > 99 || minute > 99 || second > 99) {
        return ASN_INVALID_VALUE;
    }
    if (millisecond > 999)
        return ASN_INVALID_VALUE;
    Fields f;
    f.year = year, f.month = month, f.day = day, f.hour = hour, f.minute = minute;
    f.second = second, f.zoneHours = zone_hours, f.zoneMinutes = zone_minutes;
    if (zone_hours != 0 || zone_minutes != 0)
        apply_zone(f);
    if (f.year > 9999 || f.month > 99 || f.day > 99 || f.hour > 99 || f.minute > 99) {
        return ASN_INVALID_VALUE;
    }
    append_two(m_bytes, f.year / 100);
    append_two(m_bytes, f.year % 100);
    append_two(m_bytes, f.month);
    append_two(m_bytes, f.day);
    append_two(m_bytes, f.hour);
    append_two(m_bytes, f.minute);
    append_two(m_bytes, f.second);
    if (millisecond != 0) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03u", millisecond);
        int n = 3;
        while (digits[n - 1] == '0') --n;
        m_bytes.append(static_cast<unsigned char>('.'));
        m_bytes.append(reinterpret_cast<unsigned char*>(digits), static_cast<std::uint32_t>(n));
    }
    m_bytes.append(static_cast<unsigned char>('Z'));
    terminate();
    set_value_valid();
    return 0;
}

int PYXASNGeneralizedTime::decode_value(PYXASNCBuffer& in, std::uint32_t length) {
    int r = PYXASNOctetString::decode_value(in, length);
    if (r != 0)
        return r;
    Fields f;
    return parse_generalized(m_bytes.data(), m_bytes.remaining, f);
}

int PYXASNGeneralizedTime::normalize() {
    if (!is_valid(false))
        return ASN_VALUE_NOT_SET;
    if (!is_present())
        return 0;
    Fields f;
    int r = parse_generalized(m_bytes.data(), m_bytes.remaining, f);
    if (r != 0)
        return r;
    if (!zone_ok(f.zoneHours, f.zoneMinutes))
        return ASN_INVALID_VALUE;
    PYXASNBuffer saved(m_secure);
    saved.append(m_bytes);
    r = set_value(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond, f.zoneHours,
                  f.zoneMinutes);
    if (r != 0)
        PYXASNOctetString::set_value(saved.current, saved.remaining);
    return r;
}

// ---------------------------------------------------------------------------
// Time and MarritTime

struct PYXASNTime::Made {
    PYXASNUTCTime utc;
    PYXASNGeneralizedTime general;
    Made() : utc(PYXASN_ORDINARY), general(PYXASN_ORDINARY) {}
    PYXASNObject& at(unsigned int i) {
        return i == 0 ? static_cast<PYXASNObject&>(utc) : static_cast<PYXASNObject&>(general);
    }
};

PYXASNTime::PYXASNTime(PYXASNSecurityType t)
    : PYXASNObject(t),
      m_selected(-1),
      m_sensitiveMembers(t == PYXASN_SENSITIVE),
      m_length(0) {}

// The members go last first, as declared members would.
PYXASNTime::~PYXASNTime() {
    if (Made* m = made_members()) {
        m->general.set_parent(nullptr);
        m->utc.set_parent(nullptr);
        delete m;
    }
    drop_held();
}

void PYXASNTime::drop_held() {
    if (m_sensitiveMembers)
        explicit_bzero(m_value, sizeof m_value);
    m_length = 0;
}

void PYXASNTime::hold(unsigned int i, const unsigned char* p, std::uint32_t n) {
    drop_held();
    std::memcpy(m_value, p, n);
    m_length = static_cast<unsigned char>(n);
    m_selected = static_cast<signed char>(i);
}

// The members' places in the object are fixed: no virtual bases.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
PYXASNTime* PYXASNTime::owner_of(const void* a, unsigned int i) {
    std::size_t at = i == 0 ? offsetof(PYXASNTime, utcTime) : offsetof(PYXASNTime, generalTime);
    return reinterpret_cast<PYXASNTime*>(const_cast<char*>(static_cast<const char*>(a)) - at);
}
#pragma GCC diagnostic pop

// Asking for an alternative of a shared time makes them under const: two
// threads may make them at once, and the ones published second are undone.
// The value held moves into the selected one.
PYXASNTime::Made* PYXASNTime::make() const {
    Made* m = made_members();
    if (m)
        return m;
    m = new Made;
    if (m_sensitiveMembers) {
        m->utc.set_secure(PYXASN_SENSITIVE);
        m->general.set_secure(PYXASN_SENSITIVE);
    }
    if (m_selected >= 0 && m_present) {
        PYXASNOctetString& a = m_selected == 0 ? static_cast<PYXASNOctetString&>(m->utc)
                                               : static_cast<PYXASNOctetString&>(m->general);
        a.set_value(m_value, m_length);
        if (m_encoding.valid())
            a.keep_encoding();
    }
    PYXASNTime* self = const_cast<PYXASNTime*>(this);
    m->utc.set_parent(self);
    m->general.set_parent(self);
    void* expected = nullptr;
    if (m_encoding.make_side().members.compare_exchange_strong(
            expected, m, std::memory_order_acq_rel, std::memory_order_acquire))
        return m;
    m->general.set_parent(nullptr);
    m->utc.set_parent(nullptr);
    delete m;
    return static_cast<Made*>(expected);
}

PYXASNObject* PYXASNTime::alternative(unsigned int i) const {
    return &made_members()->at(i);
}

PYXASNObject* PYXASNTime::get_child(unsigned int i) const {
    if (i >= 2)
        return nullptr;
    return &make()->at(i);
}

unsigned int PYXASNTime::get_child_count() const {
    return 2;
}

int PYXASNTime::select(unsigned int i) {
    if (i >= 2)
        return ASN_SELECTION_OUT_OF_RANGE;
    if (static_cast<int>(i) == m_selected)
        return 0;
    make();
    m_selected = static_cast<signed char>(i);
    invalidate_encoding();
    check_valid(true);
    return 0;
}

int PYXASNTime::decode_value(PYXASNCBuffer&, std::uint32_t) {
    throw PYXASNException("asnbase", 2904, ASN_WRONG_TYPE, "PYXASNChoice::decode_value() called");
}

int PYXASNTime::encode_value(PYXASNBuffer&) const {
    throw PYXASNException("asnbase", 2914, ASN_WRONG_TYPE, "PYXASNChoice::encode_value() called");
}

int PYXASNTime::set_tag(std::uint32_t) {
    throw PYXASNException("asnbase", 2862, ASN_WRONG_TYPE,
                          "PYXASNChoice::set_tag() called, can't change tag of ASN.1 CHOICE "
                          "object");
}

std::uint32_t PYXASNTime::element_tag() const {
    if (m_selected < 0)
        return m_tag;
    return made() ? alternative(static_cast<unsigned int>(m_selected))->element_tag()
                  : (m_selected == 0 ? 23u : 24u);
}

int PYXASNTime::display(PYXASNBuffer& out) const {
    make();
    out.append("COMPOSITE-OBJECT(tag=");
    out.append_int(static_cast<long>(m_tag));
    out.append(", class=");
    out.append_int(m_class);
    out.append(") {");
    for (unsigned int i = 0; i < 2; ++i) {
        int r = alternative(i)->display(out);
        if (r != 0)
            return r;
    }
    return 0;
}

int PYXASNTime::display_state_flags(PYXASNBuffer& out, int indent) const {
    make();
    PYXASNObject::display_state_flags(out, indent);
    for (unsigned int i = 0; i < 2; ++i) {
        if (static_cast<int>(i) == m_selected) {
            for (int k = 0; k < indent + 1; ++k) out.append(static_cast<unsigned char>(' '));
            out.append("SELECTED:\n");
        }
        alternative(i)->display_state_flags(out, indent + 2);
    }
    return 0;
}

int PYXASNTime::normalize() {
    if (m_selected < 0)
        return 0;
    make();
    return alternative(static_cast<unsigned int>(m_selected))->normalize();
}

bool PYXASNTime::is_valid(bool check_children) const {
    if (check_children && made()) {
        for (unsigned int i = 0; i < 2; ++i) alternative(i)->check_valid(true);
        const_cast<PYXASNTime*>(this)->check_valid(false);
    }
    return PYXASNObject::is_valid(check_children);
}

bool PYXASNTime::is_encoding_valid() const {
    if (m_selected < 0)
        return false;
    return made() ? alternative(static_cast<unsigned int>(m_selected))->is_encoding_valid()
                  : m_encoding.valid();
}

bool PYXASNTime::is_polymorphic() const {
    return true;
}

bool PYXASNTime::check_encode_flags() const {
    if (m_selected < 0)
        return false;
    if (!is_encoding_valid())
        return true;
    return !made() || alternative(static_cast<unsigned int>(m_selected))->check_encode_flags();
}

void PYXASNTime::check_valid(bool check_children) {
    // While the value is held here the selection is present exactly when it holds one.
    if (m_selected < 0 || !made())
        return;
    if (alternative(static_cast<unsigned int>(m_selected))->is_valid(check_children)) {
        if (!m_present)
            set_value_valid();
    } else if (m_present) {
        invalidate_value(PYXASN_INVALIDATE_NOTIFY);
    }
}

void PYXASNTime::invalidate_value(PYXASNInvalidateType t) {
    if (t != PYXASN_INVALIDATE_NOTIFY) {
        if (made()) {
            HoldInvalidation hold(*this);
            for (unsigned int i = 0; i < 2; ++i)
                alternative(i)->invalidate_value(PYXASN_INVALIDATE_SELF);
        } else {
            drop_held();
        }
    }
    PYXASNObject::invalidate_value(t == PYXASN_INVALIDATE_SELF ? PYXASN_INVALIDATE_SELF
                                                               : PYXASN_INVALIDATE_NOTIFY);
}

int PYXASNTime::emptyi() {
    if (!made()) {
        drop_held();
        return 0;
    }
    for (unsigned int i = 0; i < 2; ++i) {
        int r = alternative(i)->emptyi();
        if (r != 0)
            return r;
    }
    return 0;
}

int PYXASNTime::set_default_value(PYXASNObject* d) {
    make();
    return PYXASNObject::set_default_value(d);
}

int PYXASNTime::get_encoding() const {
    if (!is_present() && is_defaultable())
        return PYXASNObject::get_encoding();
    if (m_selected < 0)
        return ASN_NO_SELECTION;
    if (made())
        return alternative(static_cast<unsigned int>(m_selected))->get_encoding();
    if (!m_present)
        return ASN_VALUE_NOT_SET;
    // Not mark_alone: making the alternatives adds the side to the same word under const.
    m_encoding.mark(PYXASNEncodingCache::kValid);
    return 0;
}

int PYXASNTime::get_encoding(PYXASNBuffer& out) const {
    if (!is_present() && is_defaultable())
        return PYXASNObject::get_encoding(out);
    if (m_selected < 0)
        return ASN_NO_SELECTION;
    if (made())
        return alternative(static_cast<unsigned int>(m_selected))->get_encoding(out);
    int r = get_encoding();
    if (r != 0)
        return r;
    return out.append(m_value, m_length);
}

int PYXASNTime::read(PYXASNCBuffer& in) {
    PYXASNEncodingCache::Side* side = m_encoding.side();
    // A plain primitive time is held here; anything else (read hooks, BER
    // forms, malformed values) goes through the alternatives as objects.
    if (!made() && !(side && (side->preread || side->postread))) {
        const unsigned char* p = in.current;
        unsigned int i = in.remaining >= 2 && (p[0] == 23 || p[0] == 24) ? p[0] - 23u : 2u;
        std::uint32_t n = i < 2 ? p[1] : 0;
        Fields f;
        if (i < 2 && n <= kHeld && n + 2 <= in.remaining &&
            (i == 0 ? parse_utc(p + 2, n, f) : parse_generalized(p + 2, n, f)) == 0) {
            m_selected = -1;
            invalidate_value(PYXASN_INVALIDATE_ALL);
            hold(i, p + 2, n);
            in.current += n + 2;
            in.remaining -= n + 2;
            set_value_valid();
            return 0;
        }
        std::uint32_t tag, constructed, cls;
        unsigned char* q = in.current;
        std::uint32_t left = in.remaining;
        bool typed = pyxasn_GetType(&q, &left, &tag, &constructed, &cls) == 0;
        if (!typed || cls != 0 || (tag != 23 && tag != 24)) {
            // No alternative would take the element: none is made.
            m_selected = -1;
            invalidate_value(PYXASN_INVALIDATE_ALL);
            return is_optional() || is_defaultable() ? 0 : ASN_WRONG_TYPE;
        }
    }
    make();
    if (m_encoding.side() && m_encoding.side()->preread)
        m_encoding.side()->preread(this, in);
    m_selected = -1;
    invalidate_value(PYXASN_INVALIDATE_ALL);
    int r = is_optional() || is_defaultable() ? 0 : ASN_WRONG_TYPE;
    {
        HoldInvalidation hold(*this);
        for (unsigned int i = 0; i < 2; ++i) {
            if (alternative(i)->read(in) == 0) {
                m_selected = static_cast<signed char>(i);
                set_value_valid();
                r = 0;
                break;
            }
        }
    }
    if (m_encoding.side() && m_encoding.side()->postread)
        m_encoding.side()->postread(this, in, r);
    return r;
}

int PYXASNTime::write(PYXASNBuffer& out) const {
    if (is_optional() && !is_present())
        return 0;
    if (is_defaultable() && is_default_value())
        return 0;
    if (m_selected < 0)
        return ASN_NO_SELECTION;
    if (made())
        return alternative(static_cast<unsigned int>(m_selected))->write(out);
    if (!m_present)
        return ASN_VALUE_NOT_SET;
    unsigned char head[2] = {static_cast<unsigned char>(m_selected == 0 ? 23 : 24), m_length};
    int r = out.append(head, 2);
    if (r == 0)
        r = out.append(m_value, m_length);
    if (r == 0)
        m_encoding.mark(PYXASNEncodingCache::kValid);
    return r;
}

PYXASNMarritTime::PYXASNMarritTime(PYXASNSecurityType t) : PYXASNTime(t) {}

PYXASNMarritTime::~PYXASNMarritTime() {}

// The UTC fields of the value, UTCTime first, with its zone applied; a
// GeneralizedTime in local time is taken as UTC.
int PYXASNMarritTime::get_fields(int& year, int& month, int& day, int& hour, int& minute,
                                 int& second) const {
    Fields f;
    int r;
    if (!made()) {
        PYXASNCBuffer v = held_value();
        if (m_selected == 0 && m_present) {
            r = parse_utc(v.current, v.remaining, f);
        } else {
            // Without a GeneralizedTime value this fails, as an empty one does.
            r = parse_generalized(v.current, m_selected == 1 ? v.remaining : 0, f);
            if (r == 0 && f.zoneHours == kLocalZone)
                f.zoneHours = 0;
        }
    } else if (utcTime.is_present()) {
        r = utcTime.get_value(f.year, f.month, f.day, f.hour, f.minute, f.second, f.zoneHours,
                              f.zoneMinutes);
    } else {
        r = generalTime.get_value(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond,
                                  f.zoneHours, f.zoneMinutes);
        if (r == 0 && f.zoneHours == kLocalZone)
            f.zoneHours = 0;
    }
    if (r != 0)
        return r;
    if (f.zoneHours != 0 || f.zoneMinutes != 0) {
        if (!zone_ok(f.zoneHours, f.zoneMinutes))
            return ASN_INVALID_VALUE;
        apply_zone(f);
    }
    year = static_cast<int>(f.year), month = static_cast<int>(f.month);
    day = static_cast<int>(f.day), hour = static_cast<int>(f.hour);
    minute = static_cast<int>(f.minute), second = static_cast<int>(f.second);
    return 0;
}

int PYXASNMarritTime::get_value(std::time_t& t) const {
    int year, month, day, hour, minute, second;
    int r = get_fields(year, month, day, hour, minute, second);
    if (r != 0)
        return r;
    t = utc_seconds(year, month, day, hour, minute, second);
    return 0;
}

int PYXASNMarritTime::get_value(tm& out) const {
    std::time_t t;
    int r = get_value(t);
    if (r != 0)
        return r;
    pyx_gmtime(t, &out);
    return 0;
}

int PYXASNMarritTime::get_value(PYXASNGeneralizedTime& out) const {
    tm t;
    int r = get_value(t);
    if (r != 0)
        return r;
    return out.set_value(static_cast<unsigned>(t.tm_year + 1900),
                         static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
                         static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min),
                         static_cast<unsigned>(t.tm_sec), 0, 0, 0);
}

int PYXASNMarritTime::get_value(PYXASNUTCDateTime& out) const {
    int year, month, day, hour, minute, second;
    int r = get_fields(year, month, day, hour, minute, second);
    if (r != 0)
        return r;
    out.year = static_cast<std::uint32_t>(year);
    out.month = static_cast<std::uint32_t>(month);
    out.day = static_cast<std::uint32_t>(day);
    out.hour = static_cast<std::uint32_t>(hour);
    out.minute = static_cast<std::uint32_t>(minute);
    out.second = static_cast<std::uint32_t>(second);
    out.millisecond = 0;
    return 0;
}

int PYXASNMarritTime::set_value(const tm* in) {
    unsigned year = static_cast<unsigned>(in->tm_year + 1900);
    unsigned month = static_cast<unsigned>(in->tm_mon + 1);
    if (!made()) {
        // Formatted by the alternative's own rules, then held here.
        int r;
        unsigned int i = in->tm_year > 149 ? 1 : 0;
        PYXASNUTCTime utc(m_secure);
        PYXASNGeneralizedTime general(m_secure);
        if (i == 1)
            r = general.set_value(year, month, static_cast<unsigned>(in->tm_mday),
                                  static_cast<unsigned>(in->tm_hour),
                                  static_cast<unsigned>(in->tm_min),
                                  static_cast<unsigned>(in->tm_sec), 0, 0, 0);
        else
            r = utc.set_value(year, month, static_cast<unsigned>(in->tm_mday),
                              static_cast<unsigned>(in->tm_hour), static_cast<unsigned>(in->tm_min),
                              static_cast<unsigned>(in->tm_sec), 0, 0);
        invalidate_value(PYXASN_INVALIDATE_ALL);
        m_selected = static_cast<signed char>(i);
        if (r != 0)
            return r;
        unsigned char* bytes;
        std::uint32_t n;
        if (i == 1)
            general.get_value(bytes, n);
        else
            utc.get_value(bytes, n);
        hold(i, bytes, n);
        set_value_valid();
        return 0;
    }
    // The alternative not chosen must not answer for the value any more.
    int r;
    if (in->tm_year > 149) {
        utcTime.empty();
        r = generalTime.set_value(
            year, month, static_cast<unsigned>(in->tm_mday), static_cast<unsigned>(in->tm_hour),
            static_cast<unsigned>(in->tm_min), static_cast<unsigned>(in->tm_sec), 0, 0, 0);
        select(1);
    } else {
        generalTime.empty();
        r = utcTime.set_value(year, month, static_cast<unsigned>(in->tm_mday),
                              static_cast<unsigned>(in->tm_hour), static_cast<unsigned>(in->tm_min),
                              static_cast<unsigned>(in->tm_sec), 0, 0);
        select(0);
    }
    return r;
}

int PYXASNMarritTime::set_value(const PYXASNUTCDateTime& in) {
    tm t = pyxasn_UTC2TM(in);
    return set_value(&t);
}

int PYXASNMarritTime::set_now() {
    tm t;
    pyx_gmtime(std::time(nullptr), &t);
    return set_value(&t);
}

int PYXASNMarritTime::add_hours(int n) {
    tm t;
    int r = get_value(t);
    if (r != 0)
        return r;
    t.tm_hour += n;
    pyx_gmtime(tm_seconds(t), &t);
    return set_value(&t);
}

int PYXASNMarritTime::add_seconds(int n) {
    tm t;
    int r = get_value(t);
    if (r != 0)
        return r;
    t.tm_sec += n;
    pyx_gmtime(tm_seconds(t), &t);
    return set_value(&t);
}

int PYXASNMarritTime::compare(const PYXASNMarritTime& a, const PYXASNMarritTime& b) {
    std::time_t ta, tb;
    if (a.get_value(ta) != 0 || b.get_value(tb) != 0)
        return PYXASNObject::compare(a, b);
    return ta < tb ? -1 : ta > tb ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The broken-down record

tm pyxasn_UTC2TM(const PYXASNUTCDateTime& dt) {
    PYXASNUTCDateTime n = pyxasn_UTCCopy(dt);
    tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = static_cast<int>(n.year) - 1900;
    t.tm_mon = static_cast<int>(n.month) - 1;
    t.tm_mday = static_cast<int>(n.day);
    t.tm_hour = static_cast<int>(n.hour);
    t.tm_min = static_cast<int>(n.minute);
    t.tm_sec = static_cast<int>(n.second);
    t.tm_isdst = 0;
    return t;
}

PYXASNUTCDateTime pyxasn_TM2UTC(const tm& t) {
    PYXASNUTCDateTime dt;
    dt.year = static_cast<std::uint32_t>(t.tm_year + 1900);
    dt.month = static_cast<std::uint32_t>(t.tm_mon + 1);
    dt.day = static_cast<std::uint32_t>(t.tm_mday);
    dt.hour = static_cast<std::uint32_t>(t.tm_hour);
    dt.minute = static_cast<std::uint32_t>(t.tm_min);
    dt.second = static_cast<std::uint32_t>(t.tm_sec);
    dt.millisecond = 0;
    pyxasn_UTCNormalize(dt);
    return dt;
}

PYXASNUTCDateTime pyxasn_Gen2UTC(const PYXASNGeneralizedTime& g) {
    PYXASNUTCDateTime dt = {0, 0, 0, 0, 0, 0, 0};
    unsigned ms;
    int zh, zm;
    if (g.get_value(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second, ms, zh, zm) != 0) {
        dt = PYXASNUTCDateTime{0, 0, 0, 0, 0, 0, 0};
    }
    return dt;
}

PYXASNUTCDateTime pyxasn_UTCNow() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm t;
    pyx_gmtime(now.tv_sec, &t);
    PYXASNUTCDateTime dt = pyxasn_TM2UTC(t);
    dt.millisecond = static_cast<std::uint32_t>(now.tv_nsec / 1000000);
    return dt;
}

void pyxasn_UTCNormalize(PYXASNUTCDateTime& dt) {
    dt.second += dt.millisecond / 1000;
    dt.millisecond %= 1000;
    dt.minute += dt.second / 60;
    dt.second %= 60;
    dt.hour += dt.minute / 60;
    dt.minute %= 60;
    dt.day += dt.hour / 24;
    dt.hour %= 24;
    if (dt.month > 12) {
        dt.year += (dt.month - 1) / 12;
        dt.month = (dt.month - 1) % 12 + 1;
    }
    if (dt.month == 0) {
        dt.month = 12;
        dt.year -= 1;
    }
    // Whole 400-year cycles first: each has exactly 146097 days.
    while (dt.day > 146097 + 31) {
        dt.day -= 146097;
        dt.year += 400;
    }
    while (dt.day > static_cast<std::uint32_t>(days_in(dt.month, dt.year))) {
        dt.day -= static_cast<std::uint32_t>(days_in(dt.month, dt.year));
        if (++dt.month > 12) {
            dt.month = 1;
            ++dt.year;
        }
    }
}

PYXASNUTCDateTime pyxasn_UTCCopy(const PYXASNUTCDateTime& dt) {
    PYXASNUTCDateTime copy = dt;
    pyxasn_UTCNormalize(copy);
    return copy;
}

bool pyxasn_UTCEQ(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b) {
    return compare_fields(a, b) == 0;
}
bool pyxasn_UTCNE(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b) {
    return !pyxasn_UTCEQ(a, b);
}
bool pyxasn_UTCLT(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b) {
    return compare_fields(a, b) < 0;
}
bool pyxasn_UTCLE(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b) {
    return pyxasn_UTCLT(a, b) || pyxasn_UTCEQ(a, b);
}
bool pyxasn_UTCGT(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b) {
    return !pyxasn_UTCLE(a, b);
}
bool pyxasn_UTCGE(const PYXASNUTCDateTime& a, const PYXASNUTCDateTime& b) {
    return !pyxasn_UTCLT(a, b);
}

int pyxasn_UTCStrToLocTime(const char* text, tm* out) {
    if (!text || !out)
        return ASN_INVALID_ENCODING;
    unsigned long yy, mo, dd, hh, mi, ss = 0, zh = 0, zm = 0;
    int used = 0;
    if (std::sscanf(text, "%2lu%2lu%2lu%2lu%2lu%n", &yy, &mo, &dd, &hh, &mi, &used) != 5) {
        return ASN_INVALID_ENCODING;
    }
    const char* p = text + used;
    if (*p != 'Z' && *p != '+' && *p != '-') {
        if (std::sscanf(p, "%2lu%n", &ss, &used) != 1)
            return ASN_INVALID_ENCODING;
        p += used;
    }
    long sign = 0;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        if (std::sscanf(p + 1, "%2lu%2lu", &zh, &zm) != 2)
            return ASN_INVALID_ENCODING;
    } else if (*p != 'Z') {
        return ASN_INVALID_ENCODING;
    }
    long long year =
        yy < 50 ? 2000 + static_cast<long long>(yy) : 1900 + static_cast<long long>(yy);
    long long hour = static_cast<long long>(hh) - sign * static_cast<long long>(zh);
    long long minute = static_cast<long long>(mi) - sign * static_cast<long long>(zm);
    std::time_t t = utc_seconds(year, static_cast<long long>(mo), static_cast<long long>(dd), hour,
                                minute, static_cast<long long>(ss));
    pyx_localtime(t, out);
    return 0;
}
