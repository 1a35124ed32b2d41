/* Calls between the mod's functions, into the game, and a tail call. */

int game_add(int a, int b);

__attribute__((noipa)) int helper(int x) { return x * 3 + 1; }

__attribute__((noipa)) int leaf_add(int a, int b) { return a + b; }

__attribute__((noipa)) int calls_twice(int x) { return helper(x) + helper(x + 1); }

__attribute__((noipa)) int calls_game(int x) { return game_add(x, 7) + 1; }

__attribute__((noipa)) int tail_calls_helper(int x) { return helper(x + 2); }

int counter = 1;

__attribute__((noipa)) int bump_counter(int by) {
    counter += by;
    return counter;
}
