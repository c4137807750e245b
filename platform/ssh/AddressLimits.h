#pragma once
// What the service allows one client address, and all clients together, before any handshake work:
// so many connections at once per address, connections per address no faster than a token bucket
// refills (a burst, then a steady rate), and so many connections at once in all, which keeps the
// service within its threads and descriptors.
//
// The acceptor asks admit() for each connection it accepts, with the address the limits see (the
// peer's, or the client's a load balancer names), and a connection admitted holds its place until
// it ends: the Admission it was given goes (release). Time comes from the clock it is given, so
// tests move it by hand. Safe from any thread: a connection ends on its own.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace glimmer {

struct AddressLimitFigures {
    std::size_t mostPerAddress = 8;  // connections at once from one address
    double burst = 10;               // connections one address may open in a row
    double perSecond = 1;            // and then, on average, each second
    std::size_t mostInAll = 2000;    // connections at once from everyone
};

class AddressLimits {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Why a connection was refused, as its log line says it.
    static constexpr const char* kTooManyFromAddress = "too many connections from this address";
    static constexpr const char* kTooFastFromAddress = "connecting too fast from this address";
    static constexpr const char* kTooManyInAll = "too many connections at once";

    // A connection's place, given back when this goes.
    class Admission {
    public:
        Admission(const Admission&) = delete;
        Admission& operator=(const Admission&) = delete;
        ~Admission();

    private:
        friend class AddressLimits;
        Admission(AddressLimits& limits, std::string address);
        AddressLimits& m_limits;
        std::string m_address;
    };

    struct Verdict {
        std::unique_ptr<Admission> admission;  // null when refused
        const char* refusal = nullptr;         // why, when refused
    };

    explicit AddressLimits(AddressLimitFigures figures = {}, Clock clock = &std::chrono::steady_clock::now);
    AddressLimits(const AddressLimits&) = delete;
    AddressLimits& operator=(const AddressLimits&) = delete;
    // Every Admission must have gone first.
    ~AddressLimits() = default;

    // `address` is the client's, without its port.
    Verdict admit(const std::string& address);
    [[nodiscard]] std::size_t connections();
    // The addresses it keeps anything of: ones with a connection open or a bucket not yet full.
    [[nodiscard]] std::size_t addressesKept();

private:
    struct PerAddress {
        std::size_t open = 0;
        double tokens = 0;
        std::chrono::steady_clock::time_point filled;
    };

    void release(const std::string& address);
    void refill(PerAddress& entry, std::chrono::steady_clock::time_point now) const;
    void forgetIdle(std::chrono::steady_clock::time_point now);

    AddressLimitFigures m_figures;
    Clock m_clock;
    std::mutex m_mutex;
    std::map<std::string, PerAddress> m_addresses;  // under m_mutex
    std::size_t m_open = 0;                         // under m_mutex
    std::chrono::steady_clock::time_point m_swept;  // under m_mutex
};

}  // namespace glimmer
