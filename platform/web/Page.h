#pragma once
// The page around the program: its canvas, the text under the canvas, its keyboard and its clock.
// These calls are the program's only way out to the page's script (web/page.js); the script never
// calls the program, so everything stays one synchronous loop. The loop gives the browser its turn
// only in sleepFor, which suspends the program and resumes it after the given time: the browser
// paints the canvas and queues the keys typed meanwhile.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/Platform.h"

namespace glimmer::page {

// Takes the canvas's 2D context and sizes the canvas to the screen; false when it cannot draw.
bool openCanvas();

// Puts the rectangle left, top, width x height of a full-screen buffer of RGBA pixels (one 32-bit
// value a pixel, red in the low byte) onto the canvas.
void drawPixels(const std::uint32_t* rgba, int left, int top, int width, int height);

// Appends bytes to the text under the canvas, each byte one character, control bytes included.
void writeOutput(std::string_view bytes);

enum class State : std::uint8_t { Running, Still, Ended, Refused, Reporting };

// Says under the canvas what the program is doing; a refusal carries its reason.
void showState(State state, std::string_view reason = {});

// Starts queueing the keys typed on the page, at most bufferKeys of them between two looks of the
// program; further keys are lost.
void listenToKeys(int bufferKeys);
// The oldest queued key as "modifiers|code|key" (see PageKeys.h), or nullopt when none waits.
std::optional<std::string> takeKey();
void discardKeys();
// The page's keys are the browser's again.
void stopListening();

LocalTime localTime();

// The visitor's device asks for reduced motion.
bool prefersReducedMotion();
// Shows the Still state and the control that starts the twinkling; holdingStill is true until the
// visitor uses it.
void holdStill();
bool holdingStill();

// Suspends the program for the length, giving the browser its turn; 0 still yields once.
void sleepFor(std::chrono::milliseconds length);

}  // namespace glimmer::page
