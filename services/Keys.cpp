/*
 * Throws ProgramEnd on request or at input end; a poll presents first, even when no key waits.
 */
#include "Keys.h"

#include <utility>

namespace glimmer {

void endProgram() {
    throw ProgramEnd{};
}

KeyResult pollKey(Machine& machine, Pacing& pacing) {
    pacing.present();
    KeyPoll poll = machine.keys.pollKey();
    if (poll.inputEnded()) {
        endProgram();
    }
    return poll.takeKey();
}

}  // namespace glimmer
