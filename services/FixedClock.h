#pragma once
// A clock that stands still at one time of day: a reproducible seed for the picture.

#include "services/Platform.h"

namespace glimmer {

class FixedClock final : public Clock {
public:
    explicit FixedClock(LocalTime time) : m_time(time) {}
    LocalTime localTime() override { return m_time; }

private:
    LocalTime m_time;
};

}  // namespace glimmer
