#include "Keys.h"

#include <utility>

namespace glimmer {

void endProgram() {
    throw ProgramEnd{};
}

KeyResult pollKey(Machine& machine) {
    machine.display.present();
    auto key = machine.keys.pollKey();
    if (!key) {
        endProgram();
    }
    return std::move(*key);
}

}  // namespace glimmer
