#include "Screen.h"
namespace glimmer {
void Screen::tracePath(std::string_view) {}
}
