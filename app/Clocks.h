#pragma once
// The local clock the generator is seeded from; a time given on the command line stands in a
// FixedClock instead.

#include "services/FixedClock.h"
#include "services/Platform.h"

namespace glimmer {

class SystemClock final : public Clock {
public:
    LocalTime localTime() override;
};

}  // namespace glimmer
