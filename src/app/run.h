// The program entry behind main(): command line, scripts, backend, start-up, main loop.
#pragma once

namespace tv {

class Platform;
// Makes the window backend (nullptr when it cannot start); main.cpp supplies the SDL one.
using WindowFactory = Platform* (*)();

// Exit codes: the quit message's code; 2 for a bad command line or script line.
int run_program(int argc, const char* const* argv, WindowFactory makeWindow);

}  // namespace tv
