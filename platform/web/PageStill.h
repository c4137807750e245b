#pragma once
// The start of a run for a visitor who asks for reduced motion: the first key poll, after the
// static scene and the lights, shows that picture and holds it still until the visitor uses the
// page's start control; only then does the first pass twinkle. A space (or a tap) meanwhile ends
// the program at once; other keys are read and ignored, as always. Every later poll is the page's
// own.

#include "scene/Pacer.h"
#include "services/Platform.h"

namespace glimmer {

class PageStill final : public ForwardingKeys {
public:
    PageStill(Pacer& pacer, KeySource& keys) : ForwardingKeys(keys), m_pacer(pacer) {}

    KeyPoll pollKey() override;

private:
    Pacer& m_pacer;
    bool m_started = false;
};

}  // namespace glimmer
