// Defines a single function that returns 42 and nothing else.
int corvane_unrelated_symbol() { return 42; }
