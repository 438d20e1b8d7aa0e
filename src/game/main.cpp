// The program's entry point: the game.
#include "game_loop.h"

int main(int, char** argv) { return RunGame(argv[0]); }
