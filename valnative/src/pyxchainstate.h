// PYXChainState: what one path validation carries from the trust anchor to
// the end certificate: the path length and the position being validated.
#ifndef PYXCHAINSTATE_H
#define PYXCHAINSTATE_H

#include <cstdint>

class PYXChainState {
public:
    // n is the path length, the anchor included; 0 raises PYXException 571002.
    explicit PYXChainState(std::uint32_t n);
    ~PYXChainState();
    PYXChainState(const PYXChainState&) = delete;
    PYXChainState& operator=(const PYXChainState&) = delete;

    std::uint32_t getPathLength() const { return m_pathLength; }
    std::uint32_t getPosition() const { return m_position; }
    // 1 is the anchor, n the end certificate; 0 or above n is ignored.
    void setPosition(std::uint32_t p);

private:
    std::uint32_t m_pathLength;
    std::uint32_t m_position;
};

#endif
