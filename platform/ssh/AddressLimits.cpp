#include "platform/ssh/AddressLimits.h"

#include <algorithm>
#include <utility>

namespace glimmer {

AddressLimits::Admission::Admission(AddressLimits& limits, std::string address)
    : m_limits(limits), m_address(std::move(address)) {}

AddressLimits::Admission::~Admission() {
    m_limits.release(m_address);
}

AddressLimits::AddressLimits(AddressLimitFigures figures, Clock clock)
    : m_figures(figures), m_clock(std::move(clock)) {}

AddressLimits::Verdict AddressLimits::admit(const std::string& address) {
    const auto now = m_clock();
    const std::scoped_lock lock(m_mutex);
    forgetIdle(now);
    if (m_open >= m_figures.mostInAll) {
        return {nullptr, kTooManyInAll};
    }
    auto [found, added] = m_addresses.try_emplace(address, PerAddress{0, m_figures.burst, now});
    PerAddress& entry = found->second;
    refill(entry, now);
    if (entry.open >= m_figures.mostPerAddress) {
        return {nullptr, kTooManyFromAddress};
    }
    // A refused connection takes no token: a client refused for its count does not lose its rate.
    if (entry.tokens < 1) {
        return {nullptr, kTooFastFromAddress};
    }
    entry.tokens -= 1;
    ++entry.open;
    ++m_open;
    return {std::unique_ptr<Admission>(new Admission(*this, address)), nullptr};
}

std::size_t AddressLimits::connections() {
    const std::scoped_lock lock(m_mutex);
    return m_open;
}

std::size_t AddressLimits::addressesKept() {
    const auto now = m_clock();
    const std::scoped_lock lock(m_mutex);
    forgetIdle(now);
    return m_addresses.size();
}

void AddressLimits::release(const std::string& address) {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_addresses.find(address);
    if (found != m_addresses.end() && found->second.open > 0) {
        --found->second.open;
        --m_open;
    }
}

void AddressLimits::refill(PerAddress& entry, std::chrono::steady_clock::time_point now) const {
    const std::chrono::duration<double> since = now - entry.filled;
    entry.tokens =
        std::min(m_figures.burst, entry.tokens + std::max(0.0, since.count()) * m_figures.perSecond);
    entry.filled = now;
}

// An address with nothing open and a full bucket is as good as new: it is forgotten, so that many
// addresses passing by leave no trace. Looked for once a second, not at every connection.
void AddressLimits::forgetIdle(std::chrono::steady_clock::time_point now) {
    if (now - m_swept < std::chrono::seconds(1)) {
        return;
    }
    m_swept = now;
    for (auto entry = m_addresses.begin(); entry != m_addresses.end();) {
        refill(entry->second, now);
        if (entry->second.open == 0 && entry->second.tokens >= m_figures.burst) {
            entry = m_addresses.erase(entry);
        } else {
            ++entry;
        }
    }
}

}  // namespace glimmer
