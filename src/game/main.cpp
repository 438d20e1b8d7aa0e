// The program's entry point: the game.
#include "game_loop.h"

int main() { return RunGame(); }
